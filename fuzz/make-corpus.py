#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/ from the real-tool test media.

Usage: fuzz/make-corpus.py FIXTURES [DOCUMENTS]  (FIXTURES is a build tree's fixtures/ after
fixtures.generate, DOCUMENTS its fixtures-documents/ after fixtures.documents). Each seed is one option byte (the target's header says what its bits
pick) followed by the medium: the first sectors of a real image, up to what the parser reads,
or a small medium put together from pieces of real images.
"""
import os
import struct
import sys
import types

fixtures = sys.argv[1]
documents = sys.argv[2] if len(sys.argv) > 2 else None
corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

SECTOR_OPTION = {512: 0, 4096: 1, 2048: 2, 1024: 3}


def image(name, length, offset=0):
    with open(os.path.join(fixtures, name), "rb") as f:
        f.seek(offset)
        return f.read(length)


# Option bits 2-3 of analyse_device: the medium is 64 MiB (1), 1 GiB (2) long.
MIB64 = 1 << 2
GIB1 = 2 << 2


def write(target, name, medium, sector=512, option=0, raw=False):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    data = medium if raw else bytes([SECTOR_OPTION[sector] | option]) + medium.rstrip(b"\0")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def put(buf, at, data):
    buf[at:at + len(data)] = data


def mbr_entry(kind, start, count):
    return struct.pack("<B3sB3sII", 0, b"\0\0\0", kind, b"\0\0\0", start, count)


# --- AnalyseDevice: maps cut to their first sectors, whole-medium file systems -----------
write("analyse_device", "mbr-ebr", image("maps-mbr.img", 512), option=MIB64)
write("analyse_device", "gpt", image("maps-gpt.img", 34 * 512), option=MIB64)
write("analyse_device", "gpt-hybrid", image("maps-hybrid.img", 34 * 512), option=MIB64)
write("analyse_device", "apple-map", image("maps-apple.img", 8 * 512), option=MIB64)
write("analyse_device", "apple-map-iso-512", image("maps-hfsplus-512.iso", 8 * 512))
write("analyse_device", "apple-map-iso-2048", image("maps-hfsplus-2048.iso", 8 * 2048), 2048)
write("analyse_device", "fat32-whole", image("maps-whole-fat32.img", 1024), option=MIB64)
write("analyse_device", "hybrid-cd-none", image("maps-hybrid-cd-none.iso", 1536))
write("analyse_device", "hybrid-cd-apm", image("maps-hybrid-cd-apm.iso", 8192 + 1536))
for fs, length in (("exfat", 6144), ("ext2", 2048), ("ext4", 2048), ("fat16", 512),
                   ("ntfs", 512), ("hfs", 1536), ("jfs", 33792)):
    write("analyse_device", "fs-" + fs, image("filesystems/%s.img" % fs, length), option=MIB64)
write("analyse_device", "fs-xfs", image("filesystems/xfs.img", 512), option=GIB1)

# An MBR whose slots hold the starts of real volumes, and an EBR chain of two logicals.
m = bytearray(57 * 512)
put(m, 446, mbr_entry(0x06, 8, 8) + mbr_entry(0x83, 16, 8) + mbr_entry(0x07, 24, 8) +
    mbr_entry(0x05, 32, 25))
put(m, 510, b"\x55\xaa")
put(m, 8 * 512, image("filesystems/fat16.img", 512))
put(m, 16 * 512, image("filesystems/ext4.img", 2048))
put(m, 24 * 512, image("filesystems/ntfs.img", 512))
put(m, 32 * 512 + 446, mbr_entry(0x07, 1, 12) + mbr_entry(0x05, 16, 9))
put(m, 32 * 512 + 510, b"\x55\xaa")
put(m, 33 * 512, image("filesystems/exfat.img", 6144))
put(m, 48 * 512 + 446, mbr_entry(0xAF, 1, 8))
put(m, 48 * 512 + 510, b"\x55\xaa")
put(m, 49 * 512, image("filesystems/hfs.img", 1536))
write("analyse_device", "mbr-volumes", bytes(m), option=MIB64)

# --- HFS volume reader chain --------------------------------------------------------------
# HFS Plus by xorriso: header, catalog (blocks 1-4) and extents file (block 5) of 2 KiB blocks.
plus = bytearray(image("hfs/hfsplus.iso", 12288, 65536))
write("hfs_volume", "hfsplus", bytes(plus))
hfsx = bytearray(plus)
put(hfsx, 1024, b"HX\x00\x05")
write("hfs_volume", "hfsx", bytes(hfsx))
write("hfs_volume", "hfsplus-4096", bytes(plus), 4096)

# HFS wrapper: a master directory block whose embedded extent holds the HFS Plus volume.
# drAlBlkSiz 2048, drAlBlSt 4 (sectors), drEmbedSigWord "H+" with the embedded extent at
# block 1 for 6 blocks: the volume header lands at 2048 + 2048 + 1024.
wrapper = bytearray(4096)
put(wrapper, 1024, b"BD")
put(wrapper, 1024 + 18, struct.pack(">HI", 8, 2048))
put(wrapper, 1024 + 28, struct.pack(">H", 4))
put(wrapper, 1024 + 36, b"\x07Wrapper")
put(wrapper, 1024 + 124, b"H+" + struct.pack(">HH", 1, 6))
write("hfs_volume", "hfs-wrapper", bytes(wrapper) + bytes(plus), option=3 << 2)


# Classic HFS by hfsutils, compacted: the boot blocks, the MDB and the bitmap, then the
# extents file's non-empty nodes and the catalog's, each as one extent after the other.
def compact_hfs(name):
    raw = image("hfs/" + name, 1 << 22)
    mdb = bytearray(raw[:512 * 6])
    first = struct.unpack(">H", raw[1024 + 28:1024 + 30])[0] * 512
    block = struct.unpack(">I", raw[1024 + 20:1024 + 24])[0]
    out = bytearray(raw[:first])
    blockNo = 0
    for sizeAt, extAt in ((130, 134), (146, 150)):
        nodes = b""
        for i in range(3):
            start, count = struct.unpack(">HH", raw[1024 + extAt + 4 * i:1024 + extAt + 4 * i + 4])
            for b in range(start, start + count):
                node = raw[first + b * block:first + (b + 1) * block]
                if node.strip(b"\0"):
                    nodes += node
        count = len(nodes) // block
        put(out, 1024 + sizeAt, struct.pack(">I", len(nodes)))
        put(out, 1024 + extAt, struct.pack(">HHHHHH", blockNo, count, 0, 0, 0, 0))
        out += nodes
        blockNo += count
    return bytes(out)


classic = compact_hfs("classic.img")
fragmented = compact_hfs("fragmented.img")
write("hfs_volume", "hfs-classic", classic)
write("hfs_volume", "hfs-fragmented", fragmented)

# --- Catalog analysis: the same volumes, and each read through its found leaf nodes -------
# Option bit 6: a rebuilt partition whose found nodes are the leaf nodes in the data.
FOUND = 1 << 6
for name, volume, option in (("hfsplus", plus, 0), ("hfsx", hfsx, 0), ("hfs-classic", classic, 0),
                             ("hfs-fragmented", fragmented, 0)):
    write("hfs_analysis", name, bytes(volume), option=option)
    write("hfs_analysis", name + "-found-nodes", bytes(volume), option=option | FOUND)
write("hfs_analysis", "hfs-wrapper", bytes(wrapper) + bytes(plus), option=3 << 2)

# --- RAID layout descriptions: UTF-16LE header and rows --------------------------------
for name, text in (("raid5-3", "3\t2\t0\t7\t0\t16\t;0\t1\tP\t;3\tP\t2\t;P\t4\t5\t;"),
                   ("raid0-2", "2\t0\t0\t7\t1048576\t0\t;0\t1\t;"),
                   ("cut-row", "3\t2\t0\t7\t0\t16\t;0\t1\tP\t;3\tP")):
    write("raid_description", name, text.encode("utf-16-le"), raw=True)

# --- RAID read path: the same layouts over members cut from the HFS Plus volume ----------
# Missing mask, description length, description, then the members' bytes.
for name, text, missing in (("raid5-3", "3\t2\t0\t0\t0\t16\t;0\t1\tP\t;3\tP\t2\t;P\t4\t5\t;", 0),
                            ("raid5-3-missing", "3\t2\t0\t0\t0\t16\t;0\t1\tP\t;3\tP\t2\t;P\t4\t5\t;", 2),
                            ("raid0-2", "2\t0\t0\t0\t0\t0\t;0\t1\t;", 0)):
    description = text.encode("utf-16-le")
    members = bytes(plus)[:6144]
    write("raid_read", name, bytes([missing]) + struct.pack("<H", len(description)) + description + members, raw=True)

# --- Quillet's classification: Office documents written by LibreOffice -------------------
# A compound document keeps its header and its first directory sector, moved to sector 1
# (the header's directory field set to 0); a package keeps what the package check reads.
if documents:
    for name in sorted(os.listdir(documents)):
        path = os.path.join(documents, name)
        kind = os.path.splitext(name)[1]
        with open(path, "rb") as f:
            data = f.read()
        if kind in (".doc", ".xls", ".ppt"):
            d = struct.unpack("<I", data[48:52])[0]
            directory = data[(d + 1) * 512:(d + 1) * 512 + 1024]
            header = bytearray(data[:512])
            put(header, 48, struct.pack("<I", 0))
            write("quillet_classify", name, bytes(header) + directory, raw=True)
        elif kind in (".docx", ".xlsx", ".pptx"):
            write("quillet_classify", name, data[:512 + 2048], raw=True)

# --- Apple disk images (UDIF): the first 40 KiB of the xorriso volume (its partition map and
# HFS Plus header), written by the test writer in each kind of chunk, in 8-sector chunks ---------
udif_writer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures",
                           "udif-write.py")
udif_write = types.ModuleType("udif_write")
with open(udif_writer) as f:
    exec(compile(f.read(), udif_writer, "exec"), udif_write.__dict__)
udif_disk = image("udif/disk.img", 40 * 1024)
for name, kinds, rsrc in (("zlib", "zlib", False), ("mixed", "raw,zlib,bzip2,adc,zero,ignore,lzfse", False),
                          ("rsrc-mixed", "adc,bzip2,zlib,raw,zero", True)):
    write("udif_image", name, udif_write.build(udif_disk, kinds.split(","), 8, [1, 16], rsrc), raw=True)

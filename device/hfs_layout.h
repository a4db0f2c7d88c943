// The on-disk structures of the HFS family that this program reads, each defined once: the
// byte offset of every field read, named as the format names it, and a decoder per structure.
// Every field is big-endian. A decoder reads through the caller's ByteView, so one look at its
// sticky failed() after decoding says whether the whole structure fitted; fields that did not
// fit read as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/byte_view.h"

namespace mendora {

// The volume header (HFS Plus, HFSX) and the master directory block (HFS, wrapper) both lie
// 1,024 bytes into the volume and take 512 bytes.
inline constexpr std::size_t kVolumeHeaderOffset = 1024;
inline constexpr std::size_t kVolumeHeaderBytes = 512;
// The alternate volume header starts this many bytes before the volume's end.
inline constexpr std::size_t kAlternateHeaderFromEnd = 1024;

// HFS counts in 512-byte sectors whatever the medium's sector size: the first allocation
// block (drAlBlSt) and the size of every B-tree node, of HFS Plus as well (a volume of
// 512-byte blocks on a medium of 2,048-byte sectors has nodes of 512 and 1,024 bytes).
inline constexpr std::uint32_t kHfsSectorBytes = 512;

// Signatures at the start of the header, as u16: 'H+', 'HX', 'BD'.
inline constexpr std::uint16_t kPlusSignature = 0x482B;
inline constexpr std::uint16_t kHfsxSignature = 0x4858;
inline constexpr std::uint16_t kClassicSignature = 0x4244;
// Header versions that go with the HFS Plus and HFSX signatures.
inline constexpr std::uint16_t kPlusVersion = 4;
inline constexpr std::uint16_t kHfsxVersion = 5;

// ---- Extents ------------------------------------------------------------------------------

// A run of allocation blocks: HFSPlusExtentDescriptor (two u32) or, in classic HFS,
// ExtDescriptor (two u16).
struct Extent {
  std::uint32_t startBlock = 0;
  std::uint32_t blockCount = 0;

  friend bool operator==(const Extent&, const Extent&) = default;
};

// An extent record: HFSPlusExtentRecord (8 descriptors, 64 bytes) or ExtDataRec (3, 12 bytes).
inline constexpr std::size_t kPlusExtentsPerRecord = 8;
inline constexpr std::size_t kClassicExtentsPerRecord = 3;
inline constexpr std::size_t kPlusExtentRecordBytes = 8 * kPlusExtentsPerRecord;
inline constexpr std::size_t kClassicExtentRecordBytes = 4 * kClassicExtentsPerRecord;
using PlusExtentRecord = std::array<Extent, kPlusExtentsPerRecord>;
using ClassicExtentRecord = std::array<Extent, kClassicExtentsPerRecord>;

inline PlusExtentRecord DecodePlusExtentRecord(const ByteView& v, std::size_t at) {
  PlusExtentRecord r;
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = Extent{v.Be32(at + 8 * i), v.Be32(at + 8 * i + 4)};
  return r;
}
inline ClassicExtentRecord DecodeClassicExtentRecord(const ByteView& v, std::size_t at) {
  ClassicExtentRecord r;
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = Extent{v.Be16(at + 4 * i), v.Be16(at + 4 * i + 2)};
  return r;
}

// HFSPlusForkData, 80 bytes.
namespace fork_data {
inline constexpr std::size_t logicalSize = 0;   // u64
inline constexpr std::size_t totalBlocks = 12;  // u32
inline constexpr std::size_t extents = 16;      // HFSPlusExtentRecord
}  // namespace fork_data

struct PlusForkData {
  std::uint64_t logicalSize = 0;
  std::uint32_t totalBlocks = 0;
  PlusExtentRecord extents{};
};

inline PlusForkData DecodePlusForkData(const ByteView& v, std::size_t at) {
  return {v.Be64(at + fork_data::logicalSize), v.Be32(at + fork_data::totalBlocks),
          DecodePlusExtentRecord(v, at + fork_data::extents)};
}

// ---- Volume header (HFSPlusVolumeHeader) ----------------------------------------------------

namespace volume_header {
inline constexpr std::size_t signature = 0;          // u16 'H+' or 'HX'
inline constexpr std::size_t version = 2;            // u16
inline constexpr std::size_t journalInfoBlock = 12;  // u32
inline constexpr std::size_t blockSize = 40;         // u32
inline constexpr std::size_t totalBlocks = 44;       // u32
inline constexpr std::size_t freeBlocks = 48;        // u32
inline constexpr std::size_t allocationFile = 112;   // HFSPlusForkData
inline constexpr std::size_t extentsFile = 192;      // HFSPlusForkData
inline constexpr std::size_t catalogFile = 272;      // HFSPlusForkData
}  // namespace volume_header

struct VolumeHeader {
  std::uint16_t signature = 0;
  std::uint16_t version = 0;
  std::uint32_t journalInfoBlock = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t totalBlocks = 0;
  std::uint32_t freeBlocks = 0;
  PlusForkData allocationFile;
  PlusForkData extentsFile;
  PlusForkData catalogFile;
};

// header: a view from the header's first byte; the signature is decoded, not checked.
inline VolumeHeader DecodeVolumeHeader(const ByteView& header) {
  namespace f = volume_header;
  VolumeHeader h;
  h.signature = header.Be16(f::signature);
  h.version = header.Be16(f::version);
  h.journalInfoBlock = header.Be32(f::journalInfoBlock);
  h.blockSize = header.Be32(f::blockSize);
  h.totalBlocks = header.Be32(f::totalBlocks);
  h.freeBlocks = header.Be32(f::freeBlocks);
  h.allocationFile = DecodePlusForkData(header, f::allocationFile);
  h.extentsFile = DecodePlusForkData(header, f::extentsFile);
  h.catalogFile = DecodePlusForkData(header, f::catalogFile);
  return h;
}

// ---- Master directory block (HFSMasterDirectoryBlock) ---------------------------------------

namespace master_directory_block {
inline constexpr std::size_t drSigWord = 0;        // u16 'BD'
inline constexpr std::size_t drNmAlBlks = 18;      // u16 allocation blocks
inline constexpr std::size_t drAlBlkSiz = 20;      // u32 allocation block size
inline constexpr std::size_t drAlBlSt = 28;        // u16 first allocation block, in 512-byte sectors
inline constexpr std::size_t drVN = 36;            // Str27 volume name: length byte, 27 bytes
inline constexpr std::size_t drEmbedSigWord = 124;  // u16 'H+' when an HFS Plus volume is embedded
inline constexpr std::size_t drEmbedExtent = 126;   // ExtDescriptor of the embedded volume
inline constexpr std::size_t drXTFlSize = 130;      // u32 extents overflow file size
inline constexpr std::size_t drXTExtRec = 134;      // ExtDataRec
inline constexpr std::size_t drCTFlSize = 146;      // u32 catalog file size
inline constexpr std::size_t drCTExtRec = 150;      // ExtDataRec
inline constexpr std::size_t kVolumeNameMax = 27;
}  // namespace master_directory_block

struct MasterDirectoryBlock {
  std::uint16_t drSigWord = 0;
  std::uint16_t drNmAlBlks = 0;
  std::uint32_t drAlBlkSiz = 0;
  std::uint16_t drAlBlSt = 0;
  std::uint16_t drEmbedSigWord = 0;
  Extent drEmbedExtent;
  std::uint32_t drXTFlSize = 0;
  ClassicExtentRecord drXTExtRec{};
  std::uint32_t drCTFlSize = 0;
  ClassicExtentRecord drCTExtRec{};
};

// mdb: a view from the block's first byte; the signatures are decoded, not checked.
inline MasterDirectoryBlock DecodeMasterDirectoryBlock(const ByteView& mdb) {
  namespace f = master_directory_block;
  MasterDirectoryBlock m;
  m.drSigWord = mdb.Be16(f::drSigWord);
  m.drNmAlBlks = mdb.Be16(f::drNmAlBlks);
  m.drAlBlkSiz = mdb.Be32(f::drAlBlkSiz);
  m.drAlBlSt = mdb.Be16(f::drAlBlSt);
  m.drEmbedSigWord = mdb.Be16(f::drEmbedSigWord);
  m.drEmbedExtent = DecodeClassicExtentRecord(mdb, f::drEmbedExtent)[0];
  m.drXTFlSize = mdb.Be32(f::drXTFlSize);
  m.drXTExtRec = DecodeClassicExtentRecord(mdb, f::drXTExtRec);
  m.drCTFlSize = mdb.Be32(f::drCTFlSize);
  m.drCTExtRec = DecodeClassicExtentRecord(mdb, f::drCTExtRec);
  return m;
}

// ---- B-tree nodes ---------------------------------------------------------------------------

// BTNodeDescriptor, at the start of every node.
namespace node_descriptor {
inline constexpr std::size_t fLink = 0;       // u32 next node of this kind
inline constexpr std::size_t bLink = 4;       // u32 previous node
inline constexpr std::size_t kind = 8;        // s8
inline constexpr std::size_t height = 9;      // u8, 1 for leaf nodes
inline constexpr std::size_t numRecords = 10;  // u16
}  // namespace node_descriptor
inline constexpr std::size_t kNodeDescriptorBytes = 14;

enum NodeKindByte : std::int8_t {
  kLeafNode = -1,
  kIndexNode = 0,
  kHeaderNode = 1,
  kMapNode = 2,
};

// All zero when the node is shorter than a descriptor.
struct NodeDescriptor {
  std::uint32_t forwardLink = 0;   // fLink
  std::uint32_t backwardLink = 0;  // bLink
  std::int8_t kind = 0;
  std::uint8_t height = 0;
  std::uint16_t recordCount = 0;  // numRecords
};

inline NodeDescriptor ReadNodeDescriptor(ByteView node) {
  namespace f = node_descriptor;
  if (!node.Contains(0, kNodeDescriptorBytes)) return {};
  NodeDescriptor d;
  d.forwardLink = node.Be32(f::fLink);
  d.backwardLink = node.Be32(f::bLink);
  d.kind = static_cast<std::int8_t>(node.U8(f::kind));
  d.height = node.U8(f::height);
  d.recordCount = node.Be16(f::numRecords);
  return d;
}

// The record offsets (u16 each) fill the node's end backwards: the entry of record i lies at
// nodeSize - 2 * (i + 1); the entry after the last record's holds the free space's offset.
inline constexpr std::size_t RecordOffsetEntry(std::size_t nodeSize, std::size_t index) {
  return nodeSize - 2 - 2 * index;
}

// BTHeaderRec, the header node's first record, right after the descriptor.
namespace header_record {
inline constexpr std::size_t kOffset = kNodeDescriptorBytes;  // from the node's start
inline constexpr std::size_t nodeSize = 18;                    // u16
}  // namespace header_record

// The header node's nodeSize field; 0 when the node is too short to hold it.
inline std::uint16_t HeaderNodeSize(const ByteView& node) {
  return node.Be16(header_record::kOffset + header_record::nodeSize);
}
// Bytes a header node must hold for HeaderNodeSize to read.
inline constexpr std::size_t kHeaderNodeSizeEnd = header_record::kOffset + header_record::nodeSize + 2;

// ---- Keys -------------------------------------------------------------------------------------

// Where the record's data starts after a key: HFS Plus keys start with a u16 length and the
// data follows the key; classic HFS keys start with a u8 length and the data starts on the
// next even offset.
inline constexpr std::size_t PlusDataOffset(std::size_t keyLength) { return keyLength + 2; }
inline constexpr std::size_t ClassicDataOffset(std::size_t keyLength) {
  return keyLength % 2 == 0 ? keyLength + 2 : keyLength + 1;
}

// ---- Catalog records --------------------------------------------------------------------------

// The record type at a catalog record's data (s16 in HFS Plus, s8 in classic HFS).
enum class CatalogRecordType : std::uint16_t {
  Folder = 1,
  File = 2,
  FolderThread = 3,
  FileThread = 4,
};

// HFSPlusCatalogKey.
namespace plus_catalog_key {
inline constexpr std::size_t keyLength = 0;       // u16
inline constexpr std::size_t parentID = 2;        // u32
inline constexpr std::size_t nodeNameLength = 6;  // u16 UTF-16 units, at most 255
inline constexpr std::size_t nodeName = 8;        // UTF-16BE units
inline constexpr std::size_t kNameMaxUnits = 255;
// The key length of a name of n units.
inline constexpr std::size_t KeyLengthFor(std::size_t n) { return 6 + 2 * n; }
}  // namespace plus_catalog_key

// HFSPlusCatalogFolder (88 bytes) and HFSPlusCatalogFile (248 bytes), from the record's data.
// Both keep the record type, the ID and the dates at the same offsets.
namespace plus_catalog_record {
inline constexpr std::size_t recordType = 0;      // s16
inline constexpr std::size_t id = 8;              // u32 folderID or fileID
inline constexpr std::size_t createDate = 12;     // u32
inline constexpr std::size_t contentModDate = 16;  // u32
// File records only.
inline constexpr std::size_t ownerFlags = 41;      // u8 permissions.ownerFlags
inline constexpr std::size_t special = 44;         // u32 permissions.special: iNodeNum of a hard link
inline constexpr std::size_t fdType = 48;          // u32 userInfo.fdType
inline constexpr std::size_t fdCreator = 52;       // u32 userInfo.fdCreator
inline constexpr std::size_t dataFork = 88;        // HFSPlusForkData
inline constexpr std::size_t kFolderBytes = 88;
inline constexpr std::size_t kFileBytes = 248;
}  // namespace plus_catalog_record

// HFSPlusCatalogThread, from the record's data: the record type as in the other records.
namespace plus_catalog_thread {
inline constexpr std::size_t nodeNameLength = 8;  // u16
inline constexpr std::size_t nodeName = 10;       // UTF-16BE units
}  // namespace plus_catalog_thread

// The owner flag of a file whose data the file system keeps compressed, in its
// "com.apple.decmpfs" attribute or its resource fork, with an empty data fork.
inline constexpr std::uint8_t kCompressedOwnerFlag = 0x20;

// A hard link's file record: type 'hlnk', creator 'hfs+'.
inline constexpr std::uint32_t kHardLinkFileType = 0x686C6E6B;
inline constexpr std::uint32_t kHardLinkCreator = 0x6866732B;

struct PlusCatalogKey {
  std::uint16_t keyLength = 0;
  std::uint32_t parentID = 0;
  std::uint16_t nodeNameLength = 0;
};

// The folder or file record of HFS Plus, as far as this program reads it.
struct PlusCatalogRecord {
  std::uint16_t recordType = 0;
  std::uint32_t id = 0;
  std::uint32_t createDate = 0;
  std::uint32_t contentModDate = 0;
  // File records only.
  std::uint32_t special = 0;
  std::uint32_t fdType = 0;
  std::uint32_t fdCreator = 0;
  PlusForkData dataFork;
  std::uint8_t ownerFlags = 0;
};

inline PlusCatalogKey DecodePlusCatalogKey(const ByteView& record) {
  namespace f = plus_catalog_key;
  return {record.Be16(f::keyLength), record.Be32(f::parentID), record.Be16(f::nodeNameLength)};
}

// data: a view from the record's data. Only the record type is read of other records than
// folders and files, and the file fields only of files.
inline PlusCatalogRecord DecodePlusCatalogRecord(const ByteView& data) {
  namespace f = plus_catalog_record;
  // Each return builds the record in place: a catalog walk decodes one per record.
  const std::uint16_t type = data.Be16(f::recordType);
  if (type == static_cast<std::uint16_t>(CatalogRecordType::Folder))
    return {type, data.Be32(f::id), data.Be32(f::createDate), data.Be32(f::contentModDate), 0, 0, 0, {}, 0};
  if (type != static_cast<std::uint16_t>(CatalogRecordType::File)) return {type, 0, 0, 0, 0, 0, 0, {}, 0};
  return {type,
          data.Be32(f::id),
          data.Be32(f::createDate),
          data.Be32(f::contentModDate),
          data.Be32(f::special),
          data.Be32(f::fdType),
          data.Be32(f::fdCreator),
          DecodePlusForkData(data, f::dataFork),
          data.U8(f::ownerFlags)};
}

// Classic HFS CatalogKey.
namespace classic_catalog_key {
inline constexpr std::size_t ckrKeyLen = 0;   // u8
inline constexpr std::size_t ckrParID = 2;    // u32
inline constexpr std::size_t ckrCName = 6;    // Str31: length byte, MacRoman bytes
inline constexpr std::size_t kNameMaxBytes = 31;
// The key length of a name of n bytes.
inline constexpr std::size_t KeyLengthFor(std::size_t n) { return 6 + n; }
}  // namespace classic_catalog_key

// CatDirRec (70 bytes), CatFilRec (102 bytes) and CatThdRec (46 bytes), from the record's data.
namespace classic_catalog_record {
inline constexpr std::size_t cdrType = 0;   // s8
inline constexpr std::size_t dirDirID = 6;  // u32
inline constexpr std::size_t dirCrDat = 10;  // u32
inline constexpr std::size_t dirMdDat = 14;  // u32
inline constexpr std::size_t filFlNum = 20;  // u32
inline constexpr std::size_t filLgLen = 26;  // u32 data fork logical length
inline constexpr std::size_t filPyLen = 30;  // u32 data fork physical length
inline constexpr std::size_t filCrDat = 44;  // u32
inline constexpr std::size_t filMdDat = 48;  // u32
inline constexpr std::size_t filExtRec = 74;  // ExtDataRec of the data fork
inline constexpr std::size_t kFolderBytes = 70;
inline constexpr std::size_t kFileBytes = 102;
inline constexpr std::size_t kThreadBytes = 46;
}  // namespace classic_catalog_record

struct ClassicCatalogKey {
  std::uint8_t ckrKeyLen = 0;
  std::uint32_t ckrParID = 0;
  std::uint8_t nameLength = 0;
};

// The folder or file record of classic HFS, in the HFS Plus record's terms.
struct ClassicCatalogRecord {
  std::uint8_t cdrType = 0;
  std::uint32_t id = 0;          // dirDirID or filFlNum
  std::uint32_t createDate = 0;  // dirCrDat or filCrDat
  std::uint32_t modifyDate = 0;  // dirMdDat or filMdDat
  // File records only.
  std::uint32_t filLgLen = 0;
  std::uint32_t filPyLen = 0;
  ClassicExtentRecord filExtRec{};
};

inline ClassicCatalogKey DecodeClassicCatalogKey(const ByteView& record) {
  namespace f = classic_catalog_key;
  return {record.U8(f::ckrKeyLen), record.Be32(f::ckrParID), record.U8(f::ckrCName)};
}

// data: a view from the record's data. Fields of other types than cdrType's stay 0.
inline ClassicCatalogRecord DecodeClassicCatalogRecord(const ByteView& data) {
  namespace f = classic_catalog_record;
  ClassicCatalogRecord r;
  r.cdrType = data.U8(f::cdrType);
  if (r.cdrType == static_cast<std::uint8_t>(CatalogRecordType::Folder)) {
    r.id = data.Be32(f::dirDirID);
    r.createDate = data.Be32(f::dirCrDat);
    r.modifyDate = data.Be32(f::dirMdDat);
  } else if (r.cdrType == static_cast<std::uint8_t>(CatalogRecordType::File)) {
    r.id = data.Be32(f::filFlNum);
    r.filLgLen = data.Be32(f::filLgLen);
    r.filPyLen = data.Be32(f::filPyLen);
    r.createDate = data.Be32(f::filCrDat);
    r.modifyDate = data.Be32(f::filMdDat);
    r.filExtRec = DecodeClassicExtentRecord(data, f::filExtRec);
  }
  return r;
}

// ---- Extents overflow keys ------------------------------------------------------------------

// Fork types in extents keys.
inline constexpr std::uint8_t kDataForkType = 0x00;

// HFSPlusExtentKey, 12 bytes; the extent record follows it.
namespace plus_extent_key {
inline constexpr std::size_t keyLength = 0;   // u16, always 10
inline constexpr std::size_t forkType = 2;    // u8
inline constexpr std::size_t pad = 3;         // u8
inline constexpr std::size_t fileID = 4;      // u32
inline constexpr std::size_t startBlock = 8;  // u32
inline constexpr std::uint16_t kKeyLength = 10;
inline constexpr std::size_t kBytes = 12;
}  // namespace plus_extent_key

// Classic HFS ExtKeyRec, 8 bytes; the extent record follows it.
namespace classic_extent_key {
inline constexpr std::size_t xkrKeyLen = 0;  // u8, always 7
inline constexpr std::size_t xkrFkType = 1;  // u8
inline constexpr std::size_t xkrFNum = 2;    // u32
inline constexpr std::size_t xkrFABN = 6;    // u16 first file block
inline constexpr std::uint8_t kKeyLength = 7;
inline constexpr std::size_t kBytes = 8;
}  // namespace classic_extent_key

struct ExtentKey {
  std::size_t dataOffset = 0;  // where the extent record starts
  std::uint8_t forkType = 0;
  std::uint32_t fileID = 0;
  std::uint32_t startBlock = 0;
};

inline ExtentKey DecodePlusExtentKey(const ByteView& record) {
  namespace f = plus_extent_key;
  ExtentKey k;
  k.dataOffset = PlusDataOffset(record.Be16(f::keyLength));
  k.forkType = record.U8(f::forkType);
  k.fileID = record.Be32(f::fileID);
  k.startBlock = record.Be32(f::startBlock);
  return k;
}
inline ExtentKey DecodeClassicExtentKey(const ByteView& record) {
  namespace f = classic_extent_key;
  ExtentKey k;
  k.dataOffset = ClassicDataOffset(record.U8(f::xkrKeyLen));
  k.forkType = record.U8(f::xkrFkType);
  k.fileID = record.Be32(f::xkrFNum);
  k.startBlock = record.Be16(f::xkrFABN);
  return k;
}

}  // namespace mendora

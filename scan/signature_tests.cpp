// The tests and size rules of the file-type table that take more than a line.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "scan/ends/mpeg_audio.h"
#include "scan/file_types.h"

namespace mendora::signature_bytes {

namespace {

bool SegmentMarker(std::uint8_t m) { return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDB && m <= 0xDF) || (m >= 0xE0 && m <= 0xEF) || m == 0xFE; }

constexpr std::size_t kWindow = kSignatureReach + 2;

}  // namespace

bool JpegSegments(const std::uint8_t* p) {
  if (!At(p, 0, "\xFF\xD8\xFF") || !SegmentMarker(p[3])) return false;
  // The segments that lie in the window follow each other; a scan may start after the first.
  std::size_t q = 2;
  for (int segments = 0; q + 4 <= kWindow; ++segments) {
    if (p[q] != 0xFF) return false;
    const std::uint8_t m = p[q + 1];
    if (m == 0xDA) return segments > 0;
    const std::uint16_t length = Be16(p, q + 2);
    if (!SegmentMarker(m) || length < 2) return false;
    q += 2u + length;
  }
  return true;
}

bool PackageMember(const std::uint8_t* p, std::string_view namePrefix) {
  if (!At(p, 0, "PK\x03\x04")) return false;
  // Any local header in the window whose member name starts with the prefix.
  for (std::size_t q = 0; q + 30 + namePrefix.size() <= kWindow; ++q) {
    const void* next = std::memchr(p + q, 'P', kWindow - 30 - namePrefix.size() - q);
    if (next == nullptr) return false;
    q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - p);
    if (At(p, q, "PK\x03\x04") && std::memcmp(p + q + 30, namePrefix.data(), namePrefix.size()) == 0) return true;
  }
  return false;
}

bool ZipLocalHeader(const std::uint8_t* p) {
  const std::uint16_t method = Le16(p, 8);
  const std::uint16_t name = Le16(p, 26);
  return At(p, 0, "PK\x03\x04") && p[4] <= 63 && p[5] <= 20 &&
         (method == 0 || method == 8 || method == 9 || method == 12 || method == 14 || method == 93 || method == 95 ||
          method == 98 || method == 99) &&
         name >= 1 && name <= 512 && Le16(p, 28) <= 1024 && p[30] >= 0x20;
}

bool IsoMediaBrand(const std::uint8_t* p) {
  static constexpr std::string_view kBrands[] = {
      "isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9", "mp41", "mp42", "mp71", "avc1",
      "M4A ", "M4B ", "M4P ", "M4V ", "M4VH", "M4VP", "qt  ", "3gp4", "3gp5", "3gp6", "3gp7", "3gp8", "3gp9",
      "3g2a", "3g2b", "3g2c", "3ge6", "3ge7", "3gg6", "mmp4", "dash", "msnv", "MSNV", "ndas", "f4v ", "f4a ",
      "f4p ", "f4b ", "heic", "heix", "hevc", "hevx", "mif1", "msf1", "avif", "XAVC", "crx ", "CAEP", "MQT "};
  const std::uint32_t box = Be32(p, 0);
  if (!At(p, 4, "ftyp") || box < 16 || box > 512 || box % 4 != 0) return false;
  for (std::string_view b : kBrands)
    if (std::memcmp(p + 8, b.data(), 4) == 0) return true;
  return false;
}

bool Mp3Start(const std::uint8_t* p) {
  if (At(p, 0, "ID3"))
    return p[3] >= 2 && p[3] <= 4 && p[4] != 0xFF && (p[5] & 0x0F) == 0 && p[6] < 0x80 && p[7] < 0x80 &&
           p[8] < 0x80 && p[9] < 0x80;
  // Without a tag: four frames in a row, of one stream, inside the window.
  std::size_t q = 0;
  for (int frame = 0; frame < 4; ++frame) {
    if (q + 4 > kWindow) return false;
    const std::uint32_t length = ends::MpegAudioFrameLength(p + q);
    if (length == 0 || (frame > 0 && !ends::SameStream(p + q, p))) return false;
    q += length;
  }
  return true;
}

bool MpegPack(const std::uint8_t* p) {
  if (!At(p, 0, "\0\0\x01\xBA")) return false;
  std::size_t next = 0;
  if ((p[4] & 0xF1) == 0x21 && (p[6] & 1) && (p[8] & 1) && (p[9] & 0x80) && (p[11] & 1))
    next = 12;  // MPEG-1
  else if ((p[4] & 0xC4) == 0x44 && (p[6] & 4) && (p[8] & 4) && (p[9] & 1) && (p[12] & 3) == 3)
    next = 14u + (p[13] & 7);  // MPEG-2
  else
    return false;
  // The first pack carries the system header; later ones do not.
  return At(p, next, "\0\0\x01\xBB");
}

std::uint64_t SqliteSize(const std::uint8_t* p) {
  const std::uint32_t page = Be16(p, 16) == 1 ? 65536 : Be16(p, 16);
  // The page count holds only when the change counter equals the version-valid-for number.
  if (page < 512 || (page & (page - 1)) != 0 || Be32(p, 24) != Be32(p, 92)) return 0;
  return std::uint64_t{Be32(p, 28)} * page;
}

std::uint64_t SevenZipSize(const std::uint8_t* p) {
  const std::uint64_t offset = Le64(p, 12);
  const std::uint64_t length = Le64(p, 20);
  if (offset > (std::uint64_t{1} << 48) || length > (std::uint64_t{1} << 32)) return 0;
  return 32 + offset + length;
}

bool BmpHeader(const std::uint8_t* p) {
  const std::uint32_t header = Le32(p, 14);
  if (!At(p, 0, "BM") || Le32(p, 6) != 0) return false;
  std::uint32_t bits, compression = 0, colours = 0, entry = 4;
  if (header == 12) {  // the oldest header: 16-bit sizes, 3-byte palette entries
    if (Le16(p, 18) == 0 || Le16(p, 20) == 0 || Le16(p, 22) != 1) return false;
    bits = Le16(p, 24);
    entry = 3;
  } else if (header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124) {
    const auto width = static_cast<std::int32_t>(Le32(p, 18));
    const auto height = static_cast<std::int32_t>(Le32(p, 22));
    if (width <= 0 || width > (1 << 16) || height == 0 || height > (1 << 16) || height < -(1 << 16) ||
        Le16(p, 26) != 1)
      return false;
    bits = Le16(p, 28);
    compression = Le32(p, 30);
    colours = Le32(p, 46);
  } else {
    return false;
  }
  // Run lengths need 8 or 4 bits, bit fields 16 or 32, embedded JPEG or PNG data no count.
  const bool depth = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (!(compression == 0 ? depth
        : compression == 1 ? bits == 8
        : compression == 2 ? bits == 4
        : compression == 3 || compression == 6 ? bits == 16 || bits == 32
        : compression == 4 || compression == 5 ? bits == 0
                                               : false))
    return false;
  const std::uint32_t palette = bits <= 8 && bits > 0 ? (1u << bits) : 0;
  if (colours > std::max<std::uint32_t>(palette, 256)) return false;
  // The pixels start after the headers, the colour masks and the palette, with room for a
  // gap of a palette's size at most.
  const std::uint32_t masks = header == 40 ? (compression == 3 ? 12 : compression == 6 ? 16 : 0) : 0;
  const std::uint64_t least = 14ull + header + masks + std::uint64_t{colours != 0 ? colours : palette} * entry;
  const std::uint32_t offset = Le32(p, 10);
  return offset >= least && offset <= least + 1024 && Le32(p, 2) > offset;
}

}  // namespace mendora::signature_bytes

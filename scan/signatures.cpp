#include "scan/signatures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mendora {

namespace {

// Every test reads through a window holding at least kSignatureWindow bytes.
constexpr std::size_t kSignatureWindow = kSignatureReach + 2;

std::uint32_t Le32(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
         static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
template <std::size_t N>
bool At(const std::uint8_t* p, std::size_t at, const char (&text)[N]) {
  return std::memcmp(p + at, text, N - 1) == 0;
}
bool OneOf(std::uint8_t b, std::string_view set) { return set.find(static_cast<char>(b)) != set.npos; }

using Test = bool (*)(const std::uint8_t*);
using SizeRule = std::uint64_t (*)(const std::uint8_t*);

std::uint64_t NoSize(const std::uint8_t*) { return 0; }

// One row per test, in the order the tests are tried. `lead` is the set of values the byte at
// `leadAt` must have for the test to pass, which lets a position skip every test at once.
struct Signature {
  FileTypeId type;
  std::size_t leadAt;
  std::string_view lead;
  Test test;
  SizeRule size;
};

// clang-format off
const Signature kSignatures[] = {
  {FileTypeId::Jpg, 0, "\xFF",
   [](const std::uint8_t* p) { return At(p, 0, "\xFF\xD8\xFF") && OneOf(p[3], "\xE0\xDB\xE1\xE2\xE8\xEB\xEE\xFE\xC4") &&
                                       (At(p, 6, "JFIF") || At(p, 6, "Exif")) && p[10] == 0; },
   NoSize},
  {FileTypeId::Png, 0, "\x89",
   [](const std::uint8_t* p) { return At(p, 0, "\x89PNG\r\n\x1A\n") && At(p, 12, "IHDR"); }, NoSize},
  {FileTypeId::Gif, 0, "G",
   [](const std::uint8_t* p) { return At(p, 0, "GIF8") && (At(p, 4, "7a") || At(p, 4, "9a")); }, NoSize},
  {FileTypeId::Tif, 0, "IM",
   [](const std::uint8_t* p) { return At(p, 0, "II*\0") || At(p, 0, "MM\0*"); }, NoSize},
  {FileTypeId::Psd, 0, "8",
   [](const std::uint8_t* p) { return At(p, 0, "8BPS\0\x01\0\0\0\0\0\0"); }, NoSize},
  {FileTypeId::Bmp, 0, "B",
   [](const std::uint8_t* p) {
     const std::uint16_t bits = Le16(p, 28);
     return At(p, 0, "BM") && Le32(p, 6) == 0 &&
            static_cast<std::uint64_t>(Le32(p, 14)) + 14 == Le32(p, 10) &&
            (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
            Le32(p, 30) <= 3; },
   [](const std::uint8_t* p) -> std::uint64_t { return Le32(p, 2); }},
  {FileTypeId::Swf, 0, "C",
   [](const std::uint8_t* p) { return At(p, 0, "CWS"); },
   [](const std::uint8_t* p) -> std::uint64_t { return Le32(p, 4); }},
  {FileTypeId::Avi, 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "RIFF") && At(p, 8, "AVI ") && At(p, 12, "LIST") &&
                                       At(p, 20, "hdrl") && At(p, 24, "avih"); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Le32(p, 4)} + 8; }},
  {FileTypeId::Mp4, 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && (At(p, 8, "mp42") || At(p, 8, "isom")) &&
                                       std::memcmp(p + 16, p + 8, 4) == 0; }, NoSize},
  {FileTypeId::ThreeGp, 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && At(p, 8, "mmp4"); }, NoSize},
  {FileTypeId::Wav, 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "RIFF") && At(p, 8, "WAVE") && (At(p, 12, "fmt ") || At(p, 12, "bext")); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Le32(p, 4)} + 8; }},
  {FileTypeId::Mov, 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && At(p, 8, "qt  ") && (At(p, 16, "mp42") || At(p, 16, "qt  ")); },
   NoSize},
  {FileTypeId::Mts, 4, "\x47",
   [](const std::uint8_t* p) { return At(p, 4, "\x47\x40") &&
                                       At(p, 8, "\0\0\xB0\x11\0\0\xC1\0\0\0\0\xE0\x1F\0\x01\xE1\0\x23\x5A\xAB"); },
   NoSize},
  {FileTypeId::Xml, 0, "<",
   [](const std::uint8_t* p) { return At(p, 0, "<?xml version="); }, NoSize},
  {FileTypeId::Rtf, 0, "{",
   [](const std::uint8_t* p) { return At(p, 0, "{\\rtf1\\"); }, NoSize},
  {FileTypeId::Pdf, 0, "%",
   [](const std::uint8_t* p) { return At(p, 0, "%PDF-1.") && At(p, 9, "\x25\xE2\xE3\xCF\xD3"); }, NoSize},
  {FileTypeId::DocXlsPpt, 0, "\xD0",
   [](const std::uint8_t* p) { return At(p, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }, NoSize},
  {FileTypeId::DocxXlsxPptx, 0, "P",
   [](const std::uint8_t* p) { return At(p, 0, "PK") && At(p, 30, "[Content_Types].xm"); }, NoSize},
  {FileTypeId::Rar, 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "Rar!\x1A\x07\0"); }, NoSize},
  {FileTypeId::Zip, 0, "P",
   [](const std::uint8_t* p) {
     const std::uint32_t n = Le32(p, 26);
     return At(p, 0, "PK\x03\x04") && n <= 1024 && At(p, 30 + n, "PK\x03\x04"); },
   NoSize},
  {FileTypeId::Chm, 0, "I",
   [](const std::uint8_t* p) { return At(p, 0, "ITSF") && Le32(p, 4) == 3; }, NoSize},
  {FileTypeId::Lnk, 0, "\x4C",
   [](const std::uint8_t* p) { return Le32(p, 0) == 76 && Le32(p, 4) == 0x00021401; }, NoSize},
};
// clang-format on

constexpr std::size_t kSignatureCount = std::size(kSignatures);
static_assert(kSignatureCount <= 32);

// For each value of byte 0 and of byte 4, the tests (bit = row) that value leaves possible.
struct LeadTables {
  std::array<std::uint32_t, 256> at0{};
  std::array<std::uint32_t, 256> at4{};
};

const LeadTables& Leads() {
  static const LeadTables tables = [] {
    LeadTables t;
    for (std::size_t row = 0; row < kSignatureCount; ++row) {
      auto& table = kSignatures[row].leadAt == 0 ? t.at0 : t.at4;
      for (const char c : kSignatures[row].lead) table[static_cast<std::uint8_t>(c)] |= 1u << row;
    }
    return t;
  }();
  return tables;
}

std::uint32_t RowsSelected(const FileTypeSelection& selection) {
  std::uint32_t rows = 0;
  for (std::size_t row = 0; row < kSignatureCount; ++row)
    if (selection[static_cast<std::uint32_t>(kSignatures[row].type)] != 0) rows |= 1u << row;
  return rows;
}

// Runs the candidate rows in order on a window of kSignatureWindow bytes.
std::optional<SignatureMatch> FirstMatch(const std::uint8_t* window, std::uint32_t rows) {
  while (rows != 0) {
    const int row = __builtin_ctz(rows);
    rows &= rows - 1;
    const Signature& s = kSignatures[row];
    if (s.test(window)) return SignatureMatch{static_cast<std::uint32_t>(s.type), s.size(window)};
  }
  return std::nullopt;
}

std::uint32_t Candidates(const std::uint8_t* p, std::size_t available, std::uint32_t selected) {
  const LeadTables& t = Leads();
  std::uint32_t rows = t.at0[p[0]];
  if (available > 4) rows |= t.at4[p[4]];
  return rows & selected;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<SignatureMatch> MatchSignature(std::span<const std::uint8_t> bytes,
                                             const FileTypeSelection& selection) {
  if (bytes.empty()) return std::nullopt;
  std::array<std::uint8_t, kSignatureWindow> window{};
  std::memcpy(window.data(), bytes.data(), std::min(bytes.size(), window.size()));
  const std::uint32_t rows = Candidates(window.data(), window.size(), RowsSelected(selection));
  return rows == 0 ? std::nullopt : FirstMatch(window.data(), rows);
}

std::size_t ExamineSignatures(SignatureIndex& index, std::uint32_t sectorSize,
                              std::span<const std::uint8_t> buffer, std::size_t length,
                              std::uint64_t bufferOffset, const FileTypeSelection& selection) {
  if (sectorSize == 0) return 0;
  const std::uint32_t selected = RowsSelected(selection);
  if (selected == 0) return 0;
  length = std::min(length, buffer.size());
  const std::size_t end = length / sectorSize * sectorSize;
  const std::uint8_t* data = buffer.data();
  std::size_t added = 0;
  for (std::size_t p = 0; p < end; p += sectorSize) {
    const std::size_t available = buffer.size() - p;
    std::uint32_t rows = Candidates(data + p, available, selected);
    if (rows == 0) continue;
    std::optional<SignatureMatch> match;
    if (available >= kSignatureWindow) {
      match = FirstMatch(data + p, rows);
    } else {
      std::array<std::uint8_t, kSignatureWindow> window{};
      std::memcpy(window.data(), data + p, available);
      match = FirstMatch(window.data(), rows);
    }
    if (match && index.insert(SignatureHit{bufferOffset + p, match->fileType, match->size}).second) ++added;
  }
  return added;
}

std::size_t ExamineSignatures(HfsVolume& context, std::span<const std::uint8_t> buffer,
                              std::size_t length, std::uint64_t bufferOffset,
                              const FileTypeSelection& selection) {
  if (context.device == nullptr) return 0;
  std::uint32_t sectorSize = context.device->sectorSize;
  if (sectorSize == 0 || sectorSize > kMaxSectorSize) sectorSize = 512;
  return ExamineSignatures(context.device->scanState.signatures, sectorSize, buffer, length,
                           bufferOffset, selection);
}

std::optional<std::uint32_t> FileTypeByName(std::string_view name) {
  for (std::uint32_t t = 0; t < kFileTypeCount; ++t)
    if (SameName(name, kFileTypeNames[t])) return t;
  return std::nullopt;
}

std::optional<FileTypeSelection> ParseFileTypeList(std::string_view list, std::string* badName) {
  FileTypeSelection selection{};
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = Trim(list.substr(0, comma));
    if (SameName(item, "all")) {
      selection.fill(1);
    } else if (!item.empty()) {
      const auto type = FileTypeByName(item);
      if (!type) {
        if (badName != nullptr) *badName = std::string(item);
        return std::nullopt;
      }
      selection[*type] = 1;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return selection;
}

}  // namespace mendora

// The file types found by their content signatures. Everything about a type is one row of
// kFileTypes: its stored number, its name, its test and its size rule; adding a signature is
// adding (or filling) one row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace mendora {

// The numbers are stored in scan results and saved files, so they never change.
enum class FileTypeId : std::uint32_t {
  Jpg = 0, Png = 1, Gif = 2, Tif = 3, Psd = 4, Bmp = 5, Rm = 6, Swf = 7, Rmvb = 8, Asf = 9,
  Wma = 10, Mpg = 11, Avi = 12, Mp4 = 13, ThreeGp = 14, Wav = 15, Mov = 16, Mts = 17, Mdb = 18,
  Xml = 19, Rtf = 20, Iso = 21, Pdf = 22, DocXlsPpt = 23, DocxXlsxPptx = 24, Rar = 25, Zip = 26,
  Chm = 27, Lnk = 28,
};

// The furthest a test looks past the tested position (the ZIP test's second header).
inline constexpr std::size_t kSignatureReach = 1058;

// A test reads the window at a tested position: kSignatureReach + 2 bytes, zeros past the data.
using SignatureTest = bool (*)(const std::uint8_t* window);
// The file's size from its header; 0 when the header does not say.
using SizeRule = std::uint64_t (*)(const std::uint8_t* window);

struct FileType {
  FileTypeId id;
  std::string_view name;  // shown to the user and used in folder and file names
  // The values the byte at leadAt must have for the test to pass, so that a position can skip
  // every test at once; leadAt is 0 or 4.
  std::size_t leadAt;
  std::string_view lead;
  SignatureTest test;  // nullptr: the type can be selected but no scan finds it
  SizeRule size;
};

// The byte tests the rows are written in, and the table.
namespace signature_bytes {

inline std::uint32_t Le32(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
         static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}
inline std::uint16_t Le16(const std::uint8_t* p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
template <std::size_t N>
bool At(const std::uint8_t* p, std::size_t at, const char (&text)[N]) {
  return std::memcmp(p + at, text, N - 1) == 0;
}
inline bool OneOf(std::uint8_t b, std::string_view set) { return set.find(static_cast<char>(b)) != set.npos; }
inline std::uint64_t NoSize(const std::uint8_t*) { return 0; }

// One row per type in number order, which is also the order the tests are tried in.
// clang-format off
inline constexpr FileType kFileTypes[] = {
  {FileTypeId::Jpg, "JPG", 0, "\xFF",
   [](const std::uint8_t* p) { return At(p, 0, "\xFF\xD8\xFF") && OneOf(p[3], "\xE0\xDB\xE1\xE2\xE8\xEB\xEE\xFE\xC4") &&
                                       (At(p, 6, "JFIF") || At(p, 6, "Exif")) && p[10] == 0; },
   NoSize},
  {FileTypeId::Png, "PNG", 0, "\x89",
   [](const std::uint8_t* p) { return At(p, 0, "\x89PNG\r\n\x1A\n") && At(p, 12, "IHDR"); }, NoSize},
  {FileTypeId::Gif, "GIF", 0, "G",
   [](const std::uint8_t* p) { return At(p, 0, "GIF8") && (At(p, 4, "7a") || At(p, 4, "9a")); }, NoSize},
  {FileTypeId::Tif, "TIF", 0, "IM",
   [](const std::uint8_t* p) { return At(p, 0, "II*\0") || At(p, 0, "MM\0*"); }, NoSize},
  {FileTypeId::Psd, "PSD", 0, "8",
   [](const std::uint8_t* p) { return At(p, 0, "8BPS\0\x01\0\0\0\0\0\0"); }, NoSize},
  {FileTypeId::Bmp, "BMP", 0, "B",
   [](const std::uint8_t* p) {
     const std::uint16_t bits = Le16(p, 28);
     return At(p, 0, "BM") && Le32(p, 6) == 0 &&
            static_cast<std::uint64_t>(Le32(p, 14)) + 14 == Le32(p, 10) &&
            (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
            Le32(p, 30) <= 3; },
   [](const std::uint8_t* p) -> std::uint64_t { return Le32(p, 2); }},
  {FileTypeId::Rm, "RM", 0, "", nullptr, NoSize},
  {FileTypeId::Swf, "SWF", 0, "C",
   [](const std::uint8_t* p) { return At(p, 0, "CWS"); },
   [](const std::uint8_t* p) -> std::uint64_t { return Le32(p, 4); }},
  {FileTypeId::Rmvb, "RMVB", 0, "", nullptr, NoSize},
  {FileTypeId::Asf, "ASF", 0, "", nullptr, NoSize},
  {FileTypeId::Wma, "WMA", 0, "", nullptr, NoSize},
  {FileTypeId::Mpg, "MPG", 0, "", nullptr, NoSize},
  {FileTypeId::Avi, "AVI", 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "RIFF") && At(p, 8, "AVI ") && At(p, 12, "LIST") &&
                                       At(p, 20, "hdrl") && At(p, 24, "avih"); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Le32(p, 4)} + 8; }},
  {FileTypeId::Mp4, "MP4", 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && (At(p, 8, "mp42") || At(p, 8, "isom")) &&
                                       std::memcmp(p + 16, p + 8, 4) == 0; }, NoSize},
  {FileTypeId::ThreeGp, "3GP", 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && At(p, 8, "mmp4"); }, NoSize},
  {FileTypeId::Wav, "WAV", 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "RIFF") && At(p, 8, "WAVE") && (At(p, 12, "fmt ") || At(p, 12, "bext")); },
   [](const std::uint8_t* p) -> std::uint64_t { return std::uint64_t{Le32(p, 4)} + 8; }},
  {FileTypeId::Mov, "MOV", 4, "f",
   [](const std::uint8_t* p) { return At(p, 4, "ftyp") && At(p, 8, "qt  ") && (At(p, 16, "mp42") || At(p, 16, "qt  ")); },
   NoSize},
  {FileTypeId::Mts, "MTS", 4, "\x47",
   [](const std::uint8_t* p) { return At(p, 4, "\x47\x40") &&
                                       At(p, 8, "\0\0\xB0\x11\0\0\xC1\0\0\0\0\xE0\x1F\0\x01\xE1\0\x23\x5A\xAB"); },
   NoSize},
  {FileTypeId::Mdb, "MDB", 0, "", nullptr, NoSize},
  {FileTypeId::Xml, "XML", 0, "<",
   [](const std::uint8_t* p) { return At(p, 0, "<?xml version="); }, NoSize},
  {FileTypeId::Rtf, "RTF", 0, "{",
   [](const std::uint8_t* p) { return At(p, 0, "{\\rtf1\\"); }, NoSize},
  {FileTypeId::Iso, "ISO", 0, "", nullptr, NoSize},
  {FileTypeId::Pdf, "PDF", 0, "%",
   [](const std::uint8_t* p) { return At(p, 0, "%PDF-1.") && At(p, 9, "\x25\xE2\xE3\xCF\xD3"); }, NoSize},
  {FileTypeId::DocXlsPpt, "DOC-XLS-PPT", 0, "\xD0",
   [](const std::uint8_t* p) { return At(p, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }, NoSize},
  {FileTypeId::DocxXlsxPptx, "DOCX-XLSX-PPTX", 0, "P",
   [](const std::uint8_t* p) { return At(p, 0, "PK") && At(p, 30, "[Content_Types].xm"); }, NoSize},
  {FileTypeId::Rar, "RAR", 0, "R",
   [](const std::uint8_t* p) { return At(p, 0, "Rar!\x1A\x07\0"); }, NoSize},
  {FileTypeId::Zip, "ZIP", 0, "P",
   [](const std::uint8_t* p) {
     const std::uint32_t n = Le32(p, 26);
     return At(p, 0, "PK\x03\x04") && n <= 1024 && At(p, 30 + n, "PK\x03\x04"); },
   NoSize},
  {FileTypeId::Chm, "CHM", 0, "I",
   [](const std::uint8_t* p) { return At(p, 0, "ITSF") && Le32(p, 4) == 3; }, NoSize},
  {FileTypeId::Lnk, "LNK", 0, "\x4C",
   [](const std::uint8_t* p) { return Le32(p, 0) == 76 && Le32(p, 4) == 0x00021401; }, NoSize},
};
// clang-format on

}  // namespace signature_bytes

using signature_bytes::kFileTypes;

inline constexpr std::uint32_t kFileTypeCount = static_cast<std::uint32_t>(std::size(kFileTypes));

// The type's name, or an empty view for a number past the table (possible in a loaded file).
inline constexpr std::string_view FileTypeName(std::uint32_t type) {
  return type < kFileTypeCount ? kFileTypes[type].name : std::string_view{};
}

constexpr bool RowsInNumberOrder() {
  for (std::uint32_t i = 0; i < kFileTypeCount; ++i)
    if (static_cast<std::uint32_t>(kFileTypes[i].id) != i) return false;
  return true;
}
static_assert(RowsInNumberOrder(), "row i of kFileTypes describes type i");
static_assert(kFileTypeCount <= 32, "the scan keeps one bit per row");

// One flag per type number; a non-zero flag asks for that type.
using FileTypeSelection = std::array<std::uint32_t, kFileTypeCount>;

}  // namespace mendora

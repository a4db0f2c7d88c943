// What the scans of a medium found, kept with the medium until its scan results are reset.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string_view>

namespace mendora {

// A B-tree leaf node found on a medium: its absolute byte offset and its node size.
struct LeafNodeHit {
  std::uint64_t offset = 0;
  std::uint32_t nodeSize = 0;
};

// Orders hits by offset alone, so one offset is held at most once.
struct LeafNodeHitOrder {
  using is_transparent = void;
  bool operator()(const LeafNodeHit& a, const LeafNodeHit& b) const { return a.offset < b.offset; }
  bool operator()(const LeafNodeHit& a, std::uint64_t b) const { return a.offset < b; }
  bool operator()(std::uint64_t a, const LeafNodeHit& b) const { return a < b.offset; }
};

using LeafNodeSet = std::set<LeafNodeHit, LeafNodeHitOrder>;

// A file type recognised by its content signature. The numbers are stored in scan results and
// saved files, so they never change.
enum class FileTypeId : std::uint32_t {
  Jpg = 0, Png = 1, Gif = 2, Tif = 3, Psd = 4, Bmp = 5, Rm = 6, Swf = 7, Rmvb = 8, Asf = 9,
  Wma = 10, Mpg = 11, Avi = 12, Mp4 = 13, ThreeGp = 14, Wav = 15, Mov = 16, Mts = 17, Mdb = 18,
  Xml = 19, Rtf = 20, Iso = 21, Pdf = 22, DocXlsPpt = 23, DocxXlsxPptx = 24, Rar = 25, Zip = 26,
  Chm = 27, Lnk = 28,
};

inline constexpr std::uint32_t kFileTypeCount = 29;

// The names shown to the user and used for folder and file names, indexed by FileTypeId.
inline constexpr std::array<std::string_view, kFileTypeCount> kFileTypeNames = {
    "JPG", "PNG",  "GIF", "TIF", "PSD", "BMP", "RM",  "SWF", "RMVB", "ASF",
    "WMA", "MPG",  "AVI", "MP4", "3GP", "WAV", "MOV", "MTS", "MDB",  "XML",
    "RTF", "ISO",  "PDF", "DOC-XLS-PPT", "DOCX-XLSX-PPTX", "RAR", "ZIP", "CHM", "LNK",
};

// The type's name, or an empty view for a number above 28 (possible in a loaded file).
inline constexpr std::string_view FileTypeName(std::uint32_t type) {
  return type < kFileTypeCount ? kFileTypeNames[type] : std::string_view{};
}

// One flag per FileTypeId; a non-zero flag asks for that type.
using FileTypeSelection = std::array<std::uint32_t, kFileTypeCount>;

// The start of a file found by its content signature.
struct SignatureHit {
  std::uint64_t offset = 0;    // absolute byte offset on the medium
  std::uint32_t fileType = 0;  // a FileTypeId number; loaded files may hold larger ones
  std::uint64_t size = 0;      // from the file's header; 0 = not known
};

// Orders hits by offset alone, so one offset is held at most once: inserting a hit at an offset
// already present keeps the first one.
struct SignatureHitOrder {
  using is_transparent = void;
  bool operator()(const SignatureHit& a, const SignatureHit& b) const { return a.offset < b.offset; }
  bool operator()(const SignatureHit& a, std::uint64_t b) const { return a.offset < b; }
  bool operator()(std::uint64_t a, const SignatureHit& b) const { return a < b.offset; }
};

using SignatureIndex = std::set<SignatureHit, SignatureHitOrder>;

struct ScanState {
  LeafNodeSet leafNodes;     // found catalog leaf nodes, ascending offset
  SignatureIndex signatures;  // signature hits, ascending offset

  // Empties every result.
  void Clear() {
    leafNodes.clear();
    signatures.clear();
  }
};

}  // namespace mendora

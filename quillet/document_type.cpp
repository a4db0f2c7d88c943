#include "quillet/document_type.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mendora::quillet {

namespace {

struct CompoundNameRule {
  std::string_view namePrefix;  // first four characters of a directory entry name
  std::string_view extension;
};

// Tested in this order for each entry; the first entry that matches any rule decides.
constexpr std::array<CompoundNameRule, 4> kCompoundRules = {{
    {"Work", "xls"},
    {"Book", "xls"},
    {"Word", "doc"},
    {"Powe", "ppt"},
}};

struct PackageNameRule {
  std::string_view namePrefix;  // start of a ZIP entry name
  std::string_view extension;
};

constexpr std::array<PackageNameRule, 3> kPackageRules = {{
    {"xl/", "xlsx"},
    {"word/", "docx"},
    {"ppt/", "pptx"},
}};

constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::size_t kDirectoryEntries = 8;
constexpr std::string_view kLocalHeaderSignature{"PK\x03\x04", 4};
constexpr std::size_t kLocalHeaderNameOffset = 30;

// True when the eight bytes at off are the UTF-16LE form of the four ASCII characters.
bool MatchesUtf16Le(ByteView bytes, std::size_t off, std::string_view ascii) {
  if (!bytes.Contains(off, 2 * ascii.size())) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (bytes.Le16(off + 2 * i) != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

std::vector<std::uint8_t> ReadBlock(const ReadAt& read, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  bytes.resize(std::min(read(offset, bytes), length));
  return bytes;
}

}  // namespace

bool CompoundDirectoryOffset(ByteView header, std::uint64_t& offset) {
  const std::uint32_t directorySector = header.Le32(kCompoundDirectoryOffsetField);
  if (header.failed()) return false;
  const std::uint32_t next = directorySector + 1u;  // wraps to 0 for 0xFFFFFFFF
  offset = static_cast<std::uint64_t>(next) * kCompoundSectorSize;
  return true;
}

std::string_view CompoundExtension(ByteView directory) {
  for (std::size_t entry = 0; entry < kDirectoryEntries; ++entry) {
    const std::size_t off = entry * kDirectoryEntrySize;
    for (const CompoundNameRule& rule : kCompoundRules) {
      if (MatchesUtf16Le(directory, off, rule.namePrefix)) return rule.extension;
    }
  }
  return {};
}

std::string_view PackageExtension(ByteView fromOffset512) {
  for (std::size_t i = 0; i <= kPackageLastHeaderIndex; ++i) {
    if (!fromOffset512.Matches(i, kLocalHeaderSignature)) continue;
    for (const PackageNameRule& rule : kPackageRules) {
      if (fromOffset512.Matches(i + kLocalHeaderNameOffset, rule.namePrefix)) return rule.extension;
    }
  }
  return {};
}

std::string_view ClassifyDocument(const ReadAt& read) {
  const std::vector<std::uint8_t> header = ReadBlock(read, 0, kCompoundHeaderLength);
  std::uint64_t directoryOffset = 0;
  if (CompoundDirectoryOffset(ByteView(header), directoryOffset)) {
    const std::vector<std::uint8_t> directory =
        ReadBlock(read, directoryOffset, kCompoundDirectoryLength);
    const std::string_view found = CompoundExtension(ByteView(directory));
    if (!found.empty()) return found;
  }
  const std::vector<std::uint8_t> package = ReadBlock(read, kPackageReadOffset, kPackageReadLength);
  return PackageExtension(ByteView(package));
}

std::string_view ClassifyBuffer(ByteView file) {
  return ClassifyDocument([file](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
    if (offset >= file.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), file.size() - offset);
    std::copy_n(file.data() + offset, n, buffer.data());
    return n;
  });
}

}  // namespace mendora::quillet

#include "scan/signatures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "hfsplus/hfs_volume.h"

namespace mendora {

namespace {

// Every test reads through a window holding at least kSignatureWindow bytes.
constexpr std::size_t kSignatureWindow = kSignatureReach + 2;

constexpr std::size_t kSignatureCount = std::size(kFileTypes);

// For each value of byte 0 and of byte 4, the tests (bit = row) that value leaves possible.
struct LeadTables {
  std::array<std::uint32_t, 256> at0{};
  std::array<std::uint32_t, 256> at4{};
};

const LeadTables& Leads() {
  static const LeadTables tables = [] {
    LeadTables t;
    for (std::size_t row = 0; row < kSignatureCount; ++row) {
      auto& table = kFileTypes[row].leadAt == 0 ? t.at0 : t.at4;
      for (const char c : kFileTypes[row].lead) table[static_cast<std::uint8_t>(c)] |= 1u << row;
    }
    return t;
  }();
  return tables;
}

// The selected rows that have a test.
std::uint32_t RowsSelected(const FileTypeSelection& selection) {
  std::uint32_t rows = 0;
  for (std::size_t row = 0; row < kSignatureCount; ++row)
    if (kFileTypes[row].test != nullptr && selection[static_cast<std::uint32_t>(kFileTypes[row].id)] != 0)
      rows |= 1u << row;
  return rows;
}

// Runs the candidate rows in order on a window of kSignatureWindow bytes.
std::optional<SignatureMatch> FirstMatch(const std::uint8_t* window, std::uint32_t rows) {
  while (rows != 0) {
    const int row = __builtin_ctz(rows);
    rows &= rows - 1;
    const FileType& t = kFileTypes[row];
    if (t.test(window)) return SignatureMatch{static_cast<std::uint32_t>(t.id), t.size(window)};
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
    if (!match) continue;
    const HitSizeSource source = match->size != 0 ? HitSizeSource::Header : HitSizeSource::NextHit;
    if (index.insert(SignatureHit{bufferOffset + p, match->fileType, match->size, source}).second) ++added;
  }
  return added;
}

std::size_t ExamineSignatures(const OperationContext& context, std::span<const std::uint8_t> buffer,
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
    if (SameName(name, FileTypeName(t))) return t;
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

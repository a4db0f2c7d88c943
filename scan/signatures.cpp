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
  std::array<std::uint64_t, 256> at0{};
  std::array<std::uint64_t, 256> at4{};
};

const LeadTables& Leads() {
  static const LeadTables tables = [] {
    LeadTables t;
    for (std::size_t row = 0; row < kSignatureCount; ++row) {
      auto& table = kFileTypes[row].leadAt == 0 ? t.at0 : t.at4;
      for (const char c : kFileTypes[row].lead) table[static_cast<std::uint8_t>(c)] |= std::uint64_t{1} << row;
    }
    return t;
  }();
  return tables;
}

// The selected rows that have a test.
std::uint64_t RowsSelected(const FileTypeSelection& selection) {
  std::uint64_t rows = 0;
  for (std::size_t row = 0; row < kSignatureCount; ++row)
    if (kFileTypes[row].test != nullptr && selection[static_cast<std::uint32_t>(kFileTypes[row].id)] != 0)
      rows |= std::uint64_t{1} << row;
  return rows;
}

// Runs the candidate rows in order on a window of kSignatureWindow bytes.
std::optional<SignatureMatch> FirstMatch(const std::uint8_t* window, std::uint64_t rows) {
  while (rows != 0) {
    const int row = __builtin_ctzll(rows);
    rows &= rows - 1;
    const FileType& t = kFileTypes[row];
    if (t.test(window)) return SignatureMatch{static_cast<std::uint32_t>(t.id), t.size(window)};
  }
  return std::nullopt;
}

std::uint64_t Candidates(const std::uint8_t* p, std::size_t available, std::uint64_t selected) {
  const LeadTables& t = Leads();
  std::uint64_t rows = t.at0[p[0]];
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

std::uint32_t UsableSectorSize(const OperationContext& context) {
  std::uint32_t sectorSize = context.device != nullptr ? context.device->sectorSize : 0;
  return sectorSize == 0 || sectorSize > kMaxSectorSize ? 512 : sectorSize;
}

}  // namespace

std::optional<SignatureMatch> MatchSignature(std::span<const std::uint8_t> bytes,
                                             const FileTypeSelection& selection) {
  if (bytes.empty()) return std::nullopt;
  std::array<std::uint8_t, kSignatureWindow> window{};
  std::memcpy(window.data(), bytes.data(), std::min(bytes.size(), window.size()));
  const std::uint64_t rows = Candidates(window.data(), window.size(), RowsSelected(selection));
  return rows == 0 ? std::nullopt : FirstMatch(window.data(), rows);
}


struct SignatureScan::Open {
  std::uint64_t offset = 0;  // the hit's
  std::uint64_t limit = 0;   // the header's size; 0 when it states none
  std::uint64_t fed = 0;     // bytes of the file handed to the finder
  std::uint64_t found = 0;   // the end found, once the bytes up to it have been seen
  std::uint32_t fileType = 0;
  std::unique_ptr<EndFinder> finder;
};

SignatureScan::SignatureScan(SignatureIndex& index, std::uint32_t sectorSize, const FileTypeSelection& selection,
                             HitEnds ends, std::uint64_t rangeEnd)
    : index_(&index), sectorSize_(sectorSize), selected_(RowsSelected(selection)), ends_(ends), rangeEnd_(rangeEnd) {}

SignatureScan::SignatureScan(const OperationContext& context, const FileTypeSelection& selection, HitEnds ends,
                             std::uint64_t rangeEnd)
    : SignatureScan(context.device->scanState.signatures, UsableSectorSize(context), selection, ends, rangeEnd) {}

SignatureScan::~SignatureScan() = default;

void SignatureScan::Settle(std::uint64_t size) {
  const auto it = index_->find(open_->offset);
  if (it != index_->end() && size > 0 && (open_->limit == 0 || size <= open_->limit)) {
    auto node = index_->extract(it);
    node.value().size = size;
    node.value().sizeSource = HitSizeSource::Structure;
    index_->insert(std::move(node));
  }
  open_.reset();
}

void SignatureScan::Close(bool stopped) {
  if (!open_) return;
  Settle(stopped ? open_->finder->Stop(open_->fed) : 0);
}

void SignatureScan::Feed(const std::uint8_t* data, std::uint64_t dataOffset, std::uint64_t upTo) {
  Open& o = *open_;
  const std::uint64_t from = o.offset + o.fed;
  if (upTo <= from) return;
  const std::uint64_t n = upTo - from;
  if (o.found == 0) {
    const EndStep step = o.finder->Feed(data + (from - dataOffset), static_cast<std::size_t>(n));
    if (step.state == EndStep::State::Failed) {
      Settle(0);
      return;
    }
    if (step.state == EndStep::State::Found) o.found = std::max<std::uint64_t>(step.size, 1);
  }
  o.fed += n;
  // A size found beyond the bytes seen holds once they have been seen with no hit among them.
  if (o.found != 0 && o.found <= o.fed) Settle(o.found);
}

std::size_t SignatureScan::Examine(std::span<const std::uint8_t> buffer, std::size_t length,
                                   std::uint64_t bufferOffset) {
  if (sectorSize_ == 0) return 0;
  length = std::min(length, buffer.size());
  if (open_ && open_->offset + open_->fed != bufferOffset) Close(false);
  std::size_t added = 0;
  if (selected_ != 0) {
    const std::size_t end = length / sectorSize_ * sectorSize_;
    const std::uint8_t* data = buffer.data();
    for (std::size_t p = 0; p < end; p += sectorSize_) {
      const std::size_t available = buffer.size() - p;
      const std::uint64_t rows = Candidates(data + p, available, selected_);
      if (rows == 0) continue;
      std::optional<SignatureMatch> match;
      const std::uint8_t* window = data + p;
      std::array<std::uint8_t, kSignatureWindow> copy;
      if (available < kSignatureWindow) {
        copy.fill(0);
        std::memcpy(copy.data(), data + p, available);
        window = copy.data();
      }
      match = FirstMatch(window, rows);
      if (!match) continue;
      // The file being followed ends before this hit, or its size stays the size rule's;
      // unless the hit is a unit of that file that passes its type's test (MP3 frames).
      if (open_) {
        Feed(data, bufferOffset, bufferOffset + p);
        if (open_ && match->fileType >= kFirstTableTypes && match->fileType == open_->fileType &&
            open_->found == 0 && open_->finder->Continues(window))
          continue;
        Close(true);
      }
      SignatureHit hit{bufferOffset + p, match->fileType, match->size};
      if (match->size != 0) hit.sizeSource = HitSizeSource::Header;
      if (!index_->insert(hit).second) continue;
      ++added;
      const EndRule rule = kFileTypes[match->fileType].end;
      if (ends_ == HitEnds::Structure && rule != nullptr) {
        open_ = std::make_unique<Open>();
        open_->offset = hit.offset;
        open_->limit = match->size;
        open_->fileType = match->fileType;
        open_->finder = rule(window);
      }
    }
  }
  if (open_) Feed(buffer.data(), bufferOffset, bufferOffset + length);
  if (bufferOffset + length >= rangeEnd_) Finish();
  return added;
}

void SignatureScan::Finish() { Close(true); }

std::size_t ExamineSignatures(SignatureIndex& index, std::uint32_t sectorSize,
                              std::span<const std::uint8_t> buffer, std::size_t length,
                              std::uint64_t bufferOffset, const FileTypeSelection& selection) {
  SignatureScan scan(index, sectorSize, selection, HitEnds::HeaderOrNextHit, UINT64_MAX);
  return scan.Examine(buffer, length, bufferOffset);
}

std::size_t ExamineSignatures(const OperationContext& context, std::span<const std::uint8_t> buffer,
                              std::size_t length, std::uint64_t bufferOffset,
                              const FileTypeSelection& selection) {
  if (context.device == nullptr) return 0;
  return ExamineSignatures(context.device->scanState.signatures, UsableSectorSize(context), buffer, length,
                           bufferOffset, selection);
}

HitSizeSource LoadedSizeSource(std::uint32_t fileType, std::uint64_t size) {
  if (size == 0) return HitSizeSource::NextHit;
  // A known size of a type with an end rule came from its structure; the table has no type
  // with both a header size and an end rule.
  return fileType < kFileTypeCount && kFileTypes[fileType].end != nullptr ? HitSizeSource::Structure
                                                                          : HitSizeSource::Header;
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
    } else if (SameName(item, "classic")) {
      std::fill(selection.begin(), selection.begin() + kFirstTableTypes, 1);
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

// Content signatures: whether a file of one of the known types begins at a sector-aligned
// position, and with which size when its header states one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/operation/operation_context.h"
#include "device/scan_state.h"
#include "scan/file_types.h"

namespace mendora {

// A hit at one position, or none.
struct SignatureMatch {
  std::uint32_t fileType = 0;
  std::uint64_t size = 0;  // 0 = not known from the header
};

// Tests the bytes at one position in order and returns the first type that matches. Bytes of
// the test window beyond `bytes` count as zeros.
std::optional<SignatureMatch> MatchSignature(std::span<const std::uint8_t> bytes,
                                             const FileTypeSelection& selection);

// How the scan sizes a hit.
enum class HitEnds : std::uint8_t {
  Structure,  // the end the file's structure shows, where the size rule leaves room for it
  HeaderOrNextHit,  // the size rule alone: the header's size, or up to the next hit
};

class EndFinder;

// The signature search over a range read once, in order, one chunk after another. With
// HitEnds::Structure each hit of a type with an end rule follows its file over the chunks
// that come after it; the file's end is stored as the hit's size (HitSizeSource::Structure)
// when it lies before the next hit and within the header's size. Otherwise the hit keeps
// the size rule's size: when the next hit or the range end comes first, or the bytes do not
// follow the structure. A hit of a later type that the followed file of the same type takes
// as its own next unit (an MP3 frame on a sector boundary) is not recorded.
class SignatureScan {
 public:
  SignatureScan(SignatureIndex& index, std::uint32_t sectorSize, const FileTypeSelection& selection, HitEnds ends,
                std::uint64_t rangeEnd);
  // The context device's index, with its sector size (512 when 0 or above kMaxSectorSize).
  SignatureScan(const OperationContext& context, const FileTypeSelection& selection, HitEnds ends,
                std::uint64_t rangeEnd);
  ~SignatureScan();
  SignatureScan(const SignatureScan&) = delete;
  SignatureScan& operator=(const SignatureScan&) = delete;

  // As ExamineSignatures below. A chunk that does not start where the last one ended leaves
  // the file being followed to the size rule; a chunk reaching rangeEnd finishes the scan.
  std::size_t Examine(std::span<const std::uint8_t> buffer, std::size_t length, std::uint64_t bufferOffset);
  // The range ends where the chunks stopped (also after a cancel).
  void Finish();

 private:
  struct Open;
  void Feed(const std::uint8_t* data, std::uint64_t dataOffset, std::uint64_t upTo);
  void Close(bool stopped);
  void Settle(std::uint64_t size);

  SignatureIndex* index_;
  std::uint32_t sectorSize_;
  std::uint64_t selected_;
  HitEnds ends_;
  std::uint64_t rangeEnd_;
  std::unique_ptr<Open> open_;  // the hit whose file is being followed
};

// Tests every position 0, s, 2s, ... below the largest multiple of s not above length (s the
// sector size) and records each match at bufferOffset + position in index, the first hit at an
// offset staying. The tests may read up to kSignatureReach bytes past a position: bytes of
// buffer beyond length serve as look-ahead, and what lies past buffer's end counts as zeros.
// Returns the number of hits added. Sizes follow the size rule alone.
std::size_t ExamineSignatures(SignatureIndex& index, std::uint32_t sectorSize,
                              std::span<const std::uint8_t> buffer, std::size_t length,
                              std::uint64_t bufferOffset, const FileTypeSelection& selection);

// The same into the context device's index with the device's sector size (512 when 0 or above
// kMaxSectorSize).
std::size_t ExamineSignatures(const OperationContext& context, std::span<const std::uint8_t> buffer,
                              std::size_t length, std::uint64_t bufferOffset,
                              const FileTypeSelection& selection);

// Where the size of a hit loaded from a saved file comes from: the table's rule for its type
// and whether the size is known, as a scan would have set it.
HitSizeSource LoadedSizeSource(std::uint32_t fileType, std::uint64_t size);

// A selection from a comma-separated list of type names, case-insensitive, "all" (every
// type) or "classic" (the types of the first table, 0 to 28). Empty items are ignored. On an unknown name returns nothing and stores the name in badName.
std::optional<FileTypeSelection> ParseFileTypeList(std::string_view list,
                                                   std::string* badName = nullptr);

// The type number of a name, case-insensitive.
std::optional<std::uint32_t> FileTypeByName(std::string_view name);

}  // namespace mendora

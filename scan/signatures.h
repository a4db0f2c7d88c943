// Content signatures: whether a file of one of the known types begins at a sector-aligned
// position, and with which size when its header states one.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Tests every position 0, s, 2s, ... below the largest multiple of s not above length (s the
// sector size) and records each match at bufferOffset + position in index, the first hit at an
// offset staying. The tests may read up to kSignatureReach bytes past a position: bytes of
// buffer beyond length serve as look-ahead, and what lies past buffer's end counts as zeros.
// Returns the number of hits added.
std::size_t ExamineSignatures(SignatureIndex& index, std::uint32_t sectorSize,
                              std::span<const std::uint8_t> buffer, std::size_t length,
                              std::uint64_t bufferOffset, const FileTypeSelection& selection);

// The same into the context device's index with the device's sector size (512 when 0 or above
// kMaxSectorSize).
std::size_t ExamineSignatures(const OperationContext& context, std::span<const std::uint8_t> buffer,
                              std::size_t length, std::uint64_t bufferOffset,
                              const FileTypeSelection& selection);

// A selection from a comma-separated list of type names, case-insensitive, or "all". Empty
// items are ignored. On an unknown name returns nothing and stores the name in badName.
std::optional<FileTypeSelection> ParseFileTypeList(std::string_view list,
                                                   std::string* badName = nullptr);

// The type number of a name, case-insensitive.
std::optional<std::uint32_t> FileTypeByName(std::string_view name);

}  // namespace mendora

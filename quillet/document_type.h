// Recognising Office documents by their content: compound (OLE2) files and Office Open XML
// packages. Only the bytes actually read are examined; a short file is simply not recognised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "device/byte_view.h"

namespace mendora::quillet {

// The reads the checks make: their offsets and lengths.
inline constexpr std::size_t kCompoundHeaderLength = 1024;
inline constexpr std::size_t kCompoundDirectoryOffsetField = 48;
inline constexpr std::uint64_t kCompoundSectorSize = 512;
inline constexpr std::size_t kCompoundDirectoryLength = 1024;  // eight 128-byte entries
inline constexpr std::uint64_t kPackageReadOffset = 512;
inline constexpr std::size_t kPackageReadLength = 2048;
inline constexpr std::size_t kPackageLastHeaderIndex = 1535;

// Where the compound check reads the directory: (D + 1) × 512, D + 1 wrapping in 32 bits.
// False when the header bytes do not reach the directory-sector field.
bool CompoundDirectoryOffset(ByteView header, std::uint64_t& offset);

// "xls", "doc" or "ppt" from the first of the eight directory entries whose name begins with
// "Work" or "Book", "Word", "Powe" (UTF-16LE); empty when none does.
std::string_view CompoundExtension(ByteView directory);

// "xlsx", "docx" or "pptx" from the first ZIP local header at index 0 to 1535 of the bytes read
// at file offset 512 whose entry name begins with "xl/", "word/" or "ppt/"; empty when none does.
std::string_view PackageExtension(ByteView fromOffset512);

// Reads up to buffer.size() bytes at a byte offset; returns the count read (0 on failure).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

// The compound check, then (when it finds nothing) the package check; empty when neither
// recognises the content.
std::string_view ClassifyDocument(const ReadAt& read);

// The same over bytes held in memory, as if they were a whole file.
std::string_view ClassifyBuffer(ByteView file);

}  // namespace mendora::quillet

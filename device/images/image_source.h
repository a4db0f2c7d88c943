// A disk image whose bytes are not stored in the file as they stand (a container, a compressed
// or a split format): what the sector reader reads through instead of the file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mendora {

// The container formats, by the names `partitions --json` shows as "imageFormat".
enum class ImageFormat : std::uint8_t { Raw, Ewf, Vmdk, Vhd, Vhdx, Qcow2, Split, Udif, SparseBundle };

inline constexpr std::string_view ImageFormatName(ImageFormat f) {
  switch (f) {
    case ImageFormat::Raw: return "raw";
    case ImageFormat::Ewf: return "ewf";
    case ImageFormat::Vmdk: return "vmdk";
    case ImageFormat::Vhd: return "vhd";
    case ImageFormat::Vhdx: return "vhdx";
    case ImageFormat::Qcow2: return "qcow2";
    case ImageFormat::Split: return "split";
    case ImageFormat::Udif: return "udif";
    case ImageFormat::SparseBundle: return "sparsebundle";
  }
  return "raw";
}

// The disk an image holds, opened read-only. ReadAt may be called from several threads at once
// (an implementation guards what its reads share).
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual ImageFormat Format() const = 0;
  // Size in bytes of the disk the image holds.
  virtual std::uint64_t Size() const = 0;
  // Reads up to length bytes of the disk at offset. Returns the count delivered: all of length
  // unless the read reaches the disk's end (then the bytes before it) or meets bytes that
  // cannot be delivered (then the bytes before the first of them, and *error names why:
  // EIO for damaged data, ENOTSUP for data stored in a way this program cannot decode).
  // Returns -1 with *error when nothing could be read at all.
  virtual std::int64_t ReadAt(void* buffer, std::size_t length, std::uint64_t offset, int* error) = 0;
};

// An opened image, or why it could not be opened. warnings name what can be opened but not
// wholly read (such as chunks in a compression this program cannot decode), one line each.
struct ImageOpenResult {
  std::unique_ptr<ImageSource> source;  // null when the image cannot be opened
  std::string error;                    // why, when source is null
  std::vector<std::string> warnings;
};

}  // namespace mendora

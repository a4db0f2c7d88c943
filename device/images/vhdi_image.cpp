#include "device/images/vhdi_image.h"

#include <fcntl.h>
#include <libvhdi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "device/images/guarded_image.h"

namespace mendora {

namespace {

std::string Why(libvhdi_error_t*& error) { return TakeLibraryError(error, libvhdi_error_sprint, libvhdi_error_free); }

using VhdiImage = LibraryImage<libvhdi_file_t, libvhdi_error_t, libvhdi_file_read_buffer_at_offset, libvhdi_file_close,
                               libvhdi_file_free, libvhdi_error_free>;

std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}
std::uint64_t Be64(const unsigned char* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }

// A fixed or dynamic VHD read from the file itself: the library reads a dynamic disk one sector
// at a time, some twenty times slower than the file gives it, and either kind one read at a
// time. The library still opens and checks the file. A fixed disk is the file's bytes before
// its footer; a dynamic one is read block by block through its block allocation table, where
// a block's sector bitmap says which of its sectors hold data: the others, and the blocks
// never allocated, read as zeros. Reads go through several lanes at once.
class VhdImage final : public GuardedImage {
 public:
  // A dynamic disk's blocks (a fixed disk's when table is empty).
  VhdImage(int fd, std::uint64_t size, std::uint32_t blockSize, std::vector<std::uint32_t> table)
      : GuardedImage(ImageFormat::Vhd, size, kLanes), fd_(fd), blockSize_(blockSize),
        bitmapBytes_((blockSize / kSector / 8 + kSector - 1) / kSector * kSector), table_(std::move(table)),
        lanes_(kLanes) {
    for (Lane& lane : lanes_) lane.bitmap.resize(bitmapBytes_);
  }
  ~VhdImage() override { ::close(fd_); }
  VhdImage(const VhdImage&) = delete;
  VhdImage& operator=(const VhdImage&) = delete;

  // The disk of the dynamic VHD open as fd of fileSize bytes, whose size the library found;
  // null when its headers do not hold together (then the library reads it).
  static std::unique_ptr<VhdImage> Open(int fd, std::uint64_t fileSize, std::uint64_t size);
  // The fixed disk of size bytes at the start of the file open as fd.
  static std::unique_ptr<VhdImage> Fixed(int fd, std::uint64_t fileSize, std::uint64_t size) {
    const int own = size <= fileSize ? ::dup(fd) : -1;
    if (own < 0) return nullptr;
    return std::make_unique<VhdImage>(own, size, kFixedBlock, std::vector<std::uint32_t>{});
  }

 protected:
  std::int64_t ReadLocked(std::size_t lane, void* buffer, std::size_t length, std::uint64_t offset,
                          int* error) override {
    auto* out = static_cast<unsigned char*>(buffer);
    if (table_.empty()) {  // fixed
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kFixedBlock));
      return ReadFileBytes(fd_, out, want, offset) ? static_cast<std::int64_t>(want) : Damaged(error);
    }
    Lane& held = lanes_[lane];
    const std::uint64_t block = offset / blockSize_;
    const std::uint64_t within = offset % blockSize_;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, blockSize_ - within));
    if (block >= table_.size() || table_[block] == kUnallocated) {
      std::memset(out, 0, want);
      return static_cast<std::int64_t>(want);
    }
    const std::uint64_t start = std::uint64_t{table_[block]} * kSector;
    if (held.block != block) {
      held.block = ~std::uint64_t{0};
      if (!ReadFileBytes(fd_, held.bitmap.data(), held.bitmap.size(), start)) return Damaged(error);
      held.block = block;
    }
    // Runs of sectors whose bits agree: read, or zeros.
    std::size_t done = 0;
    while (done < want) {
      const std::uint64_t sector = (within + done) / kSector;
      const bool present = Present(held, sector);
      std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(want - done, (sector + 1) * kSector - within - done));
      while (done + run < want && Present(held, (within + done + run) / kSector) == present)
        run += static_cast<std::size_t>(std::min<std::uint64_t>(want - done - run, kSector));
      if (!present)
        std::memset(out + done, 0, run);
      else if (!ReadFileBytes(fd_, out + done, run, start + bitmapBytes_ + within + done))
        return done > 0 ? static_cast<std::int64_t>(done) : Damaged(error);
      done += run;
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  static constexpr std::uint64_t kSector = 512;
  static constexpr std::uint32_t kUnallocated = 0xffffffffu;
  static constexpr std::size_t kLanes = 4;
  static constexpr std::uint32_t kFixedBlock = 1u << 20;  // the longest read of a fixed disk

  struct Lane {
    std::vector<unsigned char> bitmap;          // of the block last read
    std::uint64_t block = ~std::uint64_t{0};  // which that is
  };

  static bool Present(const Lane& lane, std::uint64_t sector) {
    return (lane.bitmap[sector / 8] >> (7 - sector % 8)) & 1;
  }
  static std::int64_t Damaged(int* error) {
    *error = EIO;
    return -1;
  }

  const int fd_;
  const std::uint64_t blockSize_;
  const std::uint64_t bitmapBytes_;
  const std::vector<std::uint32_t> table_;
  std::vector<Lane> lanes_;
};

std::unique_ptr<VhdImage> VhdImage::Open(int fd, std::uint64_t fileSize, std::uint64_t size) {
  unsigned char footer[kSector], header[1024];
  if (fileSize < kSector || !ReadFileBytes(fd, footer, sizeof footer, fileSize - kSector)) return nullptr;
  const std::uint64_t headerAt = Be64(footer + 16);
  if (headerAt > fileSize || fileSize - headerAt < sizeof header || !ReadFileBytes(fd, header, sizeof header, headerAt) ||
      std::memcmp(header, "cxsparse", 8) != 0)
    return nullptr;
  const std::uint64_t tableAt = Be64(header + 16);
  const std::uint64_t entries = Be32(header + 28);
  const std::uint32_t blockSize = Be32(header + 32);
  if (blockSize < kSector || blockSize % kSector != 0 || (blockSize & (blockSize - 1)) != 0 ||
      entries < (size + blockSize - 1) / blockSize || tableAt > fileSize || entries * 4 > fileSize - tableAt)
    return nullptr;
  std::vector<unsigned char> bytes(entries * 4);
  if (!ReadFileBytes(fd, bytes.data(), bytes.size(), tableAt)) return nullptr;
  std::vector<std::uint32_t> table(entries);
  for (std::uint64_t i = 0; i < entries; ++i) table[i] = Be32(bytes.data() + 4 * i);
  const int own = ::dup(fd);
  if (own < 0) return nullptr;
  return std::make_unique<VhdImage>(own, size, blockSize, std::move(table));
}

bool HasSignatureAt(int fd, std::uint64_t fileSize, std::uint64_t offset, const char (&signature)[9]) {
  char bytes[8];
  if (fileSize < offset + sizeof bytes || !ReadFileBytes(fd, bytes, sizeof bytes, offset)) return false;
  return std::memcmp(bytes, signature, sizeof bytes) == 0;
}

}  // namespace

bool LooksLikeVhdx(int fd, std::uint64_t fileSize) { return HasSignatureAt(fd, fileSize, 0, "vhdxfile"); }

bool LooksLikeVhd(int fd, std::uint64_t fileSize) {
  return fileSize >= 512 && HasSignatureAt(fd, fileSize, fileSize - 512, "conectix");
}

ImageOpenResult OpenVhdiImage(const std::string& path) {
  ImageOpenResult result;
  libvhdi_error_t* error = nullptr;
  libvhdi_file_t* file = nullptr;
  if (libvhdi_file_initialize(&file, &error) != 1) {
    result.error = "cannot read VHD images: " + Why(error);
    return result;
  }
  if (libvhdi_file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &error) != 1) {
    result.error = "damaged VHD or VHDX image: " + Why(error);
    libvhdi_file_free(&file, nullptr);
    return result;
  }
  int type = LIBVHDI_FILE_TYPE_UNKNOWN;
  libvhdi_file_get_file_type(file, &type, &error);
  if (error) libvhdi_error_free(&error);
  const ImageFormat format = type == LIBVHDI_FILE_TYPE_VHDX ? ImageFormat::Vhdx : ImageFormat::Vhd;
  auto image = std::make_unique<VhdiImage>(format, file);  // closes the file when the open fails
  const char* name = format == ImageFormat::Vhdx ? "VHDX" : "VHD";
  std::uint32_t diskType = 0;
  if (libvhdi_file_get_disk_type(file, &diskType, &error) == 1 && diskType == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
    result.error = std::string("the ") + name +
                   " image is a differencing disk, which holds only the changes to a parent disk; this program "
                   "does not read it";
    return result;
  }
  if (error) libvhdi_error_free(&error);
  size64_t size = 0;
  if (libvhdi_file_get_media_size(file, &size, &error) != 1) {
    result.error = std::string("damaged ") + name + " image: its size cannot be read: " + Why(error);
    return result;
  }
  if (format == ImageFormat::Vhd && (diskType == LIBVHDI_DISK_TYPE_DYNAMIC || diskType == LIBVHDI_DISK_TYPE_FIXED)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::unique_ptr<VhdImage> blocks;
    if (fd >= 0) {
      const off_t end = ::lseek(fd, 0, SEEK_END);
      if (end > 0 && diskType == LIBVHDI_DISK_TYPE_DYNAMIC)
        blocks = VhdImage::Open(fd, static_cast<std::uint64_t>(end), size);
      else if (end > 0) {
        // A fixed disk is the bytes before the footer: a damaged footer's larger size would
        // make a disk of failing reads that no scan gets through.
        const std::uint64_t held = static_cast<std::uint64_t>(end) - std::min<std::uint64_t>(end, 512);
        if (size > held) {
          result.warnings.push_back(fmt::format(
              "the footer gives the fixed disk {} bytes, but the file holds {} before it: the disk is read as those",
              size, held));
          size = held;
        }
        blocks = VhdImage::Fixed(fd, static_cast<std::uint64_t>(end), size);
      }
      ::close(fd);
    }
    if (blocks) {
      result.source = std::move(blocks);
      return result;
    }
  }
  image->SetSize(size);
  result.source = std::move(image);
  return result;
}

}  // namespace mendora

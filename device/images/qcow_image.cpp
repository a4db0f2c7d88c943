#include "device/images/qcow_image.h"

#include <fcntl.h>
#include <libqcow.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "device/images/guarded_image.h"

namespace mendora {

namespace {

// More backing files than any real chain has: a longer one loops.
constexpr std::size_t kMaxChain = 32;

std::string Why(libqcow_error_t*& error) { return TakeLibraryError(error, libqcow_error_sprint, libqcow_error_free); }

// Handles of the library a disk is read through at once: decoding compressed clusters is
// what reading such a disk spends its time on.
constexpr std::size_t kLanes = 4;

// The files of the chain, the disk first and each backing file after the one that names it,
// opened once for each lane.
class QcowImage final : public GuardedImage {
 public:
  QcowImage() : GuardedImage(ImageFormat::Qcow2, 0, kLanes), chains_(kLanes) {}
  ~QcowImage() override {
    for (auto& chain : chains_) {
      for (libqcow_file_t*& f : chain) {  // the disk before its backing files
        libqcow_file_close(f, nullptr);
        libqcow_file_free(&f, nullptr);
      }
    }
  }
  QcowImage(const QcowImage&) = delete;
  QcowImage& operator=(const QcowImage&) = delete;

  std::vector<std::vector<libqcow_file_t*>> chains_;
  // With backing files: the smallest cluster of the chain. The library takes the clusters
  // after one read from a backing file from that file too, so a read of a disk with backing
  // files never spans two clusters.
  std::uint64_t piece_ = 0;

 protected:
  std::int64_t ReadLocked(std::size_t lane, void* buffer, std::size_t length, std::uint64_t offset,
                          int* /*error*/) override {
    const auto& chain = chains_[lane];
    if (chain.size() > 1 && piece_ != 0)
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_ - offset % piece_));
    libqcow_error_t* error = nullptr;
    const ssize_t n = libqcow_file_read_buffer_at_offset(chain.front(), buffer, length, static_cast<off64_t>(offset), &error);
    if (error) libqcow_error_free(&error);
    return n;
  }
};

std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// The cluster size in the header of the qcow file at path (version 1 keeps its cluster bits at
// byte 32, the later versions at byte 20); 0 when it cannot be read.
std::uint64_t ClusterSize(const std::string& path) {
  unsigned char header[36] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const bool read = ReadFileBytes(fd, header, sizeof header, 0);
  ::close(fd);
  if (!read) return 0;
  const std::uint32_t bits = Be32(header + 4) == 1 ? header[32] : Be32(header + 20);
  return bits >= 9 && bits <= 30 ? std::uint64_t{1} << bits : 0;
}

// Opens one file onto the end of a lane's chain; an empty text when it opened.
std::string OpenLink(QcowImage& image, std::size_t lane, const std::string& path) {
  const std::uint64_t cluster = ClusterSize(path);
  if (cluster != 0 && (image.piece_ == 0 || cluster < image.piece_)) image.piece_ = cluster;
  libqcow_error_t* error = nullptr;
  libqcow_file_t* file = nullptr;
  if (libqcow_file_initialize(&file, &error) != 1) return "cannot read qcow images: " + Why(error);
  if (libqcow_file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
    libqcow_file_free(&file, nullptr);
    return "damaged qcow image: " + Why(error);
  }
  auto& chain = image.chains_[lane];
  chain.push_back(file);
  if (chain.size() > 1 && libqcow_file_set_parent_file(chain[chain.size() - 2], file, &error) != 1)
    return "it cannot be attached as a backing file: " + Why(error);
  std::uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
  if (libqcow_file_get_encryption_method(file, &method, &error) != 1) return "damaged qcow image: " + Why(error);
  if (method != LIBQCOW_ENCRYPTION_METHOD_NONE)
    return std::string("the image is encrypted (") + (method == LIBQCOW_ENCRYPTION_METHOD_LUKS ? "LUKS" : "AES") +
           "); this program does not read encrypted disks";
  return {};
}

// The backing file named by the last file of the chain: false when it names none.
bool BackingName(const QcowImage& image, std::string* name, std::string* why) {
  const auto& chain = image.chains_.front();
  libqcow_error_t* error = nullptr;
  std::size_t size = 0;
  const int has = libqcow_file_get_utf8_backing_filename_size(chain.back(), &size, &error);
  if (has != 1 || size <= 1) {
    if (has < 0) *why = "damaged qcow image: its backing file name cannot be read: " + Why(error);
    if (error) libqcow_error_free(&error);
    return false;
  }
  std::vector<std::uint8_t> text(size);
  if (libqcow_file_get_utf8_backing_filename(chain.back(), text.data(), text.size(), &error) != 1) {
    *why = "damaged qcow image: its backing file name cannot be read: " + Why(error);
    return false;
  }
  name->assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), size));
  return true;
}

}  // namespace

bool LooksLikeQcow(int fd, std::uint64_t fileSize) {
  unsigned char head[4];
  if (fileSize < sizeof head || !ReadFileBytes(fd, head, sizeof head, 0)) return false;
  return head[0] == 'Q' && head[1] == 'F' && head[2] == 'I' && head[3] == 0xfb;
}

ImageOpenResult OpenQcowImage(const std::string& path) {
  ImageOpenResult result;
  auto image = std::make_unique<QcowImage>();
  std::vector<std::string> files{path};  // the chain
  result.error = OpenLink(*image, 0, path);
  while (result.error.empty()) {
    std::string name;
    if (!BackingName(*image, &name, &result.error)) break;
    if (files.size() >= kMaxChain) {
      result.error = "the chain of backing files is longer than " + std::to_string(kMaxChain) + " files (a loop?)";
      break;
    }
    const std::string backing = !name.empty() && name.front() == '/' ? name : DirectoryOf(files.back()) + name;
    const int fd = ::open(backing.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      result.error = "its backing file " + backing + " cannot be opened: " + std::strerror(errno);
      break;
    }
    const bool qcow = LooksLikeQcow(fd, 4);  // a shorter file fails the read
    ::close(fd);
    if (!qcow) {
      result.error = "its backing file " + backing + " is not a qcow image, which this program does not read as one";
      break;
    }
    const std::string why = OpenLink(*image, 0, backing);
    if (!why.empty()) {
      result.error = "its backing file " + backing + ": " + why;
      break;
    }
    files.push_back(backing);
  }
  for (std::size_t lane = 1; lane < kLanes && result.error.empty(); ++lane)
    for (const std::string& file : files)
      if (const std::string why = OpenLink(*image, lane, file); !why.empty()) {
        result.error = file + ": " + why;
        break;
      }
  if (!result.error.empty()) return result;
  libqcow_error_t* error = nullptr;
  size64_t size = 0;
  if (libqcow_file_get_media_size(image->chains_.front().front(), &size, &error) != 1) {
    result.error = "damaged qcow image: its size cannot be read: " + Why(error);
    return result;
  }
  image->SetSize(size);
  result.source = std::move(image);
  return result;
}

}  // namespace mendora

#include "device/images/qcow_image.h"

#include <fcntl.h>
#include <libqcow.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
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
  QcowImage() : GuardedImage(ImageFormat::Qcow2, 0, kLanes), chains_(kLanes), tables_(kLanes) {}
  ~QcowImage() override {
    if (fd_ >= 0) ::close(fd_);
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

  // Reads the clusters the disk's own file stores plainly straight from it, when its header
  // allows (version 2 or 3, no feature that changes the tables' meaning): the library copies
  // each cluster twice. Compressed clusters, and those the file does not hold (zeros, or the
  // backing file's), still go through the library, one cluster at a time.
  void ReadPlainClustersDirectly(const std::string& path);

 protected:
  std::int64_t ReadLocked(std::size_t lane, void* buffer, std::size_t length, std::uint64_t offset,
                          int* error) override {
    if (fd_ >= 0) {
      const std::uint64_t size = std::uint64_t{1} << clusterBits_;
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - (offset & (size - 1))));
      const std::uint64_t at = PlainCluster(lane, offset >> clusterBits_);
      if (at == kZeros) {
        std::memset(buffer, 0, length);
        return static_cast<std::int64_t>(length);
      }
      if (at != kThroughLibrary) {
        if (!ReadFileBytes(fd_, buffer, length, at + (offset & (size - 1)))) {
          *error = EIO;  // the file ends before the cluster
          return -1;
        }
        return static_cast<std::int64_t>(length);
      }
    }
    const auto& chain = chains_[lane];
    if (chain.size() > 1 && piece_ != 0)
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_ - offset % piece_));
    libqcow_error_t* failed = nullptr;
    const ssize_t n = libqcow_file_read_buffer_at_offset(chain.front(), buffer, length, static_cast<off64_t>(offset), &failed);
    if (failed) libqcow_error_free(&failed);
    return n;
  }

 private:
  static constexpr std::uint64_t kThroughLibrary = 0;
  static constexpr std::uint64_t kZeros = 1;
  static constexpr std::uint64_t kOffsetBits = 0x00fffffffffffe00ull;

  // Where cluster's bytes lie in the file, or kZeros, or kThroughLibrary.
  std::uint64_t PlainCluster(std::size_t lane, std::uint64_t cluster) {
    const unsigned perTable = clusterBits_ - 3;
    const std::uint64_t index = cluster >> perTable;
    if (index >= top_.size()) return kThroughLibrary;
    const std::uint64_t table = top_[index] & kOffsetBits;
    if (table == 0) return kThroughLibrary;
    Table& cached = tables_[lane];
    if (cached.offset != table) {
      cached.offset = 0;
      cached.bytes.resize(std::size_t{1} << clusterBits_);
      if (!ReadFileBytes(fd_, cached.bytes.data(), cached.bytes.size(), table)) return kThroughLibrary;
      cached.offset = table;
    }
    const std::uint64_t entry = Be64(cached.bytes.data() + 8 * (cluster & ((std::uint64_t{1} << perTable) - 1)));
    if (entry & (std::uint64_t{1} << 62)) return kThroughLibrary;  // compressed
    if (version_ >= 3 && (entry & 1)) return kZeros;
    const std::uint64_t at = entry & kOffsetBits;
    return at == 0 ? kThroughLibrary : at;
  }

  static std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
  }
  static std::uint64_t Be64(const unsigned char* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }

  struct Table {
    std::uint64_t offset = 0;  // in the file; 0 when none is held
    std::vector<unsigned char> bytes;
  };
  int fd_ = -1;  // the disk's own file, when its plain clusters are read directly
  unsigned clusterBits_ = 16;
  std::uint32_t version_ = 0;
  std::vector<std::uint64_t> top_;  // the first-level table
  std::vector<Table> tables_;       // the second-level table each lane read last
};

void QcowImage::ReadPlainClustersDirectly(const std::string& path) {
  unsigned char header[104] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const bool read = ReadFileBytes(fd, header, 72, 0);
  const std::uint32_t version = read ? Be32(header + 4) : 0;
  const std::uint32_t bits = Be32(header + 20);
  const std::uint32_t entries = Be32(header + 36);
  const std::uint64_t at = Be64(header + 40);
  bool usable = read && (version == 2 || version == 3) && bits >= 9 && bits <= 21 && Be32(header + 32) == 0;
  const off_t fileSize = usable ? ::lseek(fd, 0, SEEK_END) : 0;
  usable = usable && fileSize > 0 && std::uint64_t{entries} * 8 <= static_cast<std::uint64_t>(fileSize);
  // Of the incompatible features only the dirty flag leaves the tables as they are.
  if (usable && version == 3) usable = ReadFileBytes(fd, header + 72, 8, 72) && (Be64(header + 72) & ~std::uint64_t{1}) == 0;
  std::vector<unsigned char> bytes(usable ? std::size_t{entries} * 8 : 0);
  if (!usable || !ReadFileBytes(fd, bytes.data(), bytes.size(), at)) {
    ::close(fd);
    return;
  }
  top_.resize(entries);
  for (std::uint32_t i = 0; i < entries; ++i) top_[i] = Be64(bytes.data() + 8 * i);
  clusterBits_ = bits;
  version_ = version;
  fd_ = fd;
}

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

// The bytes of disk the first-level table of the qcow file at path can map (versions 2 and 3);
// none known (UINT64_MAX) when its header cannot be read.
std::uint64_t MappedBytes(const std::string& path) {
  unsigned char header[40] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UINT64_MAX;
  const bool read = ReadFileBytes(fd, header, sizeof header, 0);
  ::close(fd);
  const std::uint32_t version = Be32(header + 4);
  const std::uint32_t bits = Be32(header + 20);
  if (!read || (version != 2 && version != 3) || bits < 9 || bits > 30) return UINT64_MAX;
  // Each entry of the table maps a second-level table of 2^(bits - 3) clusters.
  const unsigned shift = 2 * bits - 3;
  const std::uint64_t entries = Be32(header + 36);
  return shift >= 64 || entries > (UINT64_MAX >> shift) ? UINT64_MAX : entries << shift;
}

// Why the qcow file at path (versions 2 and 3) cannot hold its clusters, "" when it can: the
// library reads a cluster that the file ends inside of past the bytes it holds (past its own
// buffer), so the tables are checked against the file's size here. Of a compressed cluster
// only the start is checked.
std::string CheckClusters(const std::string& path) {
  constexpr std::uint64_t kOffsetBits = 0x00fffffffffffe00ull;
  unsigned char header[48] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  const std::uint64_t fileSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  const std::uint32_t version = ReadFileBytes(fd, header, sizeof header, 0) ? Be32(header + 4) : 0;
  const std::uint32_t bits = Be32(header + 20);
  const std::uint64_t entries = Be32(header + 36);
  const std::uint64_t top = std::uint64_t{Be32(header + 40)} << 32 | Be32(header + 44);
  std::string why;
  if ((version == 2 || version == 3) && bits >= 9 && bits <= 21 && top <= fileSize && entries * 8 <= fileSize - top) {
    const std::uint64_t cluster = std::uint64_t{1} << bits;
    const unsigned sizeShift = 62 - (bits - 8);  // a compressed entry's offset bits lie below
    std::vector<unsigned char> l1(entries * 8), l2(cluster);
    std::set<std::uint64_t> checked;
    const auto past = [&](std::uint64_t at) {
      return "the file is truncated at byte " + std::to_string(fileSize) + ": the cluster at byte " + std::to_string(at) +
             " lies past its end";
    };
    if (ReadFileBytes(fd, l1.data(), l1.size(), top)) {
      for (std::uint64_t i = 0; i < entries && why.empty(); ++i) {
        const std::uint64_t table = (std::uint64_t{Be32(&l1[8 * i])} << 32 | Be32(&l1[8 * i + 4])) & kOffsetBits;
        if (table == 0 || !checked.insert(table).second) continue;  // a damaged table may repeat one
        if (table > fileSize || cluster > fileSize - table || !ReadFileBytes(fd, l2.data(), l2.size(), table)) {
          why = past(table);
          break;
        }
        for (std::uint64_t j = 0; j < cluster / 8; ++j) {
          const std::uint64_t e = std::uint64_t{Be32(&l2[8 * j])} << 32 | Be32(&l2[8 * j + 4]);
          const bool compressed = (e >> 62) & 1;
          const std::uint64_t at = compressed ? e & ((std::uint64_t{1} << sizeShift) - 1) : e & kOffsetBits;
          if (at != 0 && (at >= fileSize || (!compressed && cluster > fileSize - at))) {
            why = past(at);
            break;
          }
        }
      }
    }
  }
  ::close(fd);
  return why;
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
  // The disk's own file reads its plain clusters itself, and one cut short gives read errors
  // there; a backing file is read through the library alone.
  return lane == 0 && chain.size() > 1 ? CheckClusters(path) : std::string();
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
  // A size past what the first-level table maps is a damaged header, and the library, which
  // sizes its own tables by it, would take minutes for each read.
  if (const std::uint64_t mapped = MappedBytes(path); size > mapped) {
    result.error = "damaged qcow image: its header gives the disk " + std::to_string(size) +
                   " bytes, but its first-level table maps only " + std::to_string(mapped);
    return result;
  }
  image->SetSize(size);
  image->ReadPlainClustersDirectly(path);
  result.source = std::move(image);
  return result;
}

}  // namespace mendora

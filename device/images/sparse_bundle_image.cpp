#include "device/images/sparse_bundle_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "device/images/file_read.h"

namespace mendora {

namespace {

constexpr std::string_view kBundleType = "com.apple.diskimage.sparsebundle";
constexpr std::size_t kMostPlistBytes = 1 << 20;  // the real ones hold a few hundred
constexpr std::size_t kOpenBands = 64;            // band files kept open at once

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.resize(kMostPlistBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMostPlistBytes) return std::nullopt;
  return text;
}

// The text of the value element `element` that follows <key>key</key> in a property list;
// nothing when the key is not there or another kind of value follows it.
std::optional<std::string_view> Value(std::string_view plist, std::string_view key, std::string_view element) {
  const std::string keyTag = fmt::format("<key>{}</key>", key);
  const std::size_t at = plist.find(keyTag);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t p = plist.find_first_not_of(" \t\r\n", at + keyTag.size());
  const std::string open = fmt::format("<{}>", element), close = fmt::format("</{}>", element);
  if (p == std::string_view::npos || plist.compare(p, open.size(), open) != 0) return std::nullopt;
  p += open.size();
  const std::size_t end = plist.find(close, p);
  if (end == std::string_view::npos) return std::nullopt;
  return plist.substr(p, end - p);
}

std::optional<std::uint64_t> Integer(std::string_view plist, std::string_view key) {
  const auto text = Value(plist, key, "integer");
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

struct Description {
  std::uint64_t size = 0;
  std::uint64_t bandSize = 0;
};

// The bundle's sizes from one of its property lists, or why they cannot be taken from it.
std::optional<Description> Describe(const std::string& path, std::string& why) {
  const auto text = Slurp(path);
  if (!text) {
    why = "cannot be read";
    return std::nullopt;
  }
  const auto type = Value(*text, "diskimage-bundle-type", "string");
  if (!type || *type != kBundleType) {
    why = fmt::format("does not name the bundle type {}", kBundleType);
    return std::nullopt;
  }
  const auto size = Integer(*text, "size"), band = Integer(*text, "band-size");
  if (!size || !band) {
    why = "does not give the integers size and band-size";
    return std::nullopt;
  }
  // Bands are whole sectors; the disk holds no more bands than a band number names.
  if (*band == 0 || *band % 512 != 0 || *size == 0 || *size / *band >= (std::uint64_t{1} << 48)) {
    why = fmt::format("gives a size of {} and a band size of {} bytes, which make no disk", *size, *band);
    return std::nullopt;
  }
  return Description{*size, *band};
}

// An open band file, closed when the last read holding it lets go.
struct BandFile {
  explicit BandFile(int descriptor) : fd(descriptor) {}
  ~BandFile() {
    if (fd >= 0) ::close(fd);
  }
  BandFile(const BandFile&) = delete;
  BandFile& operator=(const BandFile&) = delete;
  const int fd;  // -1: the band has no file
};

class SparseBundleImage final : public ImageSource {
 public:
  SparseBundleImage(std::string bands, Description d) : bands_(std::move(bands)), d_(d) {}

  ImageFormat Format() const override { return ImageFormat::SparseBundle; }
  std::uint64_t Size() const override { return d_.size; }

  std::int64_t ReadAt(void* buffer, std::size_t length, std::uint64_t offset, int* error) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (offset >= d_.size || length == 0) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, d_.size - offset));
    std::size_t done = 0;
    int fault = 0;
    while (done < length) {
      const std::uint64_t at = offset + done;
      const std::uint64_t band = at / d_.bandSize, within = at % d_.bandSize;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, d_.bandSize - within));
      const std::shared_ptr<const BandFile> file = Band(band, &fault);
      if (!file) break;
      if (!ReadBand(file->fd, out + done, n, within, &fault)) break;
      done += n;
    }
    if (fault != 0 && error) *error = fault;
    if (fault != 0 && done == 0) return -1;
    return static_cast<std::int64_t>(done);
  }

 private:
  // n bytes of a band from `within`: zeros where the band has no file or its file has ended.
  static bool ReadBand(int fd, std::uint8_t* out, std::size_t n, std::uint64_t within, int* fault) {
    std::size_t got = 0;
    while (fd >= 0 && got < n) {
      const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(within + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        *fault = errno;
        return false;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    std::memset(out + got, 0, n - got);
    return true;
  }

  // The band's file, from the open ones or opened now; null with *fault when it exists but
  // cannot be opened.
  std::shared_ptr<const BandFile> Band(std::uint64_t band, int* fault) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->first == band) {
          open_.splice(open_.begin(), open_, it);
          return it->second;
        }
    }
    const std::string path = fmt::format("{}/{:x}", bands_, band);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
      *fault = errno;
      return nullptr;
    }
    auto file = std::make_shared<const BandFile>(fd);
    std::shared_ptr<const BandFile> closed;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    open_.emplace_front(band, file);
    if (open_.size() > kOpenBands) {
      closed = std::move(open_.back().second);
      open_.pop_back();
    }
    return file;
  }

  const std::string bands_;
  const Description d_;
  std::mutex mutex_;
  std::list<std::pair<std::uint64_t, std::shared_ptr<const BandFile>>> open_;  // newest first
};

}  // namespace

bool LooksLikeSparseBundle(const std::string& path) {
  if (!IsFolder(path) || !IsFolder(path + "/bands")) return false;
  for (const char* name : {"/Info.plist", "/Info.bckup"}) {
    const auto text = Slurp(path + name);
    if (text && text->find(kBundleType) != std::string::npos) return true;
  }
  return false;
}

ImageOpenResult OpenSparseBundleImage(const std::string& path) {
  ImageOpenResult result;
  std::string plistWhy, backupWhy;
  std::optional<Description> d = Describe(path + "/Info.plist", plistWhy);
  if (!d) {
    d = Describe(path + "/Info.bckup", backupWhy);
    if (!d) {
      result.error = fmt::format("the sparse bundle's Info.plist {} and its Info.bckup {}", plistWhy, backupWhy);
      return result;
    }
    result.warnings.push_back(fmt::format("Info.plist {}; the sizes are taken from Info.bckup", plistWhy));
  }
  // An encrypted bundle keeps the header of its key in the token file, empty otherwise.
  if (const auto token = Slurp(path + "/token"); token && token->rfind("encrcdsa", 0) == 0) {
    result.error = "the sparse bundle is encrypted, which this program cannot read";
    return result;
  }
  result.source = std::make_unique<SparseBundleImage>(path + "/bands", *d);
  return result;
}

}  // namespace mendora

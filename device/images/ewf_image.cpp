#include "device/images/ewf_image.h"

#include <fcntl.h>
#include <libewf.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/images/guarded_image.h"

namespace mendora {

namespace {

// Segment file signatures: EWF version 1 ("EVF" 09 0D 0A FF 00) and version 2 ("EVF2" 0D 0A 81 00).
constexpr unsigned char kEwf1[8] = {'E', 'V', 'F', 0x09, 0x0d, 0x0a, 0xff, 0x00};
constexpr unsigned char kEwf2[8] = {'E', 'V', 'F', '2', 0x0d, 0x0a, 0x81, 0x00};

std::string Why(libewf_error_t*& error) { return TakeLibraryError(error, libewf_error_sprint, libewf_error_free); }

using EwfImage = LibraryImage<libewf_handle_t, libewf_error_t, libewf_handle_read_random, libewf_handle_close,
                              libewf_handle_free, libewf_error_free>;

// The segment files the first one names by the naming scheme, each checked to exist; a gap
// ends the list.
struct Segments {
  char** names = nullptr;
  int count = 0;
  ~Segments() {
    if (names) libewf_glob_free(names, count, nullptr);
  }
};

// The name of the segment after the one named, when it follows the scheme NAME.E01 .. NAME.E99
// (and its kin .Ex01, .L01, .s01); "" when it does not.
std::string NextSegmentName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.size() < dot + 4) return {};
  const char tens = name[name.size() - 2], units = name[name.size() - 1];
  if (tens < '0' || tens > '9' || units < '0' || units > '9' || (tens == '9' && units == '9')) return {};
  const int number = (tens - '0') * 10 + (units - '0') + 1;
  std::string next = name;
  next[next.size() - 2] = static_cast<char>('0' + number / 10);
  next[next.size() - 1] = static_cast<char>('0' + number % 10);
  return next;
}

}  // namespace

bool LooksLikeEwf(int fd, std::uint64_t fileSize) {
  unsigned char head[8];
  if (fileSize < sizeof head || !ReadFileBytes(fd, head, sizeof head, 0)) return false;
  return std::memcmp(head, kEwf1, 8) == 0 || std::memcmp(head, kEwf2, 8) == 0;
}

ImageOpenResult OpenEwfImage(const std::string& path) {
  ImageOpenResult result;
  libewf_error_t* error = nullptr;
  Segments segments;
  std::vector<char*> names;
  if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &segments.names, &segments.count, &error) == 1 &&
      segments.count > 0) {
    names.assign(segments.names, segments.names + segments.count);
  } else {
    // A first segment whose name does not follow the scheme is read on its own.
    if (error) libewf_error_free(&error);
    names.push_back(const_cast<char*>(path.c_str()));
  }
  libewf_handle_t* handle = nullptr;
  if (libewf_handle_initialize(&handle, &error) != 1) {
    result.error = "cannot read EWF images: " + Why(error);
    return result;
  }
  if (libewf_handle_open(handle, names.data(), static_cast<int>(names.size()), LIBEWF_OPEN_READ, &error) != 1) {
    unsigned char head[8] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool version2 = fd >= 0 && ReadFileBytes(fd, head, sizeof head, 0) && std::memcmp(head, kEwf2, 8) == 0;
    if (fd >= 0) ::close(fd);
    result.error = (version2 ? "an EWF version 2 (Ex01) image, which the EWF library installed does not read: "
                             : "damaged or incomplete EWF image: ") +
                   Why(error);
    libewf_handle_free(&handle, nullptr);
    return result;
  }
  size64_t size = 0;
  if (libewf_handle_get_media_size(handle, &size, &error) != 1) {
    result.error = "damaged EWF image: its media size cannot be read: " + Why(error);
  } else if (libewf_handle_segment_files_corrupted(handle, &error) == 1) {
    const std::string next = NextSegmentName(names.back());
    if (!next.empty() && ::access(next.c_str(), F_OK) != 0)
      result.error = "incomplete EWF image: its segment file " + next + " is missing";
    else
      result.error = "damaged EWF image: a segment file is damaged or missing";
  }
  if (error) libewf_error_free(&error);
  auto image = std::make_unique<EwfImage>(ImageFormat::Ewf, handle);  // closes the handle when the open fails after all
  if (!result.error.empty()) return result;
  image->SetSize(size);
  result.source = std::move(image);
  return result;
}

}  // namespace mendora

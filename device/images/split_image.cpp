#include "device/images/split_image.h"

#include <libsmraw.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "device/images/guarded_image.h"

namespace mendora {

namespace {

std::string Why(libsmraw_error_t*& error) { return TakeLibraryError(error, libsmraw_error_sprint, libsmraw_error_free); }

constexpr std::size_t kLanes = 4;

using SplitImage = LibraryImage<libsmraw_handle_t, libsmraw_error_t, libsmraw_handle_read_buffer_at_offset,
                                libsmraw_handle_close, libsmraw_handle_free, libsmraw_error_free>;

struct Pieces {
  char** names = nullptr;
  int count = 0;
  ~Pieces() {
    if (names) libsmraw_glob_free(names, count, nullptr);
  }
};

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LooksLikeSplitFirstPiece(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string suffix = path.substr(dot + 1);
  if (suffix.size() < 2) return false;
  const bool digits = std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool letters = std::all_of(suffix.begin(), suffix.end(), [](char c) { return c == 'a'; });
  if (digits) {
    // 000 or 001, then the next number of the same width.
    if (suffix.find_first_not_of('0', 0) < suffix.size() - 1 || suffix.back() > '1') return false;
    suffix.back() = static_cast<char>(suffix.back() + 1);
  } else if (letters) {
    suffix.back() = 'b';
  } else {
    return false;
  }
  return IsRegularFile(path.substr(0, dot + 1) + suffix);
}

ImageOpenResult OpenSplitImage(const std::string& path) {
  ImageOpenResult result;
  libsmraw_error_t* error = nullptr;
  Pieces pieces;
  if (libsmraw_glob(path.c_str(), path.size(), &pieces.names, &pieces.count, &error) != 1 || pieces.count < 1) {
    result.error = "the pieces of the split image cannot be found: " + Why(error);
    return result;
  }
  // Pieces are read at once through handles of their own.
  std::vector<libsmraw_handle_t*> handles;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    libsmraw_handle_t* handle = nullptr;
    if (libsmraw_handle_initialize(&handle, &error) != 1) {
      result.error = "cannot read split images: " + Why(error);
    } else if (libsmraw_handle_open(handle, pieces.names, pieces.count, LIBSMRAW_OPEN_READ, &error) != 1) {
      result.error = "the pieces of the split image cannot be opened: " + Why(error);
      libsmraw_handle_free(&handle, nullptr);
    } else {
      handles.push_back(handle);
      continue;
    }
    for (libsmraw_handle_t*& h : handles) {
      libsmraw_handle_close(h, nullptr);
      libsmraw_handle_free(&h, nullptr);
    }
    return result;
  }
  libsmraw_handle_t* handle = handles.front();
  auto image = std::make_unique<SplitImage>(ImageFormat::Split, std::move(handles));
  size64_t size = 0;
  if (libsmraw_handle_get_media_size(handle, &size, &error) != 1) {
    result.error = "the size of the split image cannot be read: " + Why(error);
    return result;
  }
  image->SetSize(size);
  result.source = std::move(image);
  return result;
}

}  // namespace mendora

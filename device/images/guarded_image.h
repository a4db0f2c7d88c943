// What the image sources built on the container libraries share: one lock around the
// library's handle (the handles are not safe to use from two threads at once), reads cut at
// the disk's end, and the libraries' error texts.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/images/image_source.h"

namespace mendora {

class GuardedImage : public ImageSource {
 public:
  // lanes: how many handles of the library the image holds, each read by one thread at a time.
  // With more than one, a long read is cut into as many pieces, read at once: the decoding of
  // compressed data is what such reads spend their time on.
  GuardedImage(ImageFormat format, std::uint64_t size, std::size_t lanes = 1)
      : format_(format), size_(size), lanes_(lanes == 0 ? 1 : lanes), locks_(new std::mutex[lanes_]) {}

  ImageFormat Format() const final { return format_; }
  std::uint64_t Size() const final { return size_; }
  std::int64_t ReadAt(void* buffer, std::size_t length, std::uint64_t offset, int* error) final;
  // While the image is being opened: the size, once the library has told it.
  void SetSize(std::uint64_t size) { size_ = size; }

 protected:
  // One read of the library's handle `lane` at offset, under that lane's lock: the bytes it
  // delivered, or -1 when it failed (then *error names why when the library says, else EIO is
  // taken).
  virtual std::int64_t ReadLocked(std::size_t lane, void* buffer, std::size_t length, std::uint64_t offset,
                                  int* error) = 0;

 private:
  std::int64_t ReadLane(std::size_t lane, unsigned char* out, std::size_t length, std::uint64_t offset, int* error);

  const ImageFormat format_;
  std::uint64_t size_;
  const std::size_t lanes_;
  std::unique_ptr<std::mutex[]> locks_;
};

// An image read through handles of a container library (one a lane), whose calls all take the
// same shape: Read(handle, buffer, length, offset, &error), Close(handle, &error),
// Free(&handle, &error), ErrorFree(&error). The image owns the handles from its construction.
template <typename Handle, typename Error, auto Read, auto Close, auto Free, auto ErrorFree>
class LibraryImage final : public GuardedImage {
 public:
  LibraryImage(ImageFormat format, Handle* handle) : LibraryImage(format, std::vector<Handle*>{handle}) {}
  LibraryImage(ImageFormat format, std::vector<Handle*> handles)
      : GuardedImage(format, 0, handles.size()), handles_(std::move(handles)) {}
  ~LibraryImage() override {
    for (Handle*& h : handles_) {
      Close(h, nullptr);
      Free(&h, nullptr);
    }
  }  // companion goes after the handles
  LibraryImage(const LibraryImage&) = delete;
  LibraryImage& operator=(const LibraryImage&) = delete;

  // What the handles read through and must outlive them.
  std::shared_ptr<void> companion;

 protected:
  std::int64_t ReadLocked(std::size_t lane, void* buffer, std::size_t length, std::uint64_t offset,
                          int* /*error*/) override {
    Error* error = nullptr;
    const auto n = Read(handles_[lane], buffer, length, static_cast<off64_t>(offset), &error);
    if (error) ErrorFree(&error);
    return n;
  }

 private:
  std::vector<Handle*> handles_;
};

// The message of a libyal-style error, and the error freed; "unknown error" when it has none.
template <typename Error>
std::string TakeLibraryError(Error*& error, int (*print)(Error*, char*, std::size_t), void (*release)(Error**)) {
  std::string text;
  if (error) {
    char buffer[1024] = {};
    if (print(error, buffer, sizeof buffer) > 0) text = buffer;
    release(&error);
    error = nullptr;
  }
  // The libraries end lines with a full stop and a newline; one line reads better after a colon.
  while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ';';
  return text.empty() ? std::string("unknown error") : text;
}

// The directory part of path ("" when it has none), to find the files an image names
// relative to itself.
std::string DirectoryOf(const std::string& path);

// Reads exactly length bytes at offset of an open file; false when they are not all there.
bool ReadFileBytes(int fd, void* buffer, std::size_t length, std::uint64_t offset);

}  // namespace mendora

#include "device/images/vhdi_image.h"

#include <libvhdi.h>

#include <cstring>
#include <memory>

#include "device/images/guarded_image.h"

namespace mendora {

namespace {

std::string Why(libvhdi_error_t*& error) { return TakeLibraryError(error, libvhdi_error_sprint, libvhdi_error_free); }

using VhdiImage = LibraryImage<libvhdi_file_t, libvhdi_error_t, libvhdi_file_read_buffer_at_offset, libvhdi_file_close,
                               libvhdi_file_free, libvhdi_error_free>;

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
  image->SetSize(size);
  result.source = std::move(image);
  return result;
}

}  // namespace mendora

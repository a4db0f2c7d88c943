#include "device/images/vmdk_image.h"

#include <fcntl.h>
#include <libbfio.h>
#include <libvmdk.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/images/guarded_image.h"

namespace mendora {

namespace {

std::string Why(libvmdk_error_t*& error) { return TakeLibraryError(error, libvmdk_error_sprint, libvmdk_error_free); }

using VmdkImage = LibraryImage<libvmdk_handle_t, libvmdk_error_t, libvmdk_handle_read_buffer_at_offset,
                               libvmdk_handle_close, libvmdk_handle_free, libvmdk_error_free>;

// A disk in one sparse extent file names that file in the descriptor it embeds, by the name it
// had when it was made; the file read is the one opened, whatever it is called now.
std::string ReadExtentFromItself(VmdkImage& image, libvmdk_handle_t* handle, const std::string& path) {
  libbfio_error_t* error = nullptr;
  libbfio_pool_t* pool = nullptr;
  libbfio_handle_t* file = nullptr;
  int entry = 0;
  if (libbfio_pool_initialize(&pool, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES, &error) != 1)
    return "its extent cannot be opened: " + TakeLibraryError(error, libbfio_error_sprint, libbfio_error_free);
  image.companion = std::shared_ptr<void>(pool, [](void* p) {
    auto* files = static_cast<libbfio_pool_t*>(p);
    libbfio_pool_free(&files, nullptr);
  });
  bool owned = false;  // by the pool, once appended
  if (libbfio_file_initialize(&file, &error) == 1 && libbfio_file_set_name(file, path.c_str(), path.size(), &error) == 1)
    owned = libbfio_pool_append_handle(pool, &entry, file, LIBBFIO_OPEN_READ, &error) == 1;
  if (!owned) {
    if (file) libbfio_handle_free(&file, nullptr);
    return "its extent cannot be opened: " + TakeLibraryError(error, libbfio_error_sprint, libbfio_error_free);
  }
  libvmdk_error_t* vmdkError = nullptr;
  if (libvmdk_handle_open_extent_data_files_file_io_pool(handle, pool, &vmdkError) != 1)
    return "its extent cannot be read: " + Why(vmdkError);
  return {};
}

std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t Le64(const unsigned char* p) { return Le32(p) | std::uint64_t{Le32(p + 4)} << 32; }

// Why a sparse extent file ("KDMV") cannot hold its disk, "" when it can: the library opens a
// file cut short and reads its missing grains as zeros, so the grain tables are checked
// against the file's size here. A stream-optimised file keeps its tables' place in a footer
// at its end.
std::string CheckSparseExtent(int fd, std::uint64_t fileSize) {
  constexpr std::uint64_t kSector = 512;
  constexpr std::uint64_t kAtEnd = ~std::uint64_t{0};
  unsigned char header[kSector];
  if (!ReadFileBytes(fd, header, sizeof header, 0)) return "its header cannot be read";
  if (std::memcmp(header, "KDMV", 4) != 0) return {};
  const bool compressed = (Le32(header + 8) & (1u << 16)) != 0;
  if (Le64(header + 56) == kAtEnd) {
    if (fileSize < 3 * kSector || !ReadFileBytes(fd, header, sizeof header, fileSize - 2 * kSector) ||
        std::memcmp(header, "KDMV", 4) != 0)
      return "the file is truncated: the footer at its end is missing";
  }
  const std::uint64_t capacity = Le64(header + 12);
  const std::uint64_t grain = Le64(header + 20);
  const std::uint64_t perTable = Le32(header + 44);
  const std::uint64_t directory = Le64(header + 56);
  if (grain == 0 || perTable == 0 || perTable > fileSize / 4 || capacity / grain > fileSize)
    return "its header is damaged";
  const std::uint64_t tables = ((capacity + grain - 1) / grain + perTable - 1) / perTable;
  if (directory > fileSize / kSector || tables * 4 > fileSize - directory * kSector)
    return "the file is truncated: its grain directory lies past its end";
  std::vector<unsigned char> gd(tables * 4);
  std::vector<unsigned char> gt(perTable * 4);
  if (!ReadFileBytes(fd, gd.data(), gd.size(), directory * kSector)) return "its grain directory cannot be read";
  // A compressed grain is a marker and its data; only the marker's place is checked.
  const std::uint64_t grainBytes = compressed ? 12 : grain * kSector;
  for (std::uint64_t t = 0; t < tables; ++t) {
    const std::uint64_t table = Le32(gd.data() + 4 * t);
    if (table == 0) continue;
    if (table > fileSize / kSector || gt.size() > fileSize - table * kSector ||
        !ReadFileBytes(fd, gt.data(), gt.size(), table * kSector))
      return "the file is truncated: grain table " + std::to_string(t) + " lies past its end";
    for (std::uint64_t g = 0; g < perTable; ++g) {
      const std::uint64_t at = Le32(gt.data() + 4 * g);
      if (at > 1 && (at > fileSize / kSector || grainBytes > fileSize - at * kSector))
        return "the file is truncated at byte " + std::to_string(fileSize) + ": the grain at byte " +
               std::to_string(at * kSector) + " lies past its end";
    }
  }
  return {};
}

}  // namespace

bool LooksLikeVmdk(int fd, std::uint64_t fileSize) {
  static constexpr char kDescriptor[] = "# Disk DescriptorFile";
  char head[sizeof kDescriptor - 1];
  if (fileSize < 4 || !ReadFileBytes(fd, head, fileSize < sizeof head ? 4 : sizeof head, 0)) return false;
  if (std::memcmp(head, "KDMV", 4) == 0 || std::memcmp(head, "COWD", 4) == 0) return true;
  return fileSize >= sizeof head && std::memcmp(head, kDescriptor, sizeof head) == 0;
}

ImageOpenResult OpenVmdkImage(const std::string& path) {
  ImageOpenResult result;
  libvmdk_error_t* error = nullptr;
  libvmdk_handle_t* handle = nullptr;
  if (libvmdk_handle_initialize(&handle, &error) != 1) {
    result.error = "cannot read VMDK images: " + Why(error);
    return result;
  }
  if (libvmdk_handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, &error) != 1) {
    result.error = "damaged VMDK image: " + Why(error);
    libvmdk_handle_free(&handle, nullptr);
    return result;
  }
  auto image = std::make_unique<VmdkImage>(ImageFormat::Vmdk, handle);  // closes the handle when the open fails
  int extents = 0;
  libvmdk_handle_get_number_of_extents(handle, &extents, &error);
  if (error) libvmdk_error_free(&error);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char head[4] = {};
  const bool sparseFile = fd >= 0 && ReadFileBytes(fd, head, sizeof head, 0) &&
                          (std::memcmp(head, "KDMV", 4) == 0 || std::memcmp(head, "COWD", 4) == 0);
  const std::string damage = sparseFile ? CheckSparseExtent(fd, static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END))) : "";
  if (fd >= 0) ::close(fd);
  if (!damage.empty()) {
    result.error = "damaged VMDK image: " + damage;
    return result;
  }
  if (sparseFile && extents == 1) {
    const std::string why = ReadExtentFromItself(*image, handle, path);
    if (!why.empty()) {
      result.error = "damaged or incomplete VMDK image: " + why;
      return result;
    }
  } else {
    const std::string directory = DirectoryOf(path);
    if (!directory.empty() &&
        libvmdk_handle_set_extent_data_files_path(handle, directory.c_str(), directory.size(), &error) != 1) {
      result.error = "cannot find the VMDK image's extent files: " + Why(error);
      return result;
    }
    if (libvmdk_handle_open_extent_data_files(handle, &error) != 1) {
      result.error = "damaged or incomplete VMDK image: its extent files cannot be read: " + Why(error);
      return result;
    }
  }
  std::uint32_t parent = 0;
  const int hasParent = libvmdk_handle_get_parent_content_identifier(handle, &parent, &error);
  if (error) libvmdk_error_free(&error);
  if (hasParent == 1 && parent != 0xffffffffu) {
    result.error = "the VMDK image holds only the changes to a parent disk, which this program does not read";
    return result;
  }
  size64_t size = 0;
  if (libvmdk_handle_get_media_size(handle, &size, &error) != 1) {
    result.error = "damaged VMDK image: its size cannot be read: " + Why(error);
    return result;
  }
  image->SetSize(size);
  result.source = std::move(image);
  return result;
}

}  // namespace mendora

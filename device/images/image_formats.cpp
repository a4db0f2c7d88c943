#include "device/images/image_formats.h"

#include <sys/stat.h>

#include <iterator>

#include "device/images/ewf_image.h"
#include "device/images/qcow_image.h"
#include "device/images/sparse_bundle_image.h"
#include "device/images/split_image.h"
#include "device/images/udif_image.h"
#include "device/images/vhdi_image.h"
#include "device/images/vmdk_image.h"

namespace mendora {

namespace {

// What a recogniser looks at: the file open read-only, its size and the path it was opened by.
struct ImageProbe {
  int fd = -1;
  std::uint64_t size = 0;
  const std::string& path;
};

struct ImageRecogniser {
  ImageFormat format;
  bool (*looksLike)(const ImageProbe& probe);
  ImageOpenResult (*open)(const std::string& path);
  bool folder = false;  // the image is a folder of files, not one file
};

// Tried in order; the split image comes last, because only its name tells it apart from a raw
// image, while the others are told by their content.
constexpr ImageRecogniser kRecognisers[] = {
    {ImageFormat::Ewf, [](const ImageProbe& p) { return LooksLikeEwf(p.fd, p.size); }, OpenEwfImage},
    {ImageFormat::Vmdk, [](const ImageProbe& p) { return LooksLikeVmdk(p.fd, p.size); }, OpenVmdkImage},
    {ImageFormat::Vhdx, [](const ImageProbe& p) { return LooksLikeVhdx(p.fd, p.size); }, OpenVhdiImage},
    {ImageFormat::Vhd, [](const ImageProbe& p) { return LooksLikeVhd(p.fd, p.size); }, OpenVhdiImage},
    {ImageFormat::Qcow2, [](const ImageProbe& p) { return LooksLikeQcow(p.fd, p.size); }, OpenQcowImage},
    {ImageFormat::Udif, [](const ImageProbe& p) { return LooksLikeUdif(p.fd, p.size); }, OpenUdifImage},
    {ImageFormat::Split, [](const ImageProbe& p) { return LooksLikeSplitFirstPiece(p.path); }, OpenSplitImage},
    {ImageFormat::SparseBundle, [](const ImageProbe& p) { return LooksLikeSparseBundle(p.path); },
     OpenSparseBundleImage, true},
};

}  // namespace

ImageFormat RecogniseImage(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ImageFormat::Raw;
  const bool folder = S_ISDIR(st.st_mode);
  if (!folder && !S_ISREG(st.st_mode)) return ImageFormat::Raw;  // devices are read as they are
  const ImageProbe probe{fd, folder ? 0 : static_cast<std::uint64_t>(st.st_size), path};
  for (const ImageRecogniser& r : kRecognisers)
    if (r.folder == folder && r.looksLike(probe)) return r.format;
  return ImageFormat::Raw;
}

ImageOpenResult OpenImage(ImageFormat format, const std::string& path) {
  for (const ImageRecogniser& r : kRecognisers)
    if (r.format == format) return r.open(path);
  ImageOpenResult result;
  result.error = "no reader for the image format " + std::string(ImageFormatName(format));
  return result;
}

}  // namespace mendora

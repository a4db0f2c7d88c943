// The program's own images, drawn in code: the 16x16 images of the trees (bitmap 135, indexed
// as the kImage* constants of resource_ids.h say) and the 48-pixel toolbar buttons. Each icon
// holds pixmaps at several sizes with a transparent background. Needs a QGuiApplication.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <vector>

namespace mendora::lang {

inline constexpr int kTreeImageSize = 16;
inline constexpr int kToolbarImageSize = 48;

// The tree image of index (0 to kTreeImageCount - 1); a null icon for any other index.
QIcon TreeImage(int index);
// All tree images in index order, for CMendoraCtrlCtrl::SetImageList.
std::vector<QIcon> TreeImages();
// The toolbar image of a command of kToolbarButtons; a null icon for any other command.
QIcon ToolbarIcon(std::uint32_t command);

// The same pictures as images of size x size pixels (ARGB, transparent background); null
// images for an unknown index or command. They need no QGuiApplication.
QImage TreeImageAt(int index, int size);
QImage ToolbarImageAt(std::uint32_t command, int size);

// A 16x16 cell of the scan map by its bitmap id (res::kBitmapScanMapCells); a null image for
// another id. Opaque: a framed square in the colour of the cell's state.
QImage ScanMapCellImage(std::uint32_t bitmap);
// The scan map's five cell images in image-list order.
std::vector<QPixmap> ScanMapImages();

}  // namespace mendora::lang

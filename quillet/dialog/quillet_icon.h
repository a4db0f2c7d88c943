// The program icon, drawn in code: in the windows at 16 and 32 pixels, and at any size for the
// icon theme of the desktop.
#pragma once

#include <QIcon>
#include <QImage>

namespace mendora {

QIcon QuilletIcon();
// The icon as a size x size image with a transparent background; needs no QGuiApplication.
QImage QuilletIconImage(int size);

}  // namespace mendora

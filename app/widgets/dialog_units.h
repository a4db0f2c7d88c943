// Dialog layouts given in dialog units, placed in pixels: a horizontal unit is a quarter of
// the dialog font's average character width, a vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace mendora::widgets {

// The font dialog layouts are measured with: DejaVu Sans, 8 points.
QFont DialogFont();

struct DialogBaseUnits {
  int x = 0;  // average width of "A".."Z" and "a".."z", in pixels, rounded
  int y = 0;  // line height, in pixels
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// Each of x, y, width and height scaled by the base units, rounded to the nearest pixel.
QRect DialogUnitsToPixels(const QRect& units, const DialogBaseUnits& base);
QSize DialogUnitsToPixels(const QSize& units, const DialogBaseUnits& base);

}  // namespace mendora::widgets

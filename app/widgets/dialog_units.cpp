#include "app/widgets/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace mendora::widgets {

namespace {

// a × b / c rounded to the nearest integer, halves away from zero.
int ScaleRounded(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(8);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(alphabet / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const QRect& units, const DialogBaseUnits& base) {
  return {ScaleRounded(units.x(), base.x, 4), ScaleRounded(units.y(), base.y, 8),
          ScaleRounded(units.width(), base.x, 4), ScaleRounded(units.height(), base.y, 8)};
}

QSize DialogUnitsToPixels(const QSize& units, const DialogBaseUnits& base) {
  return {ScaleRounded(units.width(), base.x, 4), ScaleRounded(units.height(), base.y, 8)};
}

}  // namespace mendora::widgets

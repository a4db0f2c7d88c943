#include "quillet/dialog/quillet_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace mendora {

// A page with a folded corner and a coloured band across it.
QImage QuilletIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const qreal fold = s * 0.28;
  QPainterPath page;
  page.moveTo(s * 0.18, s * 0.06);
  page.lineTo(s * 0.82 - fold, s * 0.06);
  page.lineTo(s * 0.82, s * 0.06 + fold);
  page.lineTo(s * 0.82, s * 0.94);
  page.lineTo(s * 0.18, s * 0.94);
  page.closeSubpath();
  painter.setPen(QPen(QColor(60, 60, 60), s / 16.0));
  painter.setBrush(Qt::white);
  painter.drawPath(page);
  painter.fillRect(QRectF(s * 0.18, s * 0.52, s * 0.64, s * 0.22), QColor(30, 110, 200));
  painter.setBrush(QColor(200, 200, 200));
  painter.drawPolygon(QPolygonF({QPointF(s * 0.82 - fold, s * 0.06),
                                 QPointF(s * 0.82 - fold, s * 0.06 + fold),
                                 QPointF(s * 0.82, s * 0.06 + fold)}));
  painter.end();
  return image;
}

QIcon QuilletIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(QuilletIconImage(16)));
  icon.addPixmap(QPixmap::fromImage(QuilletIconImage(32)));
  return icon;
}

}  // namespace mendora

// The volume windows' test medium: a copy of the HFS Plus fixture with one file deleted.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "device/image_file.h"

namespace mendora::app {

inline quint32 Be32(const QByteArray& b, qsizetype at) {
  return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) |
         (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}
inline quint16 Be16(const QByteArray& b, qsizetype at) {
  return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

// hfsplus.iso with its last file deleted the way a B-tree drops the last records of a leaf:
// the record count of the catalog's first leaf ends before the last file record (and the
// thread records after it), whose bytes stay in the node's free space. Empty on failure.
inline QString DeletedCopy(const QString& fixture, const QString& dir) {
  QFile in(fixture);
  if (!in.open(QIODevice::ReadOnly)) return {};
  QByteArray image = in.readAll();
  DeviceList media;
  if (!OpenImageFile(fixture.toStdString(), media) || media.front().partitions.empty()) return {};
  const qsizetype partition = media.front().partitions.front().start;
  const qsizetype header = partition + 1024;
  const quint32 blockSize = Be32(image, header + 40);
  const qsizetype catalog = partition + qsizetype(Be32(image, header + 0x110 + 16)) * blockSize;
  const quint16 nodeSize = Be16(image, catalog + 32);
  const qsizetype leaf = catalog + qsizetype(Be32(image, catalog + 24)) * nodeSize;
  const quint16 count = Be16(image, leaf + 10);
  int lastFile = -1;
  for (int i = 0; i < count; ++i) {
    const quint16 offset = Be16(image, leaf + nodeSize - 2 * (i + 1));
    if (Be16(image, leaf + offset + 2 + Be16(image, leaf + offset)) == 2) lastFile = i;
  }
  if (lastFile < 0) return {};
  image[leaf + 10] = char(lastFile >> 8);
  image[leaf + 11] = char(lastFile & 0xFF);
  const QString path = dir + QStringLiteral("/deleted.iso");
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size()) return {};
  return path;
}

}  // namespace mendora::app

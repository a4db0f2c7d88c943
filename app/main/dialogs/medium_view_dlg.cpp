/*
 * Asks for a sector number, turns it into a byte offset and reads the view from there. The dialog
 * does no reading itself: after OK the caller takes Offset() and passes it to ReadMediumView().
 * Text that makes no usable offset is not refused but falls back to a start position.
 */
#include "app/main/dialogs/medium_view_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "device/sector_reader.h"

namespace mendora::app {

CMediumViewDlg::CMediumViewDlg(const QString& what, QWidget* parent) : QDialog(parent) {
  const DialogTexts texts(res::kDlgMediumView);
  setWindowTitle(texts.Title("Medium view") + QStringLiteral(" - ") + what);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(texts.Label(res::kCtlMediumSectorLabel, "Sector"), this));
  sector_ = NamedControl(new QLineEdit(QStringLiteral("0"), this), res::kCtlMediumSector);
  row->addWidget(sector_, 1);
  layout->addLayout(row);
  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlMediumGo, res::kCtlCancel, "Go");
  connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Text that is no decimal number, or one too large for 64 bits, gives 0. A negative number is
// returned as it is; Offset() deals with it.
std::int64_t CMediumViewDlg::sector() const {
  bool ok = false;
  const qlonglong value = sector_->text().trimmed().toLongLong(&ok, 10);
  return ok ? value : 0;
}

// The product is formed in 128 bits, since a large sector times 512 would overflow 64. With a
// partition at 1048576, sector 3 gives 1050112, while sector -2049 would give -512 and so falls
// back to 1048576.
std::uint64_t CMediumViewDlg::Offset(const PartitionEntry* partition) const {
  const std::int64_t base = partition != nullptr ? std::max<std::int64_t>(partition->start, 0) : 0;
  // An offset before the medium's start, or beyond what a byte offset can hold, shows the
  // start of the partition (or of the medium) instead.
  const __int128 offset = static_cast<__int128>(base) + static_cast<__int128>(sector()) * kViewSectorSize;
  if (offset < 0 || offset > std::numeric_limits<std::int64_t>::max()) return static_cast<std::uint64_t>(base);
  return static_cast<std::uint64_t>(offset);
}

std::optional<std::vector<std::uint8_t>> ReadMediumView(DiskDevice& device, std::uint64_t offset,
                                                        Reporter* messages) {
  SectorReader reader;
  reader.device = &device;
  if (!reader.Open()) {
    SendOpenError(messages, "error", device.displayName, kLogError);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(CMediumViewDlg::kViewBytes);
  const FillResult read = reader.Fill(bytes.data(), CMediumViewDlg::kViewBytes, offset);
  reader.Close();
  // The part past the end is not an error: it is shown as zeros.
  const std::uint64_t end = offset + CMediumViewDlg::kViewBytes;
  // Errors are reported up to the medium's end: on a medium of 3 MiB a view at 2 MiB ends at 4
  // MiB, and only the first of its two MiB counts. A size of 0 sets no limit.
  const std::uint64_t readable = device.sizeBytes != 0 ? std::min(end, device.sizeBytes) : end;
  if (readable > offset) ReportUnread(read, offset, readable, messages, device.displayName);
  return bytes;
}

}  // namespace mendora::app

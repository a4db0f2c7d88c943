#include "app/main/dialogs/device_view_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "device/sector_reader.h"

namespace mendora::app {

namespace {

constexpr int kPanelWidth = 160;
constexpr int kMargin = 10;  // around the panel's controls

}  // namespace

// One read of the worker, handed to the GUI thread.
struct CDeviceViewDlg::Read {
  std::uint64_t offset = 0;
  bool opened = false;
  std::vector<std::uint8_t> bytes;
  FillResult fill;
};

CDeviceViewDlg::CDeviceViewDlg(Runner runner, Reporter* messages, QWidget* parent)
    : QDialog(parent),
      runner_(std::move(runner)),
      messages_(messages),
      buffer_(kViewBytes),
      alive_(std::make_shared<CDeviceViewDlg*>(this)) {
  const DialogTexts texts(res::kDlgMediumView);
  setWindowTitle(texts.Title("Medium view"));
  panel_ = NamedControl(new QWidget(this), res::kCtlMediumPanel);
  panel_->setGeometry(0, 0, kPanelWidth, 100);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->addWidget(new QLabel(texts.Label(res::kCtlMediumSectorLabel, "Sector"), panel_));
  sector_ = NamedControl(new QLineEdit(panel_), res::kCtlMediumSector);
  column->addWidget(sector_);
  // The default button: Enter in the sector edit goes too.
  auto* go = NamedControl(new QPushButton(texts.Label(res::kCtlMediumGo, "Go"), panel_), res::kCtlMediumGo);
  go->setDefault(true);
  connect(go, &QPushButton::clicked, this, &CDeviceViewDlg::Go);
  column->addWidget(go);
  column->addStretch(1);
  hex_ = NamedControl(new widgets::CHexEdit(this), res::kCtlMediumHex);
  resize(kPanelWidth + 23 + hex_->RowWidth(kBytesPerRow) + 3 * hex_->charWidth(),
         32 * hex_->lineHeight() + 20);
}

CDeviceViewDlg::~CDeviceViewDlg() { *alive_ = nullptr; }

std::int64_t CDeviceViewDlg::sector() const {
  bool ok = false;
  const qlonglong value = sector_->text().trimmed().toLongLong(&ok, 10);
  return ok ? value : 0;
}

std::uint64_t CDeviceViewDlg::GoOffset() const {
  const std::int64_t base = partition != nullptr ? std::max<std::int64_t>(partition->start, 0) : 0;
  // An offset before the medium's start, or beyond what a byte offset can hold, shows the
  // start of the partition (or of the medium) instead.
  const __int128 offset = static_cast<__int128>(base) + static_cast<__int128>(sector()) * kViewSectorSize;
  if (offset < 0 || offset > std::numeric_limits<std::int64_t>::max()) return static_cast<std::uint64_t>(base);
  return static_cast<std::uint64_t>(offset);
}

void CDeviceViewDlg::Go() { Load(GoOffset()); }

void CDeviceViewDlg::Load(std::uint64_t offset) {
  if (device == nullptr || loading_ || !runner_) return;
  DiskDevice* medium = device;
  Reporter* messages = messages_;
  std::shared_ptr<CDeviceViewDlg*> alive = alive_;
  // Go is not disabled meanwhile (the focus would leave it for the hex control): a load
  // asked for during another one is dropped.
  loading_ = true;
  const bool started = runner_([medium, messages, offset, alive] {
    auto read = std::make_shared<Read>();
    read->offset = offset;
    SectorReader reader;
    reader.device = medium;
    if (reader.Open()) {
      read->opened = true;
      read->bytes.resize(kViewBytes);
      read->fill = reader.Fill(read->bytes.data(), kViewBytes, offset);
      reader.Close();
      // The part past the medium's end is no error: it keeps the bytes shown before.
      const std::uint64_t end = offset + kViewBytes;
      const std::uint64_t readable = medium->sizeBytes != 0 ? std::min(end, medium->sizeBytes) : end;
      if (readable > offset) ReportUnread(read->fill, offset, readable, messages, medium->displayName);
    } else {
      SendOpenError(messages, "error", medium->displayName, kLogError);
    }
    QMetaObject::invokeMethod(
        qApp,
        [alive, read] {
          if (*alive != nullptr) (*alive)->Show(*read);
        },
        Qt::QueuedConnection);
  });
  if (!started) loading_ = false;
}

void CDeviceViewDlg::Show(const Read& read) {
  loading_ = false;
  if (read.opened) {
    // Only the bytes read replace what was shown; unread stretches keep the older bytes.
    std::uint64_t at = read.offset;
    const std::uint64_t end = read.offset + kViewBytes;
    auto copy = [&](std::uint64_t from, std::uint64_t to) {
      if (to > from)
        std::copy(read.bytes.begin() + static_cast<std::ptrdiff_t>(from - read.offset),
                  read.bytes.begin() + static_cast<std::ptrdiff_t>(to - read.offset),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(from - read.offset));
    };
    for (const ByteRun& gap : read.fill.unread) {
      copy(at, std::clamp(gap.begin, at, end));
      at = std::max(at, std::min(gap.end, end));
    }
    copy(at, end);
    shownOffset_ = read.offset;
    source_ = widgets::MemoryHexSource(buffer_.data(), kViewBytes);
    hex_->Load(&source_, kBytesPerRow);
    hex_->viewport()->repaint();
  }
  emit loadEnded();
}

void CDeviceViewDlg::Initialise() {
  panelWidth_ = panel_->contentsRect().width();
  sector_->setText(QStringLiteral("0"));
  PlaceHexControl();
  Load(partition != nullptr ? static_cast<std::uint64_t>(std::max<std::int64_t>(partition->start, 0)) : 0);
}

void CDeviceViewDlg::PlaceHexControl() {
  const QRect client = contentsRect();
  hex_->setGeometry(panelWidth_ + 20, 10, std::max(0, client.width() - panelWidth_ - 23),
                    std::max(0, client.height() - 20));
}

void CDeviceViewDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (initialised_) return;
  initialised_ = true;
  Initialise();
}

void CDeviceViewDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (initialised_) PlaceHexControl();
  const QRect client = contentsRect();
  panel_->setGeometry(0, 0, kPanelWidth, client.height());
}

}  // namespace mendora::app

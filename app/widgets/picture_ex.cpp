#include "app/widgets/picture_ex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <optional>

#include "app/language/data_files.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"

namespace mendora::widgets {

namespace {

// The logical screen descriptor ends at 13; the global colour table follows it.
constexpr std::size_t kGifHeaderSize = 13;
constexpr std::size_t kImageDescriptorSize = 10;
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kPlainTextLabel = 0x01;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kCommentLabel = 0xFE;
constexpr std::uint8_t kApplicationLabel = 0xFF;

std::uint8_t Byte(const QByteArray& data, std::size_t at) { return static_cast<std::uint8_t>(data[static_cast<qsizetype>(at)]); }

int Word(const QByteArray& data, std::size_t at) { return Byte(data, at) | Byte(data, at + 1) << 8; }

bool IsGifData(const QByteArray& data) {
  return data.size() >= static_cast<qsizetype>(kGifHeaderSize) &&
         (data.startsWith("GIF87a") || data.startsWith("GIF89a"));
}

// Bytes of a colour table whose flag and size are in the packed byte of a descriptor.
std::size_t ColourTableSize(std::uint8_t packed) {
  return (packed & 0x80) != 0 ? 3u * (2u << (packed & 7)) : 0u;
}

std::size_t GlobalColourTableSize(const QByteArray& gif) { return ColourTableSize(Byte(gif, 10)); }

// The end of a chain of sub-blocks starting at at (just past its terminator of length 0);
// nothing when the data ends first.
std::optional<std::size_t> SubBlocksEnd(const QByteArray& data, std::size_t at) {
  const auto size = static_cast<std::size_t>(data.size());
  while (at < size) {
    const std::size_t length = Byte(data, at);
    ++at;
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

QImage DecodeGif(const QByteArray& gif) {
  QImage image;
  image.loadFromData(gif, "GIF");
  return image;
}

}  // namespace

std::vector<GifGraphicBlock> GifGraphicBlocks(const QByteArray& gif) {
  std::vector<GifGraphicBlock> blocks;
  if (!IsGifData(gif)) return blocks;
  const auto size = static_cast<std::size_t>(gif.size());
  std::size_t at = kGifHeaderSize + GlobalColourTableSize(gif);
  std::size_t control = 0;  // a graphic control extension waiting for its image
  while (at < size) {
    const std::uint8_t introducer = Byte(gif, at);
    if (introducer == kTrailer) break;
    if (introducer == kExtensionIntroducer) {
      if (at + 1 >= size) break;
      const std::uint8_t label = Byte(gif, at + 1);
      if (label != kPlainTextLabel && label != kGraphicControlLabel && label != kCommentLabel &&
          label != kApplicationLabel)
        break;
      const std::optional<std::size_t> end = SubBlocksEnd(gif, at + 2);
      if (!end) break;
      // A graphic control extension of at least its 4 bytes of fields belongs to the next image.
      if (label == kGraphicControlLabel && at + 8 <= *end) control = at;
      at = *end;
      continue;
    }
    if (introducer != kImageSeparator) break;
    if (at + kImageDescriptorSize + 1 > size) break;
    // The descriptor, the local colour table, the minimum code size, then the data sub-blocks.
    const std::size_t data = at + kImageDescriptorSize + ColourTableSize(Byte(gif, at + 9)) + 1;
    const std::optional<std::size_t> end = SubBlocksEnd(gif, data);
    if (!end) break;
    GifGraphicBlock block;
    block.offset = control != 0 ? control : at;
    block.length = *end - block.offset;
    block.control = control;
    block.descriptor = at;
    blocks.push_back(block);
    control = 0;
    at = *end;
  }
  return blocks;
}

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Frames follow each other on this (the GUI) thread: each one shown, then the wait for its
  // delay on a timer, then its disposal and the next.
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &CPictureEx::NextFrame);
}

CPictureEx::~CPictureEx() { Stop(); }

bool CPictureEx::LoadFromResource() {
  // Beside the running pack, or where the program's data files are.
  const QString name = QString::fromLatin1(res::kGifBusyFile);
  const QString dir = lang::LanguagePack::Current().directory();
  QFile file(dir.isEmpty() ? lang::DataFilePath(QCoreApplication::applicationDirPath(), name)
                           : QDir(dir).filePath(name));
  if (!file.open(QIODevice::ReadOnly)) {
    Release();
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) {
    Release();
    return false;
  }
  return Load(bytes);
}

bool CPictureEx::Load(const QByteArray& bytes) {
  Release();
  if (!IsGifData(bytes)) {
    if (!single_.loadFromData(bytes)) return false;
    size_ = single_.size();
    Prepare();
    return true;
  }
  isGif_ = true;
  size_ = QSize(Word(bytes, 6), Word(bytes, 8));
  if (!LoadGifFrames(bytes)) {
    Release();
    return false;
  }
  Prepare();
  return true;
}

bool CPictureEx::LoadGifFrames(const QByteArray& bytes) {
  const std::vector<GifGraphicBlock> blocks = GifGraphicBlocks(bytes);
  if (blocks.size() <= 1) {
    single_ = DecodeGif(bytes);
    return !single_.isNull();
  }
  // Each block becomes a GIF of its own: the header and global colour table, the block, the
  // trailer.
  const auto prefix = static_cast<qsizetype>(kGifHeaderSize + GlobalColourTableSize(bytes));
  for (const GifGraphicBlock& block : blocks) {
    QByteArray one = bytes.left(prefix);
    one.append(bytes.mid(static_cast<qsizetype>(block.offset), static_cast<qsizetype>(block.length)));
    one.append(static_cast<char>(kTrailer));
    const QImage decoded = DecodeGif(one);
    if (decoded.isNull()) continue;
    Frame frame;
    if (block.control != 0) {
      frame.delay = Word(bytes, block.control + 4);
      frame.disposal = (Byte(bytes, block.control + 3) >> 2) & 7;
    }
    frame.left = Word(bytes, block.descriptor + 1);
    frame.top = Word(bytes, block.descriptor + 3);
    frame.width = Word(bytes, block.descriptor + 5);
    frame.height = Word(bytes, block.descriptor + 7);
    // The decoder places the frame on the whole logical screen; only its rectangle is kept.
    frame.picture = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .copy(frame.left, frame.top, frame.width, frame.height);
    frames_.push_back(std::move(frame));
  }
  return !frames_.empty();
}

void CPictureEx::Prepare() {
  setFixedSize(size_);
  canvas_ = QImage(size_, QImage::Format_ARGB32_Premultiplied);
  canvas_.fill(palette().color(QPalette::Window));
  background_ = palette().color(QPalette::Button);
  prepared_ = true;
}

void CPictureEx::Release() {
  Stop();
  isGif_ = false;
  prepared_ = false;
  size_ = QSize();
  frames_.clear();
  current_ = 0;
  single_ = QImage();
  canvas_ = QImage();
  saved_ = QImage();
}

bool CPictureEx::Draw() {
  if (!prepared_) return false;
  if (frames_.size() > 1) {
    if (running_) return true;
    running_ = true;
    Dispose(frames_[static_cast<std::size_t>(current_)]);
    ShowCurrentFrame();
    return true;
  }
  QPainter painter(&canvas_);
  if (frames_.empty()) {
    painter.drawImage(QRect(QPoint(0, 0), size_), single_);
  } else {  // of several blocks only one could be decoded
    const Frame& frame = frames_.front();
    painter.drawImage(QRect(frame.left, frame.top, frame.width, frame.height), frame.picture);
  }
  painter.end();
  update();
  return true;
}

void CPictureEx::Stop() {
  running_ = false;
  timer_->stop();
}

void CPictureEx::ShowCurrentFrame() {
  const Frame& frame = frames_[static_cast<std::size_t>(current_)];
  const QRect area(frame.left, frame.top, frame.width, frame.height);
  if (frame.disposal == 3) saved_ = canvas_.copy(area);
  QPainter painter(&canvas_);
  painter.drawImage(area, frame.picture);
  painter.end();
  update();
  timer_->start(FrameMilliseconds(frame.delay));
  emit FrameShown(current_);
}

void CPictureEx::NextFrame() {
  if (!running_) return;
  Dispose(frames_[static_cast<std::size_t>(current_)]);
  if (++current_ == static_cast<int>(frames_.size())) {
    current_ = 0;
    canvas_.fill(background_);
  }
  ShowCurrentFrame();
}

void CPictureEx::Dispose(const Frame& frame) {
  const QRect area(frame.left, frame.top, frame.width, frame.height);
  if (frame.disposal == 2) {
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, background_);
  } else if (frame.disposal == 3 && !saved_.isNull()) {
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), saved_);
    saved_ = QImage();
  }
}

void CPictureEx::paintEvent(QPaintEvent*) {
  if (canvas_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, canvas_);
}

}  // namespace mendora::widgets

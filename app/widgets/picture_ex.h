// A picture control that plays an animated GIF or shows a still picture. A GIF's frames are
// split out of its block structure and decoded once at load time; playing only renders them
// into an off-screen canvas, which painting copies to the window.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <vector>

class QTimer;

namespace mendora::widgets {

// One graphic block of a GIF: an optional graphic control extension and an image descriptor
// with its local colour table and data, as offsets into the file.
struct GifGraphicBlock {
  std::size_t offset = 0;  // of the graphic control extension, else of the image descriptor
  std::size_t length = 0;  // up to the end of the image data
  std::size_t control = 0;     // offset of the graphic control extension; 0 when it has none
  std::size_t descriptor = 0;  // offset of the image descriptor (its 0x2C)
};

// The graphic blocks of a GIF, walking from the first block after the header and global colour
// table. Other extensions are skipped; the walk ends at the trailer, at an unknown byte or at
// the end of the data (a block cut off there is not counted). Empty for data that is not a GIF.
std::vector<GifGraphicBlock> GifGraphicBlocks(const QByteArray& gif);

class CPictureEx : public QWidget {
  Q_OBJECT
 public:
  struct Frame {
    QImage picture;  // the frame's rectangle only
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int delay = 0;     // hundredths of a second, as the file gives it
    int disposal = 0;  // 0 to 7: 2 clears to the background, 3 restores what was under it
  };

  // How long a frame with this delay is shown: delays of 0 to 4 are shown for 100 ms.
  static int FrameMilliseconds(int delay) { return delay > 4 ? delay * 10 : 100; }

  explicit CPictureEx(QWidget* parent = nullptr);
  ~CPictureEx() override;

  // The busy animation (image 351) beside the running language pack; false when it is missing,
  // empty or cannot be loaded.
  bool LoadFromResource();
  // Loads a GIF (its frames) or any other picture Qt reads; true when a picture is ready.
  bool Load(const QByteArray& bytes);
  // Starts showing the loaded picture: a GIF of several frames plays, anything else is drawn
  // once. False when nothing is loaded.
  bool Draw();
  // Ends the animation; the canvas keeps the frame last drawn.
  void Stop();

  bool IsGif() const { return isGif_; }
  bool IsPrepared() const { return prepared_; }
  bool IsPlaying() const { return running_; }
  QSize PictureSize() const { return size_; }
  const std::vector<Frame>& Frames() const { return frames_; }
  int CurrentFrame() const { return current_; }
  // What the window shows.
  const QImage& Canvas() const { return canvas_; }
  QColor BackgroundColor() const { return background_; }

  QSize sizeHint() const override { return size_; }

 signals:
  // A frame of a playing GIF was rendered into the canvas.
  void FrameShown(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Release();
  bool LoadGifFrames(const QByteArray& bytes);
  void Prepare();
  void ShowCurrentFrame();
  void NextFrame();
  void Dispose(const Frame& frame);

  bool isGif_ = false;
  bool prepared_ = false;
  bool running_ = false;
  QSize size_;
  QColor background_;
  std::vector<Frame> frames_;
  int current_ = 0;
  QImage single_;
  QImage canvas_;
  QImage saved_;  // the canvas under a frame of disposal 3 while it shows
  QTimer* timer_ = nullptr;
};

}  // namespace mendora::widgets

// Decoding a 20-megapixel JPEG for the file preview (goal: under 1 s): the whole file with its
// extension's format and, named in capitals, by its content; and the first 2 MiB, which is all
// the preview is handed of a larger file.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/main/dialogs/file_view_dlg.h"

namespace {

constexpr int kWidth = 5472;  // 5472 x 3648: 20 megapixels
constexpr int kHeight = 3648;
constexpr std::size_t kPreviewBytes = 0x200000;

// A photograph-like picture: gradients, circles and fine stripes, so the JPEG holds detail in
// every block (about 4 MB at quality 90).
const QByteArray& Jpeg() {
  static const QByteArray bytes = [] {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        const int r = (x * 255 / kWidth + ((x * 7 + y * 3) % 23)) & 0xFF;
        const int g = (y * 255 / kHeight + ((x ^ y) & 15)) & 0xFF;
        const int b = static_cast<int>(127 + 120 * std::sin((x + y) * 0.01));
        line[x] = qRgb(r, g, b);
      }
    }
    QPainter painter(&image);
    for (int i = 0; i < 40; ++i) {
      QRadialGradient gradient(QPointF(137.0 * i, 91.0 * i), 200 + 10 * i);
      gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 230));
      gradient.setColorAt(1, Qt::transparent);
      painter.setBrush(gradient);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPointF(137.0 * i, 91.0 * i), 200 + 10 * i, 200 + 10 * i);
    }
    painter.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return out;
  }();
  return bytes;
}

void Decode(benchmark::State& state, std::size_t length, mendora::app::PictureFormat hint) {
  const QByteArray& jpeg = Jpeg();
  length = std::min<std::size_t>(length, static_cast<std::size_t>(jpeg.size()));
  for (auto _ : state) {
    const QImage image =
        mendora::app::DecodePicture(reinterpret_cast<const std::uint8_t*>(jpeg.constData()), length, hint);
    if (image.width() != kWidth || image.height() != kHeight) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["file_bytes"] = static_cast<double>(jpeg.size());
  state.counters["decoded_bytes"] = static_cast<double>(length);
}

void BM_PreviewJpeg20MpWithHint(benchmark::State& state) {
  Decode(state, SIZE_MAX, mendora::app::PictureFormat::kJpg);
}
void BM_PreviewJpeg20MpByContent(benchmark::State& state) {
  Decode(state, SIZE_MAX, mendora::app::PictureFormat::kUnknown);
}
void BM_PreviewJpeg20MpFirst2MiB(benchmark::State& state) {
  Decode(state, kPreviewBytes, mendora::app::PictureFormat::kJpg);
}

BENCHMARK(BM_PreviewJpeg20MpWithHint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewJpeg20MpByContent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewJpeg20MpFirst2MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "qt.gui.imageio.jpeg=false");  // the cut-off file warns on every run
  QGuiApplication app(argc, argv);  // the image readers are plugins
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Repainting the scan map of a finished partition scan, offscreen into an image: a map of the
// medium's size in TiB (one cell per 200 MiB, every cell with a state, alternately found and
// empty, the current one in the middle) at a full-screen size, scrolled to the top, the middle
// and the end. The cost must follow the cells on screen, not the medium's size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>

#include "app/language/images.h"
#include "app/widgets/device_scan_ctrl.h"
#include "scan/deep_scan.h"

namespace {

using mendora::widgets::CDeviceScanCtrl;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void BM_ScanMapRepaint(benchmark::State& state) {
  const std::uint64_t medium = static_cast<std::uint64_t>(state.range(0)) << 40;
  const auto cells = static_cast<std::uint32_t>((medium + mendora::kScanMapCellBytes - 1) /
                                                mendora::kScanMapCellBytes);
  CDeviceScanCtrl map;
  map.SetImageList(mendora::lang::ScanMapImages());
  map.resize(kWidth, kHeight);
  map.Reset(cells);
  for (std::uint32_t cell = 0; cell < cells; ++cell) map.SetCellState(cell, cell % 3 == 0 ? 2 : 0);
  map.SetCurrentCell(cells / 2);
  QScrollBar* bar = map.scrollBar();
  const int positions[] = {0, bar->maximum() / 2, bar->maximum()};
  bar->setValue(positions[state.range(1)]);
  QImage image(map.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    map.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["cells"] = cells;
  const std::uint64_t room = static_cast<std::uint64_t>(map.cellsPerRow()) *
                             ((kHeight + CDeviceScanCtrl::kCellSize - 1) / CDeviceScanCtrl::kCellSize);
  state.counters["cellsShown"] =
      static_cast<double>(std::min<std::uint64_t>(room, cells - map.firstVisibleCell()));
}
// 2 TiB and 256 TiB media; scrolled to the top, the middle, the end.
BENCHMARK(BM_ScanMapRepaint)
    ->ArgsProduct({{2, 256}, {0, 1, 2}})
    ->ArgNames({"TiB", "at"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// One round of the volume window's figures, in its own process as the command line runs:
// opening a volume window from the device tree (analysis, folder tree and the first folder's
// listing, painted), and selecting a folder of many files until its listing is painted.
// Prints "open SECONDS list SECONDS rows N".
// usage: window_bench CATALOG_IMAGE FOLDER_IMAGE FOLDER_NAME [PACK_DIR]
#include <QApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/right_list_ctrl.h"
#include "app/main/startup.h"
#include "device/image_file.h"

namespace {

using mendora::app::CMainFrame;
using mendora::app::CMendoraDocWnd;
using mendora::app::CMendoraLeftTreeCtrl;
using mendora::widgets::CMendoraCtrlItem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Handles events until the window's operation has ended, then paints the window.
void Settle(CMendoraDocWnd& doc) {
  while (doc.tree()->running()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  doc.repaint();
}

// Opens the volume window of the medium's first partition as a double click does.
CMendoraDocWnd* OpenVolume(CMainFrame& frame, int medium) {
  CMendoraLeftTreeCtrl* devices = frame.DeviceWindow()->tree();
  CMendoraCtrlItem* item = devices->GetRootItem();
  for (int i = 0; i < medium && item != nullptr; ++i) item = devices->GetNextSiblingItem(item);
  CMendoraCtrlItem* partition = item != nullptr ? devices->GetChildItem(item) : nullptr;
  if (partition == nullptr) return nullptr;
  devices->SelectItem(partition);
  const std::size_t before = frame.Documents().size();
  devices->OpenVolumeWindow();
  return frame.Documents().size() > before ? frame.Documents().back() : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_bench CATALOG_IMAGE FOLDER_IMAGE FOLDER_NAME [PACK_DIR]\n");
    return 2;
  }
  QString error;
  if (!mendora::app::LoadLanguage(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral(MENDORA_BIN_DIR),
                                  &error)) {
    std::fprintf(stderr, "window_bench: %s\n", qPrintable(error));
    return 1;
  }
  mendora::DeviceList devices;
  for (const char* image : {argv[1], argv[2]}) {
    std::string why;
    if (!mendora::OpenImageFile(image, devices, &why)) {
      std::fprintf(stderr, "window_bench: %s: %s\n", image, why.c_str());
      return 1;
    }
  }
  CMainFrame frame(std::move(devices));
  frame.show();
  QCoreApplication::processEvents();

  const Clock::time_point opening = Clock::now();
  CMendoraDocWnd* catalog = OpenVolume(frame, 0);
  if (catalog == nullptr) return 1;
  Settle(*catalog);
  const double open = Seconds(opening);
  CMendoraLeftTreeCtrl* tree = catalog->tree();
  if (tree->GetChildItem(tree->GetRootItem()) == nullptr) {
    std::fprintf(stderr, "window_bench: the folder tree stayed empty\n");
    return 1;
  }

  CMendoraDocWnd* folders = OpenVolume(frame, 1);
  if (folders == nullptr) return 1;
  Settle(*folders);
  tree = folders->tree();
  CMendoraCtrlItem* folder = nullptr;
  for (CMendoraCtrlItem* top = tree->GetChildItem(tree->GetRootItem()); top != nullptr && folder == nullptr;
       top = tree->GetNextSiblingItem(top))
    for (CMendoraCtrlItem* c = tree->GetChildItem(top); c != nullptr; c = tree->GetNextSiblingItem(c))
      if (tree->GetItemText(c, 0) == QString::fromLocal8Bit(argv[3])) folder = c;
  if (folder == nullptr) {
    std::fprintf(stderr, "window_bench: no folder %s\n", argv[3]);
    return 1;
  }
  const Clock::time_point listing = Clock::now();
  tree->SelectItem(folder);
  tree->ShowSelectedFolder();  // what a left button released on it does
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  folders->repaint();
  const double list = Seconds(listing);
  std::printf("open %.4f list %.4f rows %d\n", open, list, folders->fileList()->GetChildCount(nullptr));
  return 0;
}

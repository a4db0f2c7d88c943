// The splash screen: shown modally at start while a worker enumerates this machine's disks
// into the device list; it closes itself once the enumeration has finished.
#pragma once

#include <QDialog>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "device/device_enum.h"

namespace mendora::app {

class CSplashDlg : public QDialog {
  Q_OBJECT
 public:
  // Fills devices; the disks that did not open go to unopened.
  CSplashDlg(DeviceList& devices, std::vector<UnopenedDisk>& unopened, QWidget* parent = nullptr);
  ~CSplashDlg() override;

  bool enumerated() const { return done_.load(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  // The user cannot close it while the enumeration runs.
  void reject() override;

 private:
  DeviceList& devices_;
  std::vector<UnopenedDisk>& unopened_;
  std::atomic<bool> done_{false};
  std::thread worker_;
  int timer_ = 0;
};

}  // namespace mendora::app

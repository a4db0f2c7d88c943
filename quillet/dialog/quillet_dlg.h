// The Quillet main dialog: a folder chosen by the user is walked on a worker thread and every
// file is listed with its result, recognised Office documents renamed to their extension.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>

#include "app/bridge/worker_thread.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace mendora {

class CQuilletDlg : public QDialog {
  Q_OBJECT

 public:
  // The control ids, kept on each control as its "controlId" property.
  enum ControlId {
    kIdList = 1000,
    kIdPath = 1001,
    kIdChooseFolder = 1002,
    kIdStart = 1003,
    kIdStop = 1004,
    kIdAbout = 1005,
  };

  explicit CQuilletDlg(QWidget* parent = nullptr);
  ~CQuilletDlg() override;

  void OnChooseFolder();
  void OnStart();
  void OnStop();
  void OnAbout();

  bool walking() const { return worker_.running(); }
  int rowCounter() const { return rowCounter_; }

  // Closing while a walk runs stops it and waits for it, handling events meanwhile.
  void done(int result) override;

 signals:
  void walkEnded();

 private:
  void AppendRow(const QString& path, const QString& result);
  void OnWalkEnded();
  void StopAndWait();

  QTreeWidget* list_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLineEdit* pathField_ = nullptr;
  QPushButton* chooseButton_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* aboutButton_ = nullptr;

  std::atomic<int> stopFlag_{0};
  int rowCounter_ = 0;
  QString folderPath_;
  bridge::WorkerThread worker_;
};

}  // namespace mendora

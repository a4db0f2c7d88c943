// The settings panel of volume windows (in the properties pane): the file filter by size, by
// modification date and by name, which kinds of records are shown, and whether the analysis
// examines the slack of catalog nodes. Apply hands the filter to the active volume window,
// which marks and lists its records again; the slack setting is read by every analysis that
// starts afterwards (opening a volume window, Reload).
#pragma once

#include <QWidget>

#include <cstdint>

#include "hfsplus/file_filter.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

namespace mendora::app {

class CMainFrame;

class CSettingDlg : public QWidget {
  Q_OBJECT
 public:
  // Apply works on frame's active volume window; without a frame it only builds the filter.
  explicit CSettingDlg(CMainFrame* frame, QWidget* parent = nullptr);

  // The panel's own copy, as the last BuildFilter left it.
  const FileFilter& filter() const { return filter_; }
  // Reads the controls into the filter.
  const FileFilter& BuildFilter();
  // Builds the filter and refilters the active volume window with it.
  void Apply();
  bool examineSlack() const;

  // The bytes of one unit of the unit boxes, by index (Bytes, KB, MB, GB, TB).
  static std::uint64_t UnitBytes(int index);
  // Seconds since 1904-01-01 of a date-time, in the 32 bits the records keep.
  static std::uint32_t HfsTimeOf(std::int64_t secondsSince1970);

 private:
  void EnableControls();

  CMainFrame* frame_;
  FileFilter filter_;
  QCheckBox* sizeFilter_ = nullptr;
  QLineEdit* minimum_ = nullptr;
  QComboBox* minimumUnit_ = nullptr;
  QLineEdit* maximum_ = nullptr;
  QComboBox* maximumUnit_ = nullptr;
  QCheckBox* dateFilter_ = nullptr;
  QDateTimeEdit* earliest_ = nullptr;
  QDateTimeEdit* latest_ = nullptr;
  QComboBox* nameMode_ = nullptr;
  QLineEdit* pattern_ = nullptr;
  QCheckBox* deleted_ = nullptr;
  QCheckBox* existing_ = nullptr;
  QCheckBox* structure_ = nullptr;
  QCheckBox* refresh_ = nullptr;
  QCheckBox* slack_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace mendora::app

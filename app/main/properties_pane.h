// The properties pane's content: the virtual RAID form (shown for the device window) and the
// file filter's settings panel (shown for volume windows), in the same place, one visible.
#pragma once

#include <QWidget>

namespace mendora::app {

class CRaidFormDlg;
class CSettingDlg;

class CPropertiesPane : public QWidget {
  Q_OBJECT
 public:
  // In a main window (parent) the RAID form works on its device list; elsewhere it is a
  // placeholder.
  explicit CPropertiesPane(QWidget* parent = nullptr);

  // The two panels; each is resized with the pane.
  QWidget* raidForm() const { return raidForm_; }
  QWidget* settingsPanel() const { return settingsPanel_; }
  // Shows one panel and hides the other.
  void ShowRaidForm();
  void ShowSettingsPanel();
  // The RAID form when the pane belongs to a main window, else null.
  CRaidFormDlg* raidFormDlg() const { return raidFormDlg_; }
  // The settings panel of volume windows.
  CSettingDlg* settingDlg() const { return settingDlg_; }
  // The main window's member list changed (Add to virtual RAID, Remove, New virtual RAID).
  void RaidMembersChanged();

 private:
  QWidget* raidForm_ = nullptr;
  CRaidFormDlg* raidFormDlg_ = nullptr;
  QWidget* settingsPanel_ = nullptr;
  CSettingDlg* settingDlg_ = nullptr;
};

}  // namespace mendora::app

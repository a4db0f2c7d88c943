// The properties pane's content: the virtual RAID form (shown for the device window) and the
// file filter's settings panel (shown for volume windows), in the same place, one visible.
#pragma once

#include <QWidget>

namespace mendora::app {

class CPropertiesPane : public QWidget {
  Q_OBJECT
 public:
  explicit CPropertiesPane(QWidget* parent = nullptr);

  // The two panels; each is resized with the pane.
  QWidget* raidForm() const { return raidForm_; }
  QWidget* settingsPanel() const { return settingsPanel_; }
  // Shows one panel and hides the other.
  void ShowRaidForm();
  void ShowSettingsPanel();

 private:
  QWidget* raidForm_ = nullptr;
  QWidget* settingsPanel_ = nullptr;
};

}  // namespace mendora::app

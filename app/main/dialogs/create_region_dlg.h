// A region of a medium entered by hand: its start and size, each a whole number in a unit
// (bytes to terabytes, or sectors of the medium), checked against the medium's size.
#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLineEdit;

namespace mendora::app {

class CCreateRegionDlg : public QDialog {
  Q_OBJECT
 public:
  CCreateRegionDlg(std::uint64_t mediumBytes, std::uint32_t sectorSize, QWidget* parent = nullptr);

  // In bytes; set when the dialog ends with OK.
  std::uint64_t start() const { return start_; }
  std::uint64_t size() const { return size_; }

 private:
  void Accept();

  std::uint64_t mediumBytes_;
  std::uint32_t sectorSize_;
  QLineEdit* startEdit_ = nullptr;
  QComboBox* startUnit_ = nullptr;
  QLineEdit* sizeEdit_ = nullptr;
  QComboBox* sizeUnit_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace mendora::app

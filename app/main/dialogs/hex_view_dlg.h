// The hex view of a found file's first bytes: the hex control over the buffer, its length, and
// the button that shows the data from its start again.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "app/widgets/hex_edit.h"

class QLabel;

namespace mendora::app {

class CHexViewDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kBytesPerRow = 16;

  // The dialog owns the buffer; length: the bytes of it that hold data.
  CHexViewDlg(std::vector<std::uint8_t> buffer, std::uint64_t length, QWidget* parent = nullptr);

  std::uint64_t length() const { return length_; }
  const std::vector<std::uint8_t>& buffer() const { return buffer_; }
  widgets::CHexEdit* hexEdit() const { return hex_; }
  QString LengthText() const;

  // Command 32668: shows the data from its start again, as on opening.
  void OnCommand(std::uint32_t id);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadData();

  std::vector<std::uint8_t> buffer_;
  std::uint64_t length_ = 0;
  widgets::MemoryHexSource source_;
  widgets::CHexEdit* hex_ = nullptr;
  QLabel* lengthText_ = nullptr;
};

}  // namespace mendora::app

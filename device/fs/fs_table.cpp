#include "device/fs/recogniser.h"

namespace mendora {

std::span<const FsRecogniser> FileSystemRecognisers() {
  static const FsRecogniser kTable[] = {
      {0, nullptr, nullptr, false},
  };
  return std::span<const FsRecogniser>(kTable, 0);
}

}  // namespace mendora

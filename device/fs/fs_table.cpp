#include "device/fs/recogniser.h"
#include "device/fs/recognisers.h"
#include "device/fs_identify.h"
#include "device/hfs_layout.h"

namespace mendora {

std::span<const FsRecogniser> FileSystemRecognisers() {
  using namespace std::string_view_literals;
  // offset, signature at the structure, recogniser, filler, label read from the volume
  static const FsRecogniser kTable[] = {
      {0, ""sv, IsNtfsBootSector, FillNtfs, true},
      {0, ""sv, IsFat32BootSector, FillFat32, true},
      {0, ""sv, IsFat16BootSector, FillFat16, true},
      {0, ""sv, IsExfatBootSector, FillExfat, true},
      {1048576, "\x0D\xD0\x01\xC0"sv /* 0xC001D00D */, IsVmfsHeader, FillVmfs, false},
      {kVolumeHeaderOffset, ""sv, IsHfsFamilyHeader, FillHfsFamily, false},
      {65536, ""sv, IsReiserSuperblock, FillReiser, false},
      {1024, ""sv, IsExtSuperblock, FillExt, false},
      {0, "XFSB"sv, IsXfsSuperblock, FillXfs, false},
      {1024, "\xF5\xFC\x01\xA5"sv /* 0xA501FCF5 */, IsVxfsSuperblock, FillVxfs, false},
      {32768, "J2FS"sv, IsJfsSuperblock, FillJfs, false},
  };
  return kTable;
}

}  // namespace mendora

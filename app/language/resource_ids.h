// The resource ids of the desktop program: commands, menus, strings, dialogs and images. The
// language packs hold the texts, menus and dialog labels under these numbers.
#pragma once

#include <cstdint>

namespace mendora::res {

// Commands of the main window, the trees, the file list and the output pane.
enum Command : std::uint32_t {
  kCmdStatusPane1 = 101,  // status-bar panes: registered, never do anything
  kCmdStatusPane2 = 102,
  kCmdCustomize = 126,
  kCmdWindows = 132,
  kCmdClearScanResults = 32776,
  kCmdRemove = 32778,
  kCmdCloseWindow = 32780,
  kCmdTreeStatisticsSelected = 32783,
  kCmdTreeStatisticsChecked = 32784,
  kCmdListStatisticsSelected = 32785,
  kCmdListStatisticsChecked = 32786,
  kCmdStop = 32787,
  kCmdTreeOpenScanInfo = 32790,
  kCmdTreeSaveScanInfo = 32791,
  kCmdHexView = 32796,
  kCmdFilePreview = 32798,
  kCmdScanFileType = 32800,
  kCmdCheckAll = 32801,
  kCmdUncheckAll = 32802,
  kCmdTreeQuickScan = 32803,
  kCmdHelp = 32805,
  kCmdAbout = 32806,
  kCmdHelp2 = 32815,
  kCmdOpenScanInfo = 32820,
  kCmdSaveScanInfo = 32822,
  kCmdNewVirtualRaid = 32823,
  kCmdOpenImage = 32824,
  kCmdAddToVirtualRaid = 32826,
  kCmdCreateRegion = 32827,
  kCmdExtractFreeSpace = 32828,
  kCmdMediumView = 32834,
  kCmdLogicalVolumes = 32836,
  kCmdClearLog = 32844,
  kCmdSaveLog = 32846,
  kCmdQuickScan = 32847,
  kCmdExit = 32848,
  kCmdDocumentIdentifier = 32849,
  kCmdLanguage0 = 32850,
  kCmdReload = 32851,
  kCmdLanguage1 = 32852,
  kCmdDockTab = 32853,  // tab menu item removed when the window cannot be docked
  kCmdLanguage2 = 32854,
  kCmdPartitionScan = 32867,
  kCmdTreeScan = 32886,
  kCmdTreeCreateRegion = 32887,
  kCmdShowHex = 32889,
  kCmdRefresh = 32891,
  // Recover the selected or checked records into a folder: the desktop program's own command.
  kCmdRecover = 33100,
};

// Menus.
enum Menu : std::uint32_t {
  kMenuDeviceWindow = 130,
  kMenuVolumeWindow = 134,
  kMenuTab = 137,
  kMenuFileList = 142,
  kMenuFolderTree = 143,
  kMenuDeviceTree = 151,
  kMenuOutput = 333,
};

// Dialogs whose title and labels the packs hold.
enum Dialog : std::uint32_t {
  kDlgAbout = 100,
  kDlgSettings = 133,
  kDlgScanMap = 138,
  kDlgExpandDetail = 139,
  kDlgProgress = 141,
  kDlgFreeSpace = 322,
  kDlgSplash = 334,
  kDlgLogicalVolumes = 353,
  kDlgRaidForm = 354,
  kDlgCreateRegion = 148,
  kDlgScanParameters = 310,
  kDlgFileType = 313,
};

// Controls of the device tree's operation dialogs.
enum OperationDialogControl : std::uint32_t {
  kCtlExpandDetailCheck = 32576,  // expand-detail dialog
  kCtlExpandDetailOk = 32637,
  kCtlExpandDetailCancel = 32639,
  kCtlFreeSpacePath = 32678,  // free-space dialog
  kCtlFreeSpaceBrowse = 32666,
  kCtlFreeSpaceCompact = 32679,  // checked: the free blocks without the gaps between them
  kCtlFreeSpaceOk = 32681,
  kCtlFreeSpaceCancel = 32682,
  kCtlRegionMediumSize = 32662,  // region dialog
  kCtlRegionStart = 32636,
  kCtlRegionStartUnit = 32664,
  kCtlRegionSize = 32638,
  kCtlRegionSizeUnit = 32654,
  kCtlRegionOk = 32641,
  kCtlRegionCancel = 32646,
  kCtlScanSignatures = 32597,  // scan-parameter dialog
  kCtlScanFileTypes = 32601,
  kCtlScanSave = 32626,
  kCtlScanBrowse = 32630,
  kCtlScanSavePath = 32642,
  kCtlScanStart = 32604,
  kCtlScanCancel = 32607,
  kCtlScanFrom = 328,
  kCtlScanSize = 342,
  kCtlFileTypeSelectAll = 32614,  // file-type dialog
  kCtlFileTypeClearAll = 32618,
  kCtlFileTypeOk = 32622,
  kCtlFileTypeCancel = 32625,
};

// Controls of the progress dialog.
enum ProgressControl : std::uint32_t {
  kCtlProgressBar = 326,
  kCtlProgressCancel = 335,
  kCtlProgressPicture = 1110,
  kCtlProgressText = 32645,
};

// Strings.
enum String : std::uint32_t {
  kStrInitFailed = 100,
  kStrStatusPane1 = 101,
  kStrStatusPane2 = 102,
  kStrCustomize = 125,
  kStrOutputCaption = 157,
  kStrPropertiesCaption = 158,
  kStrInformationPage = 300,
  kStrScanMapPage = 301,
  kStrDeviceColumn0 = 10000,  // 10000..10004: device tree column titles
  kStrFolderColumn = 10005,
  kStrMediumKindLabel = 10006,  // 10006..10017: medium properties
  kStrPhysicalDisk = 10007,
  kStrVirtualRaidLabel = 10008,
  kStrVirtualRaid = 10009,
  kStrOtherMediumLabel = 10010,
  kStrOtherMedium = 10011,
  kStrMediumPath = 10012,
  kStrMediumName = 10013,
  kStrMediumId = 10014,
  kStrMediumSectorSize = 10015,
  kStrMediumPartitions = 10016,
  kStrMediumSize = 10017,
  kStrPartitionKindLabel = 10018,  // 10018..10031: partition properties
  kStrPartition = 10019,
  kStrPartitionDevicePath = 10020,
  kStrPartitionName = 10021,
  kStrPartitionLabel = 10022,
  kStrPartitionFileSystem = 10023,
  kStrPartitionBlockSize = 10024,
  kStrPartitionMetaOffset = 10025,
  kStrPartitionAuxSize = 10026,
  kStrPartitionAuxCount = 10027,
  kStrPartitionDataOffset = 10028,
  kStrPartitionStart = 10029,
  kStrPartitionSize = 10030,
  kStrPartitionSectorSize = 10031,
  kStrFileColumn0 = 10032,  // 10032..10036: file list column titles
  kStrInfoColumn0 = 10037,  // information list column titles and its two fixed rows
  kStrInfoColumn1 = 10038,
  kStrInfoRow0Label = 10039,
  kStrInfoRow0Value = 10040,
  kStrInfoRow1Label = 10041,
  kStrRaidFormCaption = 10042,
  kStrSettingsCaption = 10043,
  kStrOutputColumn0 = 10062,  // 10062..10064: output pane column titles
  kStrNameMode0 = 10067,      // 10067..10070: name modes of the settings panel
  kStrOpenError = 10074,
  kStrReadError = 10075,
  kStrPartitionFound = 10076,
  kStrScanEnd = 10077,
  kStrAlreadyOpen = 10078,
  kStrLink1 = 10084,
  kStrLink2 = 10085,
  kStrLanguageNotice = 10086,
};

// Images: the 16x16 tree images (magenta is transparent) and the two pane icons.
inline constexpr std::uint32_t kBitmapTreeImages = 135;
inline constexpr int kImageFolder = 0;
inline constexpr int kImageMarkedFolder = 12;
inline constexpr int kImageMedium = 13;
inline constexpr std::uint32_t kToolbar = 140;

}  // namespace mendora::res

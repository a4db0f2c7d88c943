// The resource ids of the desktop program: commands, menus, strings, dialogs and images. The
// language packs hold the texts, menus and dialog labels under these numbers.
#pragma once

#include <array>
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
  // The member list of the virtual RAID form (menu 329).
  kCmdRaidMemberDelete = 32818,
  kCmdRaidMemberUp = 32819,
  kCmdRaidMemberDown = 32821,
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
  kMenuRaidMembers = 329,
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
  kDlgRaidMembers = 311,  // the three panels of the RAID form
  kDlgRaidGrid = 314,
  kDlgRaidParameters = 316,
  kDlgFileTypes = 313,
  kDlgFilePreview = 323,
  kDlgHexView = 324,
  kDlgMediumView = 331,
};

// Controls whose labels the packs hold, by dialog. Ids from 1200 on are this program's own
// labels and buttons; the others are the controls the dialogs are specified with. A dialog
// without its own OK or Cancel id uses kCtlOk and kCtlCancel.
enum DialogControl : std::uint32_t {
  kCtlOk = 1,
  kCtlCancel = 2,
  // About (100): what the program does; the two links take the strings kStrLink1 and kStrLink2.
  kCtlAboutLink1 = 1099,
  kCtlAboutLink2 = 1101,
  kCtlAboutDescription = 1226,
  // Settings panel (133).
  kCtlSettingsSizeFilter = 32651,
  kCtlSettingsMinimum = 32643,
  kCtlSettingsMinimumUnit = 32653,
  kCtlSettingsMaximum = 32655,
  kCtlSettingsMaximumUnit = 32658,
  kCtlSettingsMinimumLabel = 1201,
  kCtlSettingsMaximumLabel = 1202,
  kCtlSettingsDateFilter = 32652,
  kCtlSettingsEarliest = 32661,
  kCtlSettingsLatest = 32663,
  kCtlSettingsNameMode = 32688,
  kCtlSettingsNamePattern = 32689,
  kCtlSettingsEarliestLabel = 1203,
  kCtlSettingsLatestLabel = 1204,
  kCtlSettingsNameLabel = 1205,
  kCtlSettingsDeleted = 32648,    // option bit 8
  kCtlSettingsExisting = 32650,   // option bit 16
  kCtlSettingsStructure = 32649,  // option bit 32
  kCtlSettingsRefresh = 330,
  kCtlSettingsApply = 32667,
  kCtlSettingsExamineSlack = 1250,  // read by the next analysis of a volume
  // Scan map (138): the legend.
  kCtlScanMapLegendEmpty = 1206,
  kCtlScanMapLegendFound = 1207,
  kCtlScanMapLegendCurrent = 1208,
  // Expand detail (139).
  kCtlExpandText = 1209,
  kCtlExpandQuick = 32576,
  kCtlExpandOk = 32637,
  kCtlExpandCancel = 32639,
  // Free space (322).
  kCtlFreeSpacePathLabel = 1210,
  kCtlFreeSpacePath = 32678,
  kCtlFreeSpaceBrowse = 32666,
  kCtlFreeSpacePacked = 32679,
  kCtlFreeSpaceOk = 32681,
  kCtlFreeSpaceCancel = 32682,
  // Splash (334).
  kCtlSplashText = 1211,
  // Logical volumes (353).
  kCtlLvStartLabel = 1212,
  kCtlLvSizeLabel = 1213,
  kCtlLvMediaLabel = 1214,
  kCtlLvRangesLabel = 1215,
  kCtlLvAdd = 1121,
  kCtlLvOk = 1085,
  kCtlLvCancel = 1089,
  kCtlLvDevices = 1115,
  kCtlLvRows = 1118,
  kCtlLvStart = 1093,
  kCtlLvSize = 1096,
  kCtlLvRemove = 1227,
  // Virtual RAID form (354) and its parameter panel (316).
  kCtlRaidCreate = 1090,
  kCtlRaidSave = 1070,
  kCtlRaidOpen = 1094,
  kCtlRaidTypeLabel = 1216,
  kCtlRaidBlockSizeLabel = 1217,
  kCtlRaidParityLabel = 1218,
  kCtlRaidOffsetLabel = 1219,
  kCtlRaidDelayLabel = 1220,
  kCtlRaidMembers = 1064,
  kCtlRaidGrid = 1077,
  kCtlRaidType = 1066,
  kCtlRaidBlockSize = 1067,
  kCtlRaidParity = 1076,
  kCtlRaidOffset = 1073,
  kCtlRaidDelay = 1075,
  // Scan parameters (310); the first start button takes kStrScanStart.
  kCtlScanSignatures = 32597,
  kCtlScanFileTypes = 32601,
  kCtlScanSave = 32626,
  kCtlScanBrowse = 32630,
  kCtlScanPathLabel = 1221,
  kCtlScanSavePath = 32642,
  kCtlScanStart = 32604,
  kCtlScanFrom = 328,  // "Scanning from %s" and "Scanning size %s"
  kCtlScanSize = 342,
  kCtlScanStartSecond = 32665,
  kCtlScanCancel = 32607,
  // File types (313).
  kCtlFileTypesSelectAll = 32614,
  kCtlFileTypesClearAll = 32618,
  kCtlFileTypesOk = 32622,
  kCtlFileTypesCancel = 32625,
  kCtlFileTypesRuleSizes = 32700,  // check box: sizes by the header or up to the next hit alone
  // Create region (148).
  kCtlRegionStartLabel = 1222,
  kCtlRegionSizeLabel = 1223,
  kCtlRegionMediumSize = 32662,  // "size: %s(%I64u sectors)"
  kCtlRegionStart = 32636,
  kCtlRegionStartUnit = 32664,
  kCtlRegionSize = 32638,
  kCtlRegionSizeUnit = 32654,
  kCtlRegionOk = 32641,
  kCtlRegionCancel = 32646,
  // Hex view (324): the hex control, the length text, and the button that shows the data
  // from its start again.
  kCtlHexEdit = 32644,
  kCtlHexLength = 32656,
  kCtlHexReload = 32668,
  // Medium view (331): the left panel with the sector and the go button, the hex control.
  kCtlMediumPanel = 1082,
  kCtlMediumHex = 1091,
  kCtlMediumSectorLabel = 1224,
  kCtlMediumGo = 1087,
  kCtlMediumSector = 1081,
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
  kStrFileTypeGroup0 = 10044,     // 10044..10047: groups of the file-type dialog
  kStrRaidMemberSize = 10048,     // title of the member list's size column (its last)
  kStrRaidMemberColumn0 = 10049,  // 10049..10052: the member list's other column titles
  kStrRaidType0 = 10053,          // 10053..10057: RAID types
  kStrParityLayout0 = 10058,      // 10058..10061: parity layouts
  kStrOutputColumn0 = 10062,      // 10062..10064: output pane column titles
  kStrNameMode0 = 10067,          // 10067..10070: name modes of the settings panel
  kStrScanStart = 10072,          // the start button of the scan-parameter dialog
  kStrOpenError = 10074,
  kStrReadError = 10075,
  kStrPartitionFound = 10076,
  kStrScanEnd = 10077,
  kStrAlreadyOpen = 10078,
  kStrRaidBuildFailed = 10080,
  kStrNoRaidDevice = 10081,
  kStrLink1 = 10084,
  kStrLink2 = 10085,
  kStrLanguageNotice = 10086,
  kStrPartOfLogicalVolume = 10090,
  kStrMediumImageFormat = 10091,  // after 10017 for an image in a container format
};

// Images: the 16x16 tree images (drawn with transparency, so no colour is keyed out) and the
// toolbar.
inline constexpr std::uint32_t kBitmapTreeImages = 135;
inline constexpr int kImageFolder = 0;
inline constexpr int kImageOpenFolder = 1;
inline constexpr int kImageFile = 2;
inline constexpr int kImageDeletedFile = 3;
inline constexpr int kImagePartition = 4;
inline constexpr int kImageHfsVolume = 5;       // a partition of the HFS family
inline constexpr int kImageFoundPartition = 6;  // found or rebuilt by a scan
inline constexpr int kImageRegion = 7;
inline constexpr int kImageDiskImage = 8;
inline constexpr int kImageVirtualRaid = 9;
inline constexpr int kImageLogicalVolume = 10;
inline constexpr int kImageFileTypeFolder = 11;
inline constexpr int kImageMarkedFolder = 12;  // a folder record of kind 1 (deleted)
inline constexpr int kImageMedium = 13;
inline constexpr int kTreeImageCount = 14;

// The progress dialog's busy animation: a GIF file of this name next to the packs.
inline constexpr std::uint32_t kGifBusy = 351;
inline constexpr const char* kGifBusyFile = "MendoraBusy.gif";

// The scan map's cell images 0 to 4: not scanned or nothing found, (unused), catalog nodes
// found, (unused), the cell being scanned.
inline constexpr std::uint32_t kBitmapScanMapCells[] = {346, 343, 345, 341, 349};
inline constexpr int kScanMapImageCount = 5;

inline constexpr std::uint32_t kToolbar = 140;
// The toolbar's 17 buttons in order: 1 to 12 show with the device window, 13 to 17 with a
// volume window.
inline constexpr int kToolbarDeviceButtons = 12;
inline constexpr std::array<std::uint32_t, 17> kToolbarButtons = {
    kCmdOpenImage,      kCmdQuickScan,        kCmdPartitionScan, kCmdScanFileType,
    kCmdCreateRegion,   kCmdExtractFreeSpace, kCmdOpenScanInfo,  kCmdSaveScanInfo,
    kCmdNewVirtualRaid, kCmdLogicalVolumes,   kCmdStop,          kCmdHelp2,
    kCmdReload,         kCmdCheckAll,         kCmdUncheckAll,    kCmdRecover,
    kCmdStop,
};

}  // namespace mendora::res

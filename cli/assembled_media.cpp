#include "cli/assembled_media.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "cli/media.h"
#include "device/logical_volume.h"
#include "device/operation/report.h"
#include "device/raid.h"
#include "device/raid_description.h"
#include "device/raid_grid.h"

namespace mendora::cli {

namespace {

// Log records of the device layer, on stderr.
class StderrReporter : public Reporter {
 public:
  void Log(const LogRecord& record) override {
    const char* prefix = record.level >= kLogError ? "error: " : record.level == kLogWarning ? "warning: " : "";
    fmt::print(stderr, "mendora-cli: {}{}\n", prefix, record.text);
    errors_ |= record.level >= kLogError;
  }
  bool errors() const { return errors_; }

 private:
  bool errors_ = false;
};

struct LvRow {
  std::string path, start, size;
};

// PATH:START:SIZE split at the last two colons.
std::optional<LvRow> SplitLvRow(const std::string& row) {
  const std::size_t second = row.rfind(':');
  if (second == std::string::npos || second == 0) return std::nullopt;
  const std::size_t first = row.rfind(':', second - 1);
  if (first == std::string::npos || first == 0) return std::nullopt;
  return LvRow{row.substr(0, first), row.substr(first + 1, second - first - 1), row.substr(second + 1)};
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Check(bool ok, const std::string& option, const std::string& message) {
  if (!ok) throw CLI::ValidationError(option, message);
}

void Validate(const AssembledMediumOptions& o, const CLI::Option* medium) {
  const bool hasMedium = medium && medium->count() > 0;
  if (!o.Given()) {
    Check(o.members.empty() && o.missing.empty(), "--member", "needs --raid or --raid-grid");
    Check(o.raidType < 0 && o.raidLayout < 0 && o.blockSize.empty() && o.raidOffset.empty() && o.delay.empty(),
          "--raid-grid", "--raid-type, --raid-layout, --block-size, --raid-offset and --delay need --raid-grid");
    Check(hasMedium, "MEDIUM", "is required unless --raid, --raid-grid or --lv names an assembled medium");
    return;
  }
  Check(!hasMedium, "MEDIUM", "is left out with --raid, --raid-grid or --lv");
  const int kinds = !o.raidFile.empty() + o.raidGrid + !o.lvRows.empty();
  Check(kinds == 1, "--raid", "give one of --raid, --raid-grid and --lv");
  if (!o.lvRows.empty()) {
    Check(o.members.empty() && o.missing.empty(), "--lv", "takes no --member or --missing");
    for (const std::string& row : o.lvRows) {
      const auto parts = SplitLvRow(row);
      Check(parts.has_value(), "--lv", "'" + row + "' is not PATH:START:SIZE");
      Check(ParseByteCount(parts->start).has_value(), "--lv", "'" + parts->start + "' is not a byte count");
      Check(ParseByteCount(parts->size).has_value(), "--lv", "'" + parts->size + "' is not a byte count");
    }
    return;
  }
  Check(!o.members.empty(), "--member", "a RAID set needs its members");
  for (int m : o.missing)
    Check(m >= 0 && static_cast<std::size_t>(m) < o.members.size(), "--missing",
          std::to_string(m) + " is not a member index (0 to " + std::to_string(o.members.size() - 1) + ")");
  if (!o.raidFile.empty()) {
    Check(o.raidType < 0 && o.raidLayout < 0 && o.blockSize.empty() && o.raidOffset.empty() && o.delay.empty(),
          "--raid", "the layout file holds the parameters; --raid-type, --raid-layout, --block-size, "
                    "--raid-offset and --delay go with --raid-grid");
    return;
  }
  Check(o.raidType >= 0 && o.raidType <= 4, "--raid-type", "is 0 to 4 with --raid-grid");
  Check(o.raidLayout >= 0 && o.raidLayout <= 3, "--raid-layout", "is 0 to 3 with --raid-grid");
  Check(ParseRaidBlockSize(o.blockSize).has_value(), "--block-size",
        o.blockSize.empty() ? "is required with --raid-grid" : "'" + o.blockSize + "' is not a power of two from 512 to 32M");
  Check(o.raidOffset.empty() || ParseByteCount(o.raidOffset).has_value(), "--raid-offset",
        "'" + o.raidOffset + "' is not a byte count");
  if (!o.delay.empty()) {
    bool whole = false;
    const std::int64_t d = RaidDecimalValue(o.delay, &whole);
    Check(whole && d >= 0, "--delay", "'" + o.delay + "' is not a whole number of rows");
    Check(GenerateRaidGrid(static_cast<std::uint32_t>(std::min<std::size_t>(o.members.size(), kRaidMaxColumns + 1)),
                           o.raidType, o.raidLayout, d)
              .has_value(),
          "--delay", "makes a grid larger than " + std::to_string(kRaidMaxCells) + " cells");
  }
}

DiskDevice* OpenRaid(const AssembledMediumOptions& o, DeviceList& devices, StderrReporter& messages) {
  const std::set<int> missing(o.missing.begin(), o.missing.end());
  // One medium per distinct path, opened when some member of that path is present.
  std::map<std::string, DiskDevice*> byPath;
  bool ok = true;
  for (std::size_t i = 0; i < o.members.size(); ++i) {
    const std::string& path = o.members[i];
    if (byPath.count(path)) continue;
    bool present = false;
    for (std::size_t j = i; j < o.members.size(); ++j) present |= o.members[j] == path && !missing.count(static_cast<int>(j));
    if (present) {
      // Another spelling of a member already open is that member's medium.
      byPath[path] = OpenMedium(path, devices).device;
      ok &= byPath[path] != nullptr;
      continue;
    }
    DiskDevice placeholder;
    placeholder.path = placeholder.displayName = path;
    placeholder.idText = "vmdk";
    placeholder.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
    devices.push_back(std::move(placeholder));
    byPath[path] = &devices.back();
  }
  if (!ok) return nullptr;

  RaidForm form;
  for (std::size_t i = 0; i < o.members.size(); ++i) {
    const DiskDevice* d = byPath[o.members[i]];
    const bool gone = missing.count(static_cast<int>(i)) != 0;
    form.members.push_back({d->path, gone ? 0 : static_cast<std::int64_t>(d->sizeBytes), gone});
  }
  if (!o.raidFile.empty()) {
    const RaidLoadResult r = LoadRaidDescription(o.raidFile, form);
    if (!r.opened) {
      fmt::print(stderr, "mendora-cli: cannot open {}: {}\n", o.raidFile, r.problem);
      return nullptr;
    }
    if (!r.gridRead) {
      fmt::print(stderr, "mendora-cli: {}: no layout grid: {}\n", o.raidFile, r.problem);
      return nullptr;
    }
    if (!r.complete) fmt::print(stderr, "mendora-cli: warning: {}: {}\n", o.raidFile, r.problem);
    if (form.grid.columns != form.members.size())
      fmt::print(stderr, "mendora-cli: warning: {}: the grid has {} columns for {} members\n", o.raidFile,
                 form.grid.columns, form.members.size());
  } else {
    form.parameters.type = o.raidType;
    form.parameters.layout = o.raidLayout;
    form.parameters.blockSizeIndex = *ParseRaidBlockSize(o.blockSize);
    form.parameters.offsetText = o.raidOffset.empty() ? "0" : std::to_string(*ParseByteCount(o.raidOffset));
    if (!o.delay.empty()) form.parameters.delayText = o.delay;
    if (!RegenerateRaidGrid(form)) {
      fmt::print(stderr, "mendora-cli: the layout grid for {} members is too large\n", form.members.size());
      return nullptr;
    }
  }
  DiskDevice& set = AddRaidDevice(devices);
  if (!CreateRaidSet(form, &set, &messages)) return nullptr;
  return &set;
}

DiskDevice* OpenLv(const AssembledMediumOptions& o, DeviceList& devices, StderrReporter& messages) {
  std::map<std::string, DiskDevice*> byPath;
  std::vector<LogicalVolumeRow> rows;
  bool ok = true;
  for (const std::string& text : o.lvRows) {
    const LvRow parts = *SplitLvRow(text);
    auto it = byPath.find(parts.path);
    if (it == byPath.end()) {
      it = byPath.emplace(parts.path, OpenMedium(parts.path, devices).device).first;
      ok &= it->second != nullptr;
    }
    if (!it->second) continue;
    const auto start = ParseByteCount(parts.start, it->second->sectorSize);
    const auto size = ParseByteCount(parts.size, it->second->sectorSize);
    if (!start || !size) {
      fmt::print(stderr, "mendora-cli: --lv {}: not a byte range of {}\n", text, parts.path);
      ok = false;
      continue;
    }
    rows.push_back({it->second, *start, *size});
  }
  if (!ok) return nullptr;
  return BuildLogicalVolume(rows, devices, &messages);
}

}  // namespace

std::optional<int> ParseRaidBlockSize(const std::string& text) {
  const std::optional<std::int64_t> bytes = ParseByteCount(text);
  if (!bytes) return std::nullopt;
  for (int i = 0; i <= kRaidMaxBlockSizeIndex; ++i)
    if (*bytes == static_cast<std::int64_t>(RaidBlockSizeForIndex(i))) return i;
  return std::nullopt;
}

std::optional<std::int64_t> ParseByteCount(const std::string& text, std::uint32_t sectorSize) {
  std::size_t i = 0;
  std::int64_t v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int d = text[i] - '0';
    if (v > (INT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (i == 0) return std::nullopt;
  static const std::map<std::string, int> kShifts = {{"", 0},   {"b", 0},  {"k", 10}, {"kb", 10}, {"m", 20},
                                                     {"mb", 20}, {"g", 30}, {"gb", 30}, {"t", 40}, {"tb", 40}};
  const std::string unit = Lower(text.substr(i));
  std::int64_t factor;
  if (unit == "s" || unit == "sectors") {
    factor = sectorSize;
  } else if (auto it = kShifts.find(unit); it != kShifts.end()) {
    factor = std::int64_t{1} << it->second;
  } else {
    return std::nullopt;
  }
  if (factor != 0 && v > INT64_MAX / factor) return std::nullopt;
  return v * factor;
}

void AddAssembledMediumOptions(CLI::App* command, AssembledMediumOptions& o, CLI::Option* medium) {
  const char* group = "Assembled medium (instead of MEDIUM)";
  command->add_option("--raid", o.raidFile, "Virtual RAID set laid out by this .mndd file")->group(group);
  command->add_flag("--raid-grid", o.raidGrid, "Virtual RAID set laid out by a generated grid")->group(group);
  command->add_option("--member", o.members, "RAID member in member order (grid column t is member t)")
      ->group(group);
  command->add_option("--missing", o.missing, "0-based index of a RAID member that is missing")->group(group);
  command->add_option("--raid-type", o.raidType, "RAID type index for --raid-grid, 0 to 4")->group(group);
  command->add_option("--raid-layout", o.raidLayout, "Parity layout index for --raid-grid, 0 to 3")->group(group);
  command->add_option("--block-size", o.blockSize, "Stripe block size for --raid-grid: 512 to 32M, K or M suffix")
      ->group(group);
  command->add_option("--raid-offset", o.raidOffset, "Bytes before the striped area on every member")->group(group);
  command->add_option("--delay", o.delay, "Rows per parity position for RAID type 4 (default 16)")->group(group);
  command->add_option("--lv", o.lvRows, "Logical volume range PATH:START:SIZE, one per range in order")
      ->group(group);
  command->parse_complete_callback([&o, medium] { Validate(o, medium); });
}

OpenedMedium OpenAssembledMedium(const AssembledMediumOptions& options, DeviceList& devices) {
  StderrReporter messages;
  OpenedMedium opened;
  opened.device = options.lvRows.empty() ? OpenRaid(options, devices, messages) : OpenLv(options, devices, messages);
  // Once built, the medium's only error records are those of its first sectors.
  opened.firstSectorsRead = !opened.device || !messages.errors();
  return opened;
}

}  // namespace mendora::cli

// mendora-cli raid-grid: the layout grid a RAID type and parity layout give, printed or saved
// as a .mndd description.
#include <fmt/core.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/assembled_media.h"
#include "device/raid_description.h"
#include "device/raid_grid.h"

namespace mendora::cli {

namespace {

struct RaidGridOptions {
  std::uint32_t members = 0;
  int type = 0;
  int layout = 0;
  std::string delay = "16";
  std::string blockSize = "64K";
  std::string offset = "0";
  std::string save;
  bool force = false;
  bool json = false;
};

int RunRaidGrid(const RaidGridOptions& o) {
  RaidForm form;
  form.members.resize(o.members);
  form.parameters.type = o.type;
  form.parameters.layout = o.layout;
  form.parameters.delayText = o.delay;
  const std::optional<int> index = ParseRaidBlockSize(o.blockSize);
  const std::optional<std::int64_t> offset = ParseByteCount(o.offset);
  bool wholeDelay = false;
  const std::int64_t delay = RaidDecimalValue(o.delay, &wholeDelay);
  if (!index || !offset || !wholeDelay || delay < 0) {
    fmt::print(stderr, "mendora-cli: raid-grid: {}\n",
               !index    ? "--block-size '" + o.blockSize + "' is not a power of two from 512 to 32M"
               : !offset ? "--raid-offset '" + o.offset + "' is not a byte count"
                         : "--delay '" + o.delay + "' is not a whole number of rows");
    return kExitUsage;
  }
  form.parameters.blockSizeIndex = *index;
  form.parameters.offsetText = std::to_string(*offset);
  if (!RegenerateRaidGrid(form)) {
    fmt::print(stderr, "mendora-cli: raid-grid: the grid for {} members would have more than {} cells\n",
               o.members, kRaidMaxCells);
    return kExitUsage;
  }
  if (!o.save.empty()) {
    std::string error;
    if (!SaveRaidDescription(form, o.save, o.force, &error)) {
      fmt::print(stderr, "mendora-cli: cannot save {}{}\n", error,
                 o.force ? "" : " (an existing file is replaced only with --force)");
      return kExitFailure;
    }
  }
  if (o.json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : form.grid.rows) rows.push_back(row);
    fmt::print("{}\n", nlohmann::json{{"columns", form.grid.columns}, {"rows", rows}}.dump());
  } else {
    for (const auto& row : form.grid.rows) {
      std::string line;
      for (const std::string& cell : row) line += fmt::format("{:>4}", cell);
      fmt::print("{}\n", line);
    }
  }
  return FinishCommand(true, "raid-grid is canceled");
}

}  // namespace

void AddRaidGridCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<RaidGridOptions>();
  CLI::App* sub = app.add_subcommand("raid-grid", "Print the layout grid of a RAID type and parity layout");
  sub->add_option("--members", o->members, "Number of members (grid columns)")->required()->check(CLI::Range(1u, kRaidMaxColumns));
  sub->add_option("--raid-type", o->type, "RAID type index, 0 to 4")->required()->check(CLI::Range(0, 4));
  sub->add_option("--raid-layout", o->layout, "Parity layout index, 0 to 3")->required()->check(CLI::Range(0, 3));
  sub->add_option("--delay", o->delay, "Rows per parity position for type 4")->capture_default_str();
  sub->add_option("--block-size", o->blockSize, "Block size saved in the header: 512 to 32M, K or M suffix")->capture_default_str();
  sub->add_option("--raid-offset", o->offset, "Offset saved in the header, in bytes")->capture_default_str();
  sub->add_option("--save", o->save, "Also write the grid and parameters to this .mndd file");
  sub->add_flag("--force", o->force, "Replace an existing --save file");
  sub->add_flag("--json", o->json, "Print JSON instead of a table");
  sub->callback([&runner, o] { runner = [o] { return RunRaidGrid(*o); }; });
}

}  // namespace mendora::cli

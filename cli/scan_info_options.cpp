#include "cli/scan_info_options.h"

#include <fmt/core.h>

#include "cli/exit_status.h"
#include "cli/stderr_reporter.h"
#include "ops/scan_info_actions.h"

namespace mendora::cli {

namespace {

// "NUMBER[UNIT]": the digits and the unit.
bool SplitValue(const std::string& text, std::string& number, RegionUnit& unit) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 18) return false;  // whole numbers below 10^18 fit any field
  number = text.substr(0, digits);
  if (digits == text.size()) {
    unit = RegionUnit::Bytes;
    return true;
  }
  const auto parsed = ParseRegionUnit(std::string_view(text).substr(digits));
  if (!parsed) return false;
  unit = *parsed;
  return true;
}

}  // namespace

std::optional<RegionArgument> ParseRegionArgument(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  RegionArgument r;
  if (!SplitValue(text.substr(0, comma), r.startNumber, r.startUnit) ||
      !SplitValue(text.substr(comma + 1), r.sizeNumber, r.sizeUnit))
    return std::nullopt;
  return r;
}

void AddMediumScanOptions(CLI::App* command, MediumScanOptions& options) {
  command->add_option("--scan-info", options.scanInfo,
                      "Load the scan results saved in FILE.mndscn into the medium first");
  command
      ->add_option("--region", options.regions,
                   "Create a region START,SIZE on the medium (bytes, or with a unit: Bytes, KB, "
                   "MB, GB, TB, Sectors), named 'Region<N> On <medium>'; repeatable")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check([](const std::string& value) {
        return ParseRegionArgument(value) ? std::string() : std::string(kRegionParameterError);
      });
}

int ApplyMediumScanOptions(const MediumScanOptions& options, DiskDevice& medium) {
  if (!options.scanInfo.empty()) {
    StderrReporter reporter("scan-info");
    const ops::OpenScanInfoResult r =
        ops::OpenScanInformation({{&medium, nullptr, &reporter, &reporter}, options.scanInfo});
    if (r.status != ops::ActionStatus::Done) return kExitFailure;
    if (r.loaded == ScanInfoResult::NotScanInfo) {
      fmt::print(stderr, "mendora-cli: {}: not a scan-information file\n", options.scanInfo);
      return kExitFailure;
    }
    if (CancelRequested()) return kExitCanceled;
    if (r.loaded != ScanInfoResult::Loaded) {
      fmt::print(stderr, "mendora-cli: {}: the scan information could not be read whole\n",
                 options.scanInfo);
      return kExitFailure;
    }
  }
  for (const std::string& text : options.regions) {
    const auto argument = ParseRegionArgument(text);
    const auto range =
        argument ? CheckRegionDialog(argument->startNumber, argument->startUnit,
                                     argument->sizeNumber, argument->sizeUnit, medium.sizeBytes,
                                     medium.sectorSize)
                 : std::nullopt;
    if (!range) {
      fmt::print(stderr, "mendora-cli: --region {}: {}\n", text, kRegionParameterError);
      return kExitUsage;
    }
    StderrReporter reporter("region");
    if (!ops::CreateRegion(medium, range->start, range->size, &reporter).region) return kExitFailure;
    if (reporter.worstLevel() >= kLogError) return kExitFailure;
  }
  return kExitOk;
}

}  // namespace mendora::cli

// mendora-cli: the command-line face of the core libraries. Results go to stdout, errors and
// warnings to stderr; the exit statuses are in exit_status.h.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <csignal>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "device/operation/operation.h"

namespace mendora::cli {

int FinishCommand(bool ok, const std::string& cancelLine) {
  if (g_cancelRequest.load() != 0) {
    fmt::print(stderr, "{}\n", cancelLine);
    return kExitCanceled;
  }
  return ok ? kExitOk : kExitFailure;
}

}  // namespace mendora::cli

namespace {

void OnCancelSignal(int) { mendora::g_cancelRequest.store(1); }

// SIGINT and SIGTERM ask for a cancel; a second one ends the process at once.
void InstallCancelSignals() {
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mendora::cli;
  InstallCancelSignals();

  CLI::App app{"mendora-cli: find and recover data on HFS-family disks (media are only read)"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "mendora-cli " MENDORA_VERSION);

  CommandRunner runner;
  AddDevicesCommand(app, runner);
  AddPartitionsCommand(app, runner);
  AddAnalyseCommand(app, runner);
  AddFreeSpaceCommand(app, runner);
  AddCatCommand(app, runner);
  AddRaidGridCommand(app, runner);
  AddOfficeRenameCommand(app, runner);
  AddQuickScanCommand(app, runner);
  AddDeepScanCommand(app, runner);
  AddRecoverCommand(app, runner);
  AddCarveCommand(app, runner);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? kExitOk : kExitUsage;
  }
  return runner ? runner() : kExitUsage;
}

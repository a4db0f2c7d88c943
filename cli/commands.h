// The subcommands of mendora-cli. Each lives in its own command_*.cpp and adds itself to the
// application; when its subcommand is chosen on the command line, it stores what to run.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace mendora::cli {

// Runs the chosen command; returns its exit status (exit_status.h).
using CommandRunner = std::function<int()>;

void AddDevicesCommand(CLI::App& app, CommandRunner& runner);
void AddPartitionsCommand(CLI::App& app, CommandRunner& runner);
void AddAnalyseCommand(CLI::App& app, CommandRunner& runner);
void AddFreeSpaceCommand(CLI::App& app, CommandRunner& runner);
void AddCatCommand(CLI::App& app, CommandRunner& runner);
void AddRaidGridCommand(CLI::App& app, CommandRunner& runner);
void AddOfficeRenameCommand(CLI::App& app, CommandRunner& runner);
void AddQuickScanCommand(CLI::App& app, CommandRunner& runner);
void AddDeepScanCommand(CLI::App& app, CommandRunner& runner);
void AddRecoverCommand(CLI::App& app, CommandRunner& runner);
void AddCarveCommand(CLI::App& app, CommandRunner& runner);

// The closing status of a command: 130 with the cancel line on stderr after SIGINT or SIGTERM,
// else 0 or 1 by `ok`.
int FinishCommand(bool ok, const std::string& cancelLine);

}  // namespace mendora::cli

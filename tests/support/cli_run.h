// Running the mendora-cli binary under test from a test, as a user's shell would.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mendora::test {

struct CliRun {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The whole content of a file; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

// Runs mendora-cli (CliPath) with the arguments (none holds a quote) under sh, stdin from
// /dev/null, stdout and stderr kept in files of workDir.
CliRun RunCli(const std::vector<std::string>& args, const std::filesystem::path& workDir);

// Starts mendora-cli with the arguments, without a shell, stdout and stderr into the same files
// of workDir; the process id, -1 when it could not be started.
pid_t SpawnCli(const std::vector<std::string>& args, const std::filesystem::path& workDir);

// Waits for a run SpawnCli started and collects it.
CliRun WaitCli(pid_t pid, const std::filesystem::path& workDir);

}  // namespace mendora::test

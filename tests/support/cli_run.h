// Running the mendora-cli binary under test from a test, as a user's shell would.
#pragma once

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

}  // namespace mendora::test

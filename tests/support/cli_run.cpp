#include "tests/support/cli_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/fixture_path.h"

namespace mendora::test {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CliRun RunCli(const std::vector<std::string>& args, const std::filesystem::path& workDir) {
  std::string line = "'" + CliPath() + "'";
  for (const std::string& a : args) line += " '" + a + "'";
  line += " > '" + (workDir / "stdout").string() + "' 2> '" + (workDir / "stderr").string() + "' < /dev/null";
  const int raw = std::system(line.c_str());
  CliRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(workDir / "stdout");
  r.err = Slurp(workDir / "stderr");
  return r;
}

}  // namespace mendora::test

/*
 * Runs the command-line tool as a child process and gathers its exit status and output. One route
 * blocks in a shell until the tool ends; the other spawns it directly and returns a process id, so
 * a test can act while it runs and collect it later. Both routes pass output through the same two
 * files in the work directory, so concurrent runs need separate directories.
 */
#include "tests/support/cli_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/fixture_path.h"

extern char** environ;

namespace mendora::test {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CliRun RunCli(const std::vector<std::string>& args, const std::filesystem::path& workDir) {
  std::string line = "'" + CliPath() + "'";
  // Single quotes keep spaces and shell characters in an argument literal.
  for (const std::string& a : args) line += " '" + a + "'";
  line += " > '" + (workDir / "stdout").string() + "' 2> '" + (workDir / "stderr").string() + "' < /dev/null";
  const int raw = std::system(line.c_str());
  CliRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(workDir / "stdout");
  r.err = Slurp(workDir / "stderr");
  return r;
}

pid_t SpawnCli(const std::vector<std::string>& args, const std::filesystem::path& workDir) {
  std::vector<std::string> argv{CliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers refer into argv's strings, so argv must stay unchanged until posix_spawn
  // returns. The null entry added next ends the list.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (workDir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (workDir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

CliRun WaitCli(pid_t pid, const std::filesystem::path& workDir) {
  CliRun r;
  int status = 0;
  // The pid check matters because waitpid(-1) would wait for any child of the test. After a failed
  // start or a death by signal, status keeps its default of -1. The output files are read only
  // after the wait, once the child has finished writing.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = Slurp(workDir / "stdout");
  r.err = Slurp(workDir / "stderr");
  return r;
}

}  // namespace mendora::test

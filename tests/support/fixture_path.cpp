/*
 * Turns two environment variables into paths and explains which test input is absent. An empty
 * result means "not set" from the path functions but "nothing missing" from the check.
 */
#include "tests/support/fixture_path.h"

#include <cstdlib>
#include <filesystem>

namespace mendora::test {

std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("MENDORA_FIXTURES");
  if (!dir || !*dir) return {};
  return std::string(dir) + "/" + name;
}

std::string CliPath() {
  const char* cli = std::getenv("MENDORA_CLI");
  return cli ? std::string(cli) : std::string();
}

std::string MissingFixtures(std::initializer_list<std::string> names) {
  static const std::string kHow = "; run ctest -R fixtures.generate to make the test media";
  // With the variable set, an empty name still yields the directory and a slash, so an empty
  // result can only mean it is unset.
  if (FixturePath("").empty()) return "MENDORA_FIXTURES is not set" + kHow;
  for (const std::string& name : names) {
    // The error_code overload reports a failed lookup as false instead of throwing, so an
    // unreadable path counts as missing.
    std::error_code ec;
    if (!std::filesystem::exists(FixturePath(name), ec)) return "fixture " + FixturePath(name) + " is missing" + kHow;
  }
  return {};
}

}  // namespace mendora::test

#include "tests/support/fixture_path.h"

#include <cstdlib>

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

}  // namespace mendora::test

// Where the generated real-tool fixtures live, and the command-line tool under test.
#pragma once

#include <string>

namespace mendora::test {

// Full path of a generated fixture file; empty when MENDORA_FIXTURES is not set.
std::string FixturePath(const std::string& name);
// Full path of the mendora-cli binary under test; empty when MENDORA_CLI is not set.
std::string CliPath();

}  // namespace mendora::test

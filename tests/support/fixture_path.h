// Where the generated real-tool fixtures live, and the command-line tool under test.
#pragma once

#include <initializer_list>
#include <string>

namespace mendora::test {

// Full path of a generated fixture file; empty when MENDORA_FIXTURES is not set.
std::string FixturePath(const std::string& name);
// Full path of the mendora-cli binary under test; empty when MENDORA_CLI is not set.
std::string CliPath();

// Why a test that reads these generated fixtures cannot run ("... run ctest -R
// fixtures.generate"); empty when MENDORA_FIXTURES is set and every one of them is there.
std::string MissingFixtures(std::initializer_list<std::string> names);

}  // namespace mendora::test

// Skips the running test (from its body, SetUp or SetUpTestSuite) when one of the named
// fixtures was not generated, saying which and how to make them.
#define MENDORA_NEED_FIXTURES(...)                                                             \
  do {                                                                                         \
    if (const std::string mendora_missing_ = ::mendora::test::MissingFixtures({__VA_ARGS__});  \
        !mendora_missing_.empty())                                                             \
      GTEST_SKIP() << mendora_missing_;                                                        \
  } while (false)

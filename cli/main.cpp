#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
  CLI::App app{"mendora-cli: find and recover data on HFS-family disks"};
  app.require_subcommand(1);
  CLI11_PARSE(app, argc, argv);
  return 0;
}

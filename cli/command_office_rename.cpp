// mendora-cli office-rename: gives Office documents in a folder tree the extension of their
// type, as Quillet does, in a fixed order (depth-first, names in byte order).
#include <fmt/core.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "device/operation/operation.h"
#include "device/text_codec.h"
#include "quillet/document_walk.h"

namespace mendora::cli {

namespace {

using quillet::DocumentRow;
using quillet::RowOutcome;

struct OfficeRenameOptions {
  std::string folder;
  bool dryRun = false;
  bool json = false;
};

// Prints each row as it arrives (one JSON object per line inside one array with --json) and
// says on stderr why a file could not be handled.
class PrintingSink : public quillet::RowSink {
 public:
  explicit PrintingSink(const OfficeRenameOptions& o) : o_(o) {}

  void Row(const DocumentRow& row) override {
    const bool succeeded = quillet::Succeeded(row.outcome);
    if (o_.json) {
      const nlohmann::ordered_json item = {
          {"path", SanitizeUtf8(row.path)},
          {"newPath", succeeded ? nlohmann::ordered_json(SanitizeUtf8(row.newPath)) : nlohmann::ordered_json()},
          {"result", quillet::ResultText(row.outcome)},
      };
      fmt::print("{}{}", rows_ == 0 ? "[\n  " : ",\n  ", item.dump());
    } else if (o_.dryRun && succeeded) {
      fmt::print("{}\t{}\n", SanitizeUtf8(row.path), SanitizeUtf8(row.newPath));
    } else {
      fmt::print("{}\t{}\n", SanitizeUtf8(row.path), quillet::ResultText(row.outcome));
    }
    ++rows_;
    Explain(row);
  }

  void Finish() const { if (o_.json) fmt::print("{}\n", rows_ == 0 ? "[]" : "\n]"); }
  bool ok() const { return ok_; }

 private:
  void Explain(const DocumentRow& row) {
    const std::string path = SanitizeUtf8(row.path);
    switch (row.outcome) {
      case RowOutcome::Renamed:
      case RowOutcome::AlreadyNamed:
      case RowOutcome::Planned:
      case RowOutcome::NotRecognised:
      case RowOutcome::NotRegularFile:
        return;
      case RowOutcome::Unreadable:
        fmt::print(stderr, "mendora-cli: office-rename: cannot read {}: {}\n", path,
                   std::strerror(row.error));
        break;
      case RowOutcome::NameTaken:
        fmt::print(stderr, "mendora-cli: office-rename: {} is a {} file, but {} exists; left as it is\n",
                   path, row.extension, SanitizeUtf8(row.newPath));
        break;
      case RowOutcome::RenameFailed:
        fmt::print(stderr, "mendora-cli: office-rename: cannot rename {} to {}: {}\n", path,
                   SanitizeUtf8(row.newPath), std::strerror(row.error));
        break;
      case RowOutcome::FolderUnreadable:
        fmt::print(stderr, "mendora-cli: office-rename: cannot list folder {}: {}\n", path,
                   std::strerror(row.error));
        break;
    }
    ok_ = false;
  }

  const OfficeRenameOptions& o_;
  std::size_t rows_ = 0;
  bool ok_ = true;
};

int RunOfficeRename(const OfficeRenameOptions& o) {
  PrintingSink sink(o);
  const quillet::WalkMode mode = o.dryRun ? quillet::WalkMode::DryRun : quillet::WalkMode::Rename;
  quillet::WalkDocuments(o.folder, mode, g_cancelRequest, sink);
  sink.Finish();
  return FinishCommand(sink.ok(), "office-rename: " + o.folder + " is canceled");
}

}  // namespace

void AddOfficeRenameCommand(CLI::App& app, CommandRunner& runner) {
  auto o = std::make_shared<OfficeRenameOptions>();
  CLI::App* sub = app.add_subcommand(
      "office-rename",
      "Give Word, Excel and PowerPoint documents under DIR the extension of their content "
      "(never replacing a file)");
  sub->add_option("DIR", o->folder, "Folder to walk")->required();
  sub->add_flag("--dry-run", o->dryRun, "Print the new names, rename nothing");
  sub->add_flag("--json", o->json,
                "Print a JSON array of {path, newPath (null when not renamed), result}");
  sub->callback([&runner, o] { runner = [o] { return RunOfficeRename(*o); }; });
}

}  // namespace mendora::cli

// The walk over a folder tree: every file is classified and, when recognised, given the
// extension of its type. Rows are reported in walk order through a RowSink.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace mendora::quillet {

inline constexpr std::string_view kSuccessText = "成功";
inline constexpr std::string_view kFailureText = "失败";

// Folders nested deeper than this below the chosen one are reported, not walked.
inline constexpr int kMaxFolderDepth = 256;

enum class RowOutcome : std::uint8_t {
  Renamed,           // recognised and renamed to newPath
  AlreadyNamed,      // recognised; its name already ends in the extension, left as it is
  Planned,           // dry run: recognised, would be renamed to newPath
  NotRecognised,     // left as it is
  NotRegularFile,    // a symbolic link, device, pipe or socket: not opened
  Unreadable,        // could not be opened or read (error)
  NameTaken,         // recognised, but another entry has the new name: left as it is
  RenameFailed,      // recognised, the rename failed for another reason (error)
  FolderUnreadable,  // a folder that could not be listed, or lies too deep (error)
};

// True for the outcomes shown as "成功".
bool Succeeded(RowOutcome outcome);
// "成功" or "失败".
std::string_view ResultText(RowOutcome outcome);

// One visited file, or a folder that could not be walked.
struct DocumentRow {
  std::string path;            // the full path before any renaming
  std::string newPath;         // Renamed, AlreadyNamed, Planned, NameTaken: the new name's path
  std::string_view extension;  // the recognised type; empty when none
  RowOutcome outcome = RowOutcome::NotRecognised;
  int error = 0;               // errno for Unreadable, RenameFailed and FolderUnreadable
};

// Receives the rows in walk order, on the walking thread; the row is handled when Row returns.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Row(const DocumentRow& row) = 0;
};

enum class WalkMode : std::uint8_t {
  Rename,
  DryRun,  // classify and plan the names, rename nothing
};

// Walks folder depth-first, names in byte order, each folder's entries read in full before
// any is handled; a sub-folder is walked before the next entry; symbolic links are never
// followed. stop is polled before each entry at every level. Returns false when stopped.
bool WalkDocuments(const std::string& folder, WalkMode mode, const std::atomic<int>& stop,
                   RowSink& sink);

}  // namespace mendora::quillet

// Recovery: copies found records out of a volume into a folder, with their folder structure,
// names made safe, nothing overwritten and modification times kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/disk_device.h"
#include "hfsplus/file_content.h"
#include "hfsplus/file_type_node.h"
#include "hfsplus/hfs_volume.h"
#include "hfsplus/recover_output.h"

namespace mendora {

struct RecoverOptions {
  std::string destination;         // an existing folder, not on the medium being read
  std::int32_t filterMark = 0;     // a folder brings the records below it with this mark
};

enum class RecoverStatus : std::uint8_t { Ok, Partial, Failed };

// One file attempted.
struct RecoveredFile {
  const CatalogNode* record = nullptr;          // a catalog record, or
  const FileTypeNode* fileTypeRecord = nullptr;  // a file-type result's file
  std::string path;     // in the folder tree, as analyse shows it
  std::string outPath;  // relative to the destination; empty when nothing was created
  std::string nameOnDisk;  // the record's own name in UTF-8 when the one written differs
  std::uint64_t size = 0;
  RecoverStatus status = RecoverStatus::Ok;
};

struct RecoverSummary {
  bool refused = false;   // the destination cannot be used; nothing was written
  bool canceled = false;
  std::uint64_t files = 0;    // written, partial ones included
  std::uint64_t folders = 0;  // created
  std::uint64_t bytes = 0;    // written
  std::uint64_t partial = 0;  // written with zeros for bytes that could not be read, or short of their size
  std::uint64_t failed = 0;   // not written, or not completely
  std::vector<RecoveredFile> entries;  // in the order written
};

// Writes every selected record of the analysed volume, and every record below a selected
// folder whose filterMark equals options.filterMark (nothing below a folder whose mark
// differs), under options.destination along its folder path from the top-level folder.
//
// Names: UTF-8, HFS Plus names composed (ComposedName); "/" becomes ":", NUL "_", an empty
// name or "." or ".." "_unnamed_<cnid>"; a name is cut only when it does not fit: past
// kMaxNameBytes, to make room for " (N)", or shorter when the destination refuses it as too
// long. Each rewrite but the composition and the number is logged. Files and folders
// are created relative to their parent's descriptor, never following a link, so no name
// reaches outside the destination. Nothing that exists is overwritten: a taken name gets
// " (N)" before its last "." (at the end without one), N = 2, 3, ... the first free; folders
// of one name merge. Content: the data fork as StreamFileContent hands it on, in 2 MiB pieces,
// unreadable pieces as zeros; a file with such pieces, or with a size its extents do not
// map, is partial; from an image file whose bytes the extents map completely the
// pieces are copied inside the kernel (once one such copy has worked, into a FolderOutput, by
// two workers beside the recovery, a few files at a time, each file still listed in the order
// begun), and a file falling short is read through the volume. Times: each file's and created folder's modification time from
// modifyTime as UTC; 0 leaves the time of writing.
//
// Refused (logged, nothing written) when the destination is no folder or its file system
// lies on the medium. Progress: bytes of the selected files, scaled into 32 bits; the cancel
// request is polled at every piece and record. Logs one line per failed or partial file and
// a closing summary, kind "Recover".
RecoverSummary RecoverRecords(HfsVolume& volume, const std::vector<const CatalogNode*>& selection,
                              const RecoverOptions& options);
// The same into output instead of the folder options.destination.
RecoverSummary RecoverRecords(HfsVolume& volume, const std::vector<const CatalogNode*>& selection,
                              const RecoverOptions& options, RecoverOutput& output);

// Where a file-type result's bytes come from (the file-type scan's streaming read).
using FileTypeStreamer =
    std::function<ContentStreamResult(HfsVolume&, const FileTypeNode&, const ContentSink&)>;

// The same for the nodes of a file-type result (a "FILETYPE" partition): the folders from
// "Root" down, each file's byte range through stream, marks compared as filterMarks are.
// Their nodes carry no time, so files keep the time of writing; an unusable name becomes
// "_unnamed_<offset>".
RecoverSummary RecoverFileTypeNodes(HfsVolume& volume, const std::vector<const FileTypeNode*>& selection,
                                    const RecoverOptions& options, const FileTypeStreamer& stream);

// True when files may be written below folder while medium is read: folder is an existing
// folder whose file system lies on no block device of the medium. Else false with the reason.
bool IsRecoverDestinationAllowed(const std::string& folder, const DiskDevice& medium, std::string* why);

// The longest name, in bytes, that Linux file systems take.
inline constexpr std::size_t kMaxNameBytes = 255;

// The name with " (n)" inserted before its last "." (at its end without one); n < 2: the name.
// When that is longer than limit bytes, the part before the " (n)" is cut on a character
// boundary, keeping an extension of up to 16 bytes.
std::string NumberedName(const std::string& name, std::uint32_t n, std::size_t limit = kMaxNameBytes);

// The name a record is written under, and whether it differs from the record's composed name.
std::string SafeFileName(const CatalogNode& record, bool* rewritten);
// The same for a UTF-8 name; id fills "_unnamed_<id>".
std::string SafeUtf8Name(const std::string& original, const std::string& id, bool* rewritten);

}  // namespace mendora

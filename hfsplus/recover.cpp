#include "hfsplus/recover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>

#include "device/hfs_flavour.h"
#include "device/operation/operation.h"
#include "device/text_codec.h"
#include "hfsplus/display_text.h"
#include "hfsplus/file_content.h"
#include "hfsplus/hfs_text.h"
#include "hfsplus/output_target.h"
#include "hfsplus/recover_copies.h"
#include "hfsplus/record_paths.h"

namespace mendora {

namespace {

constexpr std::string_view kKind = "Recover";
constexpr std::uint32_t kMaxNumber = 100000;
// Folder levels kept open at once; deeper records fail.
constexpr std::size_t kMaxDepth = 400;
// An extension kept when a name is cut, at most this long with its ".".
constexpr std::size_t kKeptExtensionBytes = 16;
// Names are not cut below this for a destination that refuses them as too long.
constexpr std::size_t kShortestCut = 8;
// Workers copying an image file's bytes beside the recovery, and the files begun and not
// finished at most.
constexpr unsigned kCopyWorkers = 2;
constexpr std::size_t kMaxPending = 4;

// One folder on the path of the record being visited.
template <typename N>
struct LevelOf {
  const N* node = nullptr;
  RecoverOutput::Handle fd = RecoverOutput::kNone;  // open once made
  bool failed = false;  // could not be made; nothing below it is written
  bool created = false;
  std::string outPath;
};

// A stretch of the medium: offset and length.
using MediumRun = std::pair<std::uint64_t, std::uint64_t>;

// Where the first n.size bytes of a fork lie on the medium, through its extents and the
// overflow records (perRecord extents each); false when they do not map all of them.
bool ForkRuns(const HfsVolume& v, const CatalogNode& n, std::size_t perRecord, std::vector<MediumRun>& runs) {
  runs.clear();
  if (!v.partition || v.partition->start < 0 || v.partition->dataOffset < 0) return false;
  const std::uint64_t blockSize = v.partition->blockSize;
  const std::uint64_t base = static_cast<std::uint64_t>(v.partition->start) +
                             static_cast<std::uint64_t>(v.partition->dataOffset);
  if (blockSize == 0 || base > (std::uint64_t{1} << 62)) return false;
  // A size the volume cannot hold is streamed, which keeps to what the volume holds.
  if (ClampToVolume(v, n.size) < n.size) return false;
  std::uint64_t remaining = n.size;
  bool unmapped = false;  // such blocks are streamed, as zeros
  ForEachForkExtent(v, n, perRecord, [&] { return remaining > 0; }, [&](const Extent& e) {
    const std::uint64_t length = std::min<std::uint64_t>(remaining, e.blockCount * blockSize);
    if (e.startBlock == kUnmappedBlock) unmapped = true;
    if (length > 0) runs.emplace_back(base + e.startBlock * blockSize, length);
    remaining -= length;
  });
  return remaining == 0 && !unmapped;
}

RecoveredFile Entry(const CatalogNode* n, std::string path, std::string outPath, std::uint64_t size,
                    RecoverStatus status) {
  RecoveredFile f;
  f.record = n;
  f.path = std::move(path);
  f.outPath = std::move(outPath);
  f.size = size;
  f.status = status;
  return f;
}

RecoveredFile Entry(const FileTypeNode* n, std::string path, std::string outPath, std::uint64_t size,
                    RecoverStatus status) {
  RecoveredFile f = Entry(static_cast<const CatalogNode*>(nullptr), std::move(path), std::move(outPath), size, status);
  f.fileTypeRecord = n;
  return f;
}

struct CatalogTraits {
  using Node = CatalogNode;
  using Streamer = std::function<ContentStreamResult(HfsVolume&, const CatalogNode&, const ContentSink&)>;
  static bool IsFolder(const Node& n) { return IsFolderKind(n.kind); }
  template <typename F>
  static void ForEachChild(const Node& n, F f) {
    for (const Node* c : n.children) f(c);
  }
  static std::int32_t Mark(const Node& n) { return n.filterMark; }
  static std::uint32_t ModifyTime(const Node& n) { return n.modifyTime; }
  static std::string SafeName(const Node& n, bool* rewritten) { return SafeFileName(n, rewritten); }
  static std::string Id(const Node& n) { return std::to_string(n.cnid); }
  static std::uint64_t Bytes(const HfsVolume& v, const Node& n) { return StreamableBytes(v, n); }
  static std::string RawName(const Node& n) { return Utf16ToUtf8(n.name); }
  // A file whose data the file system keeps compressed outside its data fork, which is empty.
  static bool DataElsewhere(const Node& n) { return n.compressed && n.size == 0; }
  template <typename Visit>
  static void Walk(const HfsVolume& v, Visit visit) { WalkTree(v, visit); }
  static bool Runs(const HfsVolume& v, const Node& n, std::vector<MediumRun>& runs) {
    const std::size_t perRecord = v.partition ? ExtentsPerRecord(FlavourOf(*v.partition)) : 0;
    return perRecord > 0 && ForkRuns(v, n, perRecord, runs);
  }
};

struct FileTypeTraits {
  using Node = FileTypeNode;
  using Streamer = FileTypeStreamer;
  static bool IsFolder(const Node& n) { return n.IsFolder(); }
  template <typename F>
  static void ForEachChild(const Node& n, F f) {
    for (const Node& c : n.children) f(&c);
  }
  static std::int32_t Mark(const Node& n) { return n.mark; }
  static std::uint32_t ModifyTime(const Node&) { return 0; }
  static std::string SafeName(const Node& n, bool* rewritten) {
    return SafeUtf8Name(n.name, std::to_string(n.offset), rewritten);
  }
  static std::string Id(const Node& n) { return "at " + std::to_string(n.offset); }
  static std::uint64_t Bytes(const HfsVolume&, const Node& n) { return n.size; }
  static std::string RawName(const Node& n) { return n.name; }
  static bool DataElsewhere(const Node&) { return false; }
  static bool Runs(const HfsVolume&, const Node& n, std::vector<MediumRun>& runs) {
    runs.assign(1, MediumRun{n.offset, n.size});
    return true;
  }
  // Depth first below the "Root" folders, paths of names joined by "/".
  template <typename Visit>
  static void Walk(const HfsVolume& v, Visit visit) {
    std::vector<const Node*> tops;
    for (const Node& n : v.fileTypeGroups) tops.push_back(&n);
    WalkPaths<Node>(tops, [](const Node& n, auto f) { ForEachChild(n, f); }, AppendPathText, visit);
  }
  static void AppendPathText(std::string& path, const Node& n) {
    const std::size_t start = path.size();
    path += n.name;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), '/', ':');
  }
};

template <typename Tr>
class Recovery {
  using Node = typename Tr::Node;
  using Level = LevelOf<Node>;

 public:
  Recovery(HfsVolume& volume, const RecoverOptions& options, RecoverOutput& out, RecoverSummary& summary,
           typename Tr::Streamer stream)
      : volume_(volume), options_(options), out_(out), summary_(summary), messages_(volume.messageReceiver),
        stream_(std::move(stream)) {}

  ~Recovery() {
    CloseLevels(0);
    image_.Close();
  }

  bool OpenDestination() {
    std::string why;
    destination_ = out_.OpenRoot(&why);
    return destination_ != RecoverOutput::kNone || Refuse(why);
  }

  void Run(const std::vector<const Node*>& selection) {
    Select(selection);
    std::uint64_t total = 0;
    for (const Node* n : selected_)
      if (!Tr::IsFolder(*n)) total += Tr::Bytes(volume_, *n);
    while ((total >> shift_) > UINT32_MAX) ++shift_;
    Reporter* const progress = volume_.progressReceiver;
    SendProgressRange(progress, static_cast<std::uint32_t>(total >> shift_));
    volume_.progressReceiver = nullptr;  // the file streams report no steps of their own

    std::unordered_set<const Node*> visited;
    Tr::Walk(volume_, [&](const Node& n, std::size_t depth, const std::string& path) {
      if (summary_.canceled) return;
      if (CancelRequested()) {
        summary_.canceled = true;
        return;
      }
      CloseLevels(depth);
      if (depth >= kMaxDepth) {
        if (selected_.count(&n) && !Tr::IsFolder(n)) {
          Settle(progress);
          Fail(n, path, "", "it lies too deep");
        }
        return;
      }
      const bool chosen = selected_.count(&n) > 0 && visited.insert(&n).second;
      if (chosen && !Tr::IsFolder(n)) WriteFile(n, path, progress);
      Level level;
      level.node = &n;
      levels_.push_back(std::move(level));
      if (chosen && Tr::IsFolder(n)) MakeLevels(levels_.size());
    });
    Settle(progress);
    CloseLevels(0);
    volume_.progressReceiver = progress;
  }

 private:
  bool Refuse(const std::string& why) {
    summary_.refused = true;
    SendLog(messages_, "error", "Recover: " + options_.destination + ": refused as the destination: " + why,
            kLogError);
    return false;
  }

  // The selected records and what the filter shows below the selected folders.
  void Select(const std::vector<const Node*>& selection) {
    std::vector<const Node*> stack;
    for (const Node* s : selection) {
      if (!s || !selected_.insert(s).second) continue;
      stack.push_back(s);
      while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        Tr::ForEachChild(*n, [&](const Node* c) {
          if (Tr::Mark(*c) == options_.filterMark && selected_.insert(c).second) stack.push_back(c);
        });
      }
    }
  }

  // Levels from depth on are done: created folders get their times, descriptors close.
  void CloseLevels(std::size_t depth) {
    while (levels_.size() > depth) {
      Level& l = levels_.back();
      if (l.fd != RecoverOutput::kNone) {
        if (l.created) out_.SetModifyTime(l.fd, Tr::ModifyTime(*l.node));
        out_.Close(l.fd);
      }
      levels_.pop_back();
    }
  }

  void LogWrittenAs(const Node& n, const std::string& name) {
    SendLog(messages_, std::string(kKind),
            "Name of record " + Tr::Id(n) + " \"" + SanitizeUtf8(Tr::RawName(n)) + "\" written as \"" + name + "\"",
            kLogInfo);
  }

  std::string NameFor(const Node& n) {
    bool rewritten = false;
    std::string name = Tr::SafeName(n, &rewritten);
    if (rewritten) LogWrittenAs(n, name);
    return name;
  }

  // Creates n below a folder through create(name, error), which gives a handle or kNone and
  // the error: its safe name, then " (2)", " (3)", ... while the name is taken, each cut
  // shorter while the destination refuses it as too long. name is the last name tried.
  template <typename Create>
  RecoverOutput::Handle CreateNamed(const Node& n, Create create, std::string& name, int& error) {
    const std::string base = NameFor(n);
    std::size_t limit = kMaxNameBytes;
    for (std::uint32_t k = 1; k <= kMaxNumber;) {
      name = NumberedName(base, k, limit);
      error = EINVAL;
      if (name.empty() || name == "." || name == "..") return RecoverOutput::kNone;
      const RecoverOutput::Handle h = create(name, error);
      if (h != RecoverOutput::kNone) {
        if (name != NumberedName(base, k, SIZE_MAX)) LogWrittenAs(n, name);  // cut
        return h;
      }
      if (error == EEXIST) {
        ++k;
      } else if (error == ENAMETOOLONG && name.size() > kShortestCut) {
        limit = name.size() - 1;
      } else {
        break;
      }
    }
    return RecoverOutput::kNone;
  }

  // Makes (or enters) the folders of the first count levels; false when one cannot be.
  bool MakeLevels(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Level& l = levels_[i];
      if (l.failed) return false;
      if (l.fd != RecoverOutput::kNone) continue;
      const RecoverOutput::Handle parent = i == 0 ? destination_ : levels_[i - 1].fd;
      RecoverOutput::Folder f;
      std::string name;
      int error = 0;
      // A name taken by a file, a link or a mount: the next number.
      l.fd = CreateNamed(*l.node, [&](const std::string& tried, int& e) {
        f = out_.EnterFolder(parent, tried);
        e = f.error;
        return f.handle;
      }, name, error);
      if (l.fd == RecoverOutput::kNone) {
        if (error != EEXIST)
          SendLog(messages_, "error", "Recover: cannot create folder " + Join(i, name) + ": " + std::strerror(error),
                  kLogError);
        l.failed = true;
        return false;
      }
      if (f.made) ++summary_.folders;
      l.created = f.ours;
      l.outPath = Join(i, name);
    }
    return true;
  }

  // An image file's mapped bytes copied straight into out inside the kernel, in 2 MiB
  // pieces. False, with out empty again, when the medium is no plain image file or any piece
  // falls short: the caller then reads through the volume, which reports what is unreadable.
  bool CopyDirect(const Node& n, RecoverOutput::Handle out, Reporter* progress, ContentStreamResult& r) {
    if (copyState_ == CopyState::Untried) {
      copyState_ = CopyState::Off;
      if (volume_.device && volume_.device->IsKind(MediumKind::ImageFile)) {
        image_ = SectorReader{-1, volume_.device};
        if (image_.Open() && image_.CanCopyRange()) {
          copyState_ = CopyState::On;
          imageSize_ = QueryMediumSize(image_.handle);
        } else {
          image_.Close();
        }
      }
    }
    if (copyState_ != CopyState::On || !Tr::Runs(volume_, n, runs_)) return false;
    for (const MediumRun& run : runs_)
      if (run.first > imageSize_ || run.second > imageSize_ - run.first) return false;
    const std::uint64_t startDone = done_;
    const RunsCopy c = CopyRuns(out_, image_, out, runs_, [&](std::uint64_t k) {
      done_ += k;
      SendProgressPosition(progress, Position());
    });
    if (c.whole || c.canceled) {
      r.opened = true;
      r.bytes = c.copied;
      r.canceled = c.canceled;
      // From now on the copies may run beside the recovery.
      concurrent_ = out_.ConcurrentCopies();
      return true;
    }
    FellShort(c.error);
    done_ = startDone;
    out_.Empty(out);
    return false;
  }

  // A kernel copy that fell short with error: between file systems that cannot copy so
  // (or on an output that offers none) the bytes are read through the volume from now on.
  void FellShort(int error) {
    if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      image_.Close();
      copyState_ = CopyState::Off;
      concurrent_ = false;
    }
  }

  std::uint32_t Position() const { return static_cast<std::uint32_t>((done_ + pooled_.load()) >> shift_); }

  // Hands the copy of n's bytes into fd to the workers, once a copy of this recovery has
  // worked; false when it is to be written here. At most kMaxPending files wait at once.
  bool Submit(const Node& n, const std::string& path, const std::string& outPath, RecoverOutput::Handle fd,
              Reporter* progress) {
    if (!concurrent_ || copyState_ != CopyState::On || !Tr::Runs(volume_, n, runs_)) return false;
    for (const MediumRun& run : runs_)
      if (run.first > imageSize_ || run.second > imageSize_ - run.first) return false;
    if (!pool_) pool_ = std::make_unique<CopyPool>(out_, volume_.device, pooled_, kCopyWorkers);
    if (!pool_->started()) {
      concurrent_ = false;
      return false;
    }
    auto job = std::make_shared<CopyPool::Job>();
    job->file = fd;
    job->runs = runs_;
    pool_->Submit(job);
    pending_.push_back(Pending{&n, path, outPath, std::move(job)});
    while (pending_.size() > kMaxPending) FinishOldest(progress);
    return true;
  }

  // Finishes the files handed to the workers, oldest first, so they are listed in the order
  // they were begun.
  void Settle(Reporter* progress) {
    while (!pending_.empty()) FinishOldest(progress);
  }

  void FinishOldest(Reporter* progress) {
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    const CopyPool::Job& job = *p.job;
    pool_->Wait(job, [&] { SendProgressPosition(progress, Position()); });
    pooled_ -= job.result.copied;
    ContentStreamResult r;
    int writeError = 0;
    if (job.result.whole || job.result.canceled) {
      done_ += job.result.copied;
      r.opened = true;
      r.bytes = job.result.copied;
      r.canceled = job.result.canceled;
    } else {
      FellShort(job.result.error);
      out_.Empty(job.file);
      r = Stream(*p.node, job.file, progress, writeError);
    }
    SendProgressPosition(progress, Position());
    FinishFile(*p.node, p.path, p.outPath, job.file, r, writeError);
  }

  // n's bytes read through the volume into fd.
  ContentStreamResult Stream(const Node& n, RecoverOutput::Handle fd, Reporter* progress, int& writeError) {
    return stream_(volume_, n, [&](const std::uint8_t* d, std::size_t len) {
      if (!out_.Write(fd, d, len, &writeError)) return false;
      done_ += len;
      SendProgressPosition(progress, Position());
      return true;
    });
  }

  std::string Join(std::size_t level, const std::string& name) const {
    return level == 0 ? name : levels_[level - 1].outPath + "/" + name;
  }

  // Lists a file attempted, with its own name when the one written differs.
  void Note(const Node& n, const std::string& path, std::string outPath, RecoverStatus status) {
    RecoveredFile f = Entry(&n, path, std::move(outPath), n.size, status);
    const std::string onDisk = Tr::RawName(n);
    if (!f.outPath.empty() && std::string_view(f.outPath).substr(f.outPath.rfind('/') + 1) != onDisk)
      f.nameOnDisk = onDisk;
    summary_.entries.push_back(std::move(f));
  }

  void Fail(const Node& n, const std::string& path, std::string outPath, const std::string& why) {
    ++summary_.failed;
    Note(n, path, std::move(outPath), RecoverStatus::Failed);
    SendLog(messages_, "error", "Recover: " + SanitizeUtf8(path) + ": failed: " + why, kLogError);
  }

  void WriteFile(const Node& n, const std::string& path, Reporter* progress) {
    if (!MakeLevels(levels_.size())) {
      Settle(progress);
      return Fail(n, path, "", "its folder cannot be created");
    }
    const RecoverOutput::Handle parent = levels_.empty() ? destination_ : levels_.back().fd;
    int createError = 0;
    std::string name;
    const RecoverOutput::Handle fd = CreateNamed(n, [&](const std::string& tried, int& e) {
      return out_.CreateFile(parent, tried, &e);
    }, name, createError);
    const std::string outPath = Join(levels_.size(), name);
    if (fd == RecoverOutput::kNone) {
      Settle(progress);
      return Fail(n, path, "", "cannot create " + outPath + ": " + std::strerror(createError));
    }
    if (Submit(n, path, outPath, fd, progress)) return;
    Settle(progress);

    int writeError = 0;
    ContentStreamResult r;
    if (!CopyDirect(n, fd, progress, r)) r = Stream(n, fd, progress, writeError);
    FinishFile(n, path, outPath, fd, r, writeError);
  }

  // Closes a file written (r, and the first write error) and lists it.
  void FinishFile(const Node& n, const std::string& path, const std::string& outPath, RecoverOutput::Handle fd,
                  const ContentStreamResult& r, int writeError) {
    out_.SetModifyTime(fd, Tr::ModifyTime(n));
    const int closeError = out_.Close(fd);
    if (writeError == 0) writeError = closeError;
    summary_.bytes += r.bytes;
    if (!r.opened) return Fail(n, path, outPath, "the volume cannot be read");
    if (writeError != 0)
      return Fail(n, path, outPath, "writing " + outPath + ": " + std::strerror(writeError));
    ++summary_.files;
    RecoverStatus status = RecoverStatus::Ok;
    if (r.canceled) {
      summary_.canceled = true;
      status = RecoverStatus::Partial;
      SendLog(messages_, std::string(kKind),
              "Recover: " + SanitizeUtf8(path) + ": partial: canceled after " + std::to_string(r.bytes) +
                  " of " + std::to_string(n.size) + " bytes",
              kLogWarning);
    } else if (r.readErrors > 0 || r.unmappedBytes > 0) {
      status = RecoverStatus::Partial;
      std::string what;
      if (r.readErrors > 0) what = std::to_string(r.readErrors) + " unreadable pieces written as zeros";
      if (r.unmappedBytes > 0)
        what += (what.empty() ? "" : ", ") + std::string("size ") + std::to_string(n.size) + ", only " +
                std::to_string(r.bytes) + " bytes mapped and written";
      SendLog(messages_, std::string(kKind), "Recover: " + SanitizeUtf8(path) + ": partial: " + what, kLogWarning);
    } else if (Tr::DataElsewhere(n)) {
      status = RecoverStatus::Partial;
      SendLog(messages_, std::string(kKind),
              "Recover: " + SanitizeUtf8(path) +
                  ": partial: the file system keeps its data compressed in an attribute or the resource "
                  "fork, which this program does not read; written empty",
              kLogWarning);
    }
    if (status == RecoverStatus::Partial) ++summary_.partial;
    Note(n, path, outPath, status);
  }

  // A file handed to the workers and not finished yet.
  struct Pending {
    const Node* node = nullptr;
    std::string path;
    std::string outPath;
    std::shared_ptr<CopyPool::Job> job;
  };

  HfsVolume& volume_;
  const RecoverOptions& options_;
  RecoverOutput& out_;
  RecoverSummary& summary_;
  Reporter* messages_;
  typename Tr::Streamer stream_;
  RecoverOutput::Handle destination_ = RecoverOutput::kNone;
  std::vector<Level> levels_;
  std::unordered_set<const Node*> selected_;
  std::uint64_t done_ = 0;
  unsigned shift_ = 0;
  enum class CopyState { Untried, On, Off };
  CopyState copyState_ = CopyState::Untried;  // whether the image file is copied inside the kernel
  SectorReader image_;                         // open on it while it is
  std::uint64_t imageSize_ = 0;
  std::vector<MediumRun> runs_;
  bool concurrent_ = false;                    // copies may run on the workers
  std::atomic<std::uint64_t> pooled_{0};       // bytes the workers copied of files not finished
  std::deque<Pending> pending_;
  std::unique_ptr<CopyPool> pool_;             // destroyed first, joining its workers
};

}  // namespace

bool IsRecoverDestinationAllowed(const std::string& folder, const DiskDevice& medium, std::string* why) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = std::string("it cannot be opened as a folder: ") + std::strerror(errno);
    return false;
  }
  // The medium check looks at a file in the folder that is not there yet.
  std::string probe;
  for (int i = 0;; ++i) {
    probe = ".mendora-recover-check-" + std::to_string(i);
    struct stat ps {};
    if (::fstatat(fd, probe.c_str(), &ps, AT_SYMLINK_NOFOLLOW) != 0) break;
  }
  ::close(fd);
  return IsOutputAllowed(folder + "/" + probe, medium, why);
}

std::string NumberedName(const std::string& name, std::uint32_t n, std::size_t limit) {
  const std::string tag = n < 2 ? std::string() : " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  if (name.size() + tag.size() <= limit) {
    if (dot == std::string::npos) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
  }
  std::string ext;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtensionBytes &&
      tag.size() + name.size() - dot < limit)
    ext = name.substr(dot);
  std::size_t keep = std::min(limit > tag.size() + ext.size() ? limit - tag.size() - ext.size() : 0,
                              name.size() - ext.size());
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + tag + ext;
}

std::string SafeUtf8Name(const std::string& original, const std::string& id, bool* rewritten) {
  std::string name = SanitizeUtf8(original);
  for (char& c : name) {
    if (c == '/') c = ':';
    else if (c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "_unnamed_" + id;
  name = NumberedName(name, 1, kMaxNameBytes);
  if (rewritten) *rewritten = name != original;
  return name;
}

std::string SafeFileName(const CatalogNode& record, bool* rewritten) {
  return SafeUtf8Name(Utf16ToUtf8(ComposedName(record.name)), std::to_string(record.cnid), rewritten);
}

namespace {

template <typename Tr>
RecoverSummary Recover(HfsVolume& volume, const std::vector<const typename Tr::Node*>& selection,
                       const RecoverOptions& options, RecoverOutput& output, typename Tr::Streamer stream) {
  RecoverSummary summary;
  {
    Recovery<Tr> recovery(volume, options, output, summary, std::move(stream));
    if (!recovery.OpenDestination()) return summary;
    recovery.Run(selection);
  }
  SendLog(volume.messageReceiver, std::string(kKind),
          "Recovered " + std::to_string(summary.files) + " files and " + std::to_string(summary.folders) +
              " folders, " + std::to_string(summary.bytes) + " bytes (" +
              FormatSize(static_cast<std::int64_t>(summary.bytes)) + "); " + std::to_string(summary.partial) +
              " partial, " + std::to_string(summary.failed) + " failed",
          summary.failed + summary.partial > 0 ? kLogWarning : kLogSuccess);
  return summary;
}

}  // namespace

RecoverSummary RecoverRecords(HfsVolume& volume, const std::vector<const CatalogNode*>& selection,
                              const RecoverOptions& options) {
  FolderOutput output(options.destination, volume.device);
  return RecoverRecords(volume, selection, options, output);
}

RecoverSummary RecoverRecords(HfsVolume& volume, const std::vector<const CatalogNode*>& selection,
                              const RecoverOptions& options, RecoverOutput& output) {
  return Recover<CatalogTraits>(volume, selection, options, output, StreamFileContent);
}

RecoverSummary RecoverFileTypeNodes(HfsVolume& volume, const std::vector<const FileTypeNode*>& selection,
                                    const RecoverOptions& options, const FileTypeStreamer& stream) {
  FolderOutput output(options.destination, volume.device);
  return Recover<FileTypeTraits>(volume, selection, options, output, stream);
}

}  // namespace mendora

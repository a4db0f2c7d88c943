// Copies of an image file's bytes into recovered files inside the kernel, run by a few
// workers beside the recovery, so that copying one file overlaps creating and copying the
// next ones.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "device/disk_device.h"
#include "device/sector_reader.h"
#include "hfsplus/recover_output.h"

namespace mendora {

// What copying runs of the medium into a file did.
struct RunsCopy {
  std::uint64_t copied = 0;
  bool whole = false;     // every run copied
  bool canceled = false;  // a cancel request stopped it before its end
  int error = 0;          // of the piece that fell short (0: it copied nothing)
};

// Copies runs of the medium (offset, length) one after another into file through
// output.CopyFrom, in 2 MiB pieces, calling piece(bytes) after each; stops at a piece that
// falls short, or at a cancel request before the end.
RunsCopy CopyRuns(RecoverOutput& output, SectorReader& reader, RecoverOutput::Handle file,
                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs,
                  const std::function<void(std::uint64_t)>& piece);

class CopyPool {
 public:
  // One file's copy: its runs of the medium (offset, length), one after another into file.
  struct Job {
    RecoverOutput::Handle file = RecoverOutput::kNone;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    RunsCopy result;  // set by the worker before done
    bool done = false;
  };

  // workers threads copying through output's CopyFrom, each from a reader of its own on
  // device; copied counts every byte copied. No worker when threads cannot be made
  // (started() false).
  CopyPool(RecoverOutput& output, DiskDevice* device, std::atomic<std::uint64_t>& copied,
           unsigned workers);
  ~CopyPool();  // lets the jobs queued finish, then joins the workers
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  bool started() const { return !threads_.empty(); }
  void Submit(std::shared_ptr<Job> job);
  // Waits until job is done, calling tick about every 100 ms meanwhile.
  void Wait(const Job& job, const std::function<void()>& tick);

 private:
  void Work();

  RecoverOutput& output_;
  DiskDevice* device_;
  std::atomic<std::uint64_t>& copied_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace mendora

#include "hfsplus/recover_copies.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "device/operation/operation.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

CopyPool::CopyPool(RecoverOutput& output, DiskDevice* device, std::atomic<std::uint64_t>& copied,
                   unsigned workers)
    : output_(output), device_(device), copied_(copied) {
  try {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer workers, or none: the recovery copies on its own thread then.
  }
}

CopyPool::~CopyPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void CopyPool::Submit(std::shared_ptr<Job> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
  }
  queued_.notify_one();
}

void CopyPool::Wait(const Job& job, const std::function<void()>& tick) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!job.done) {
    finished_.wait_for(lock, std::chrono::milliseconds(100));
    if (job.done) break;
    lock.unlock();
    tick();
    lock.lock();
  }
}

void CopyPool::Work() {
  SectorReader reader{-1, device_};
  const bool open = reader.Open();
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    if (open) job->result = CopyRuns(output_, reader, job->file, job->runs, [this](std::uint64_t k) { copied_ += k; });
    else job->result.error = reader.lastError;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
    }
    finished_.notify_all();
  }
  reader.Close();
}

RunsCopy CopyRuns(RecoverOutput& output, SectorReader& reader, RecoverOutput::Handle file,
                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs,
                  const std::function<void(std::uint64_t)>& piece) {
  RunsCopy c;
  std::uint64_t total = 0;
  for (const auto& run : runs) total += run.second;
  for (const auto& [offset, length] : runs) {
    std::uint64_t from = offset;
    for (std::uint64_t left = length; left > 0;) {
      int error = 0;
      const std::int64_t k = output.CopyFrom(
          reader, from, file, static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes)), &error);
      if (k <= 0) {
        c.error = k < 0 ? error : 0;
        return c;
      }
      from += static_cast<std::uint64_t>(k);
      left -= static_cast<std::uint64_t>(k);
      c.copied += static_cast<std::uint64_t>(k);
      piece(static_cast<std::uint64_t>(k));
      if (CancelRequested() && c.copied < total) {
        c.canceled = true;
        return c;
      }
    }
  }
  c.whole = true;
  return c;
}

}  // namespace mendora

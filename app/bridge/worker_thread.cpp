#include "app/bridge/worker_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace mendora::bridge {

namespace {

// The threads blocked in CallOnThreadOf on this thread, innermost last: a handler may run a
// nested event loop that serves another worker's call.
thread_local std::vector<std::thread::id> t_blockedCallers;

class HandlingCall {
 public:
  explicit HandlingCall(std::thread::id caller) { t_blockedCallers.push_back(caller); }
  ~HandlingCall() { t_blockedCallers.pop_back(); }
  HandlingCall(const HandlingCall&) = delete;
  HandlingCall& operator=(const HandlingCall&) = delete;
};

}  // namespace

void CallOnThreadOf(QObject* context, const std::function<void()>& call) {
  if (QThread::currentThread() == context->thread()) {
    call();
    return;
  }
  const std::thread::id caller = std::this_thread::get_id();
  QMetaObject::invokeMethod(
      context,
      [&call, caller] {
        const HandlingCall handling(caller);
        call();
      },
      Qt::BlockingQueuedConnection);
}

bool HandlingCallFrom(std::thread::id id) {
  return std::find(t_blockedCallers.begin(), t_blockedCallers.end(), id) != t_blockedCallers.end();
}

WorkerThread::WorkerThread(QObject* parent) : QObject(parent) {}

WorkerThread::~WorkerThread() { Wait(); }

bool WorkerThread::Start(std::function<void()> work) {
  if (running()) return false;
  return Launch(std::move(work), {});
}

bool WorkerThread::Adopt(std::thread running) {
  if (!running.joinable()) return false;
  Wait();
  const std::thread::id caller = running.get_id();
  return Launch([adopted = std::make_shared<std::thread>(std::move(running))] { adopted->join(); },
                caller);
}

bool WorkerThread::Launch(std::function<void()> body, std::thread::id caller) {
  done_.store(false);
  const unsigned run = ++run_;
  thread_ = std::thread([this, run, body = std::move(body)] {
    body();
    done_.store(true);
    QMetaObject::invokeMethod(
        this, [this, run] { OnEnded(run); }, Qt::QueuedConnection);
  });
  caller_ = caller == std::thread::id() ? thread_.get_id() : caller;
  return true;
}

bool WorkerThread::Wait() {
  if (!running()) return true;
  if (HandlingCallFrom(caller_)) return false;
  ++waiting_;
  while (!done_.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  --waiting_;
  if (thread_.joinable()) thread_.join();  // a nested Wait may have collected it
  return true;
}

void WorkerThread::OnEnded(unsigned run) {
  if (run != run_ || waiting_ > 0 || !thread_.joinable()) return;
  thread_.join();
  emit finished();
}

}  // namespace mendora::bridge

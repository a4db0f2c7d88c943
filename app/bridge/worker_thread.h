// Background work for a window: a worker thread whose calls into the GUI thread block until
// handled there, and whose end the GUI thread awaits without ever blocking those calls.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

namespace mendora::bridge {

// Runs call on the thread of context and returns once it has run there: directly when the
// caller already is that thread, else through a blocking queued call. The caller waits, so
// call may use the caller's references.
void CallOnThreadOf(QObject* context, const std::function<void()>& call);

// True while this thread handles a call from thread id made through CallOnThreadOf: that
// thread is blocked on this one, so waiting here for it to end can never return.
bool HandlingCallFrom(std::thread::id id);

// One worker thread at a time. Its end reaches the owner's thread as finished(); waiting for
// it handles events in short steps, so a worker blocked in CallOnThreadOf is served meanwhile.
class WorkerThread : public QObject {
  Q_OBJECT

 public:
  explicit WorkerThread(QObject* parent = nullptr);
  // Waits for the work; the owner asks it to stop first, and never destroys it while handling
  // one of its worker's calls.
  ~WorkerThread() override;

  // Runs work on a new thread. False (nothing started) until earlier work has been collected.
  bool Start(std::function<void()> work);
  // Takes over a thread started elsewhere, for example by StartOperation, first waiting for
  // earlier work as Wait does. False for an empty thread.
  bool Adopt(std::thread running);

  // From Start until the work has ended and been collected.
  bool running() const { return thread_.joinable(); }

  // Waits, handling events, until the work has ended, then collects it; finished() is not
  // emitted for it. False without waiting when called while handling a call from the worker:
  // the work then ends after that call returns, and finished() reports it.
  bool Wait();

 signals:
  // The work ended and was collected on the owner's thread.
  void finished();

 private:
  bool Launch(std::function<void()> body, std::thread::id caller);
  void OnEnded(unsigned run);

  std::atomic<bool> done_{false};
  unsigned run_ = 0;        // counts the runs, so that a late end of a collected run is ignored
  int waiting_ = 0;         // nested Wait calls in progress
  std::thread::id caller_;  // the thread whose calls into the GUI thread the work makes
  std::thread thread_;
};

}  // namespace mendora::bridge

// The operation a window runs: started on a worker (through StartOperation, or as one action
// of the operations layer), stopped by the cancel request and a wait that keeps serving the
// worker's blocking reports.
#pragma once

#include <QObject>

#include <functional>

#include "app/bridge/worker_thread.h"
#include "device/operation/operation.h"
#include "device/operation/report.h"

namespace mendora::bridge {

class OperationThread : public QObject {
  Q_OBJECT

 public:
  explicit OperationThread(QObject* parent = nullptr);
  // Stops a running operation and waits for it.
  ~OperationThread() override;

  // Starts the operation on a worker. False when it is refused: another operation holds the
  // busy flag (the busy warning goes to messages). The receivers must outlive the run.
  bool Start(const OperationLines& lines, Reporter* messages, Reporter* progress,
             OperationWork work);

  // Runs one action of the operations layer on a worker; the action claims the busy flag
  // itself and writes its own lines. False (nothing started) while another operation holds the
  // busy flag (the busy warning goes to messages) or an earlier run is not yet collected.
  bool StartAction(Reporter* messages, std::function<void()> action);

  bool running() const { return worker_.running(); }

  // Sets the cancel request, then waits for the end as WorkerThread::Wait does: false when
  // called while handling one of the operation's reports, which only sets the request (the
  // end then comes as finished()).
  bool Stop();

 signals:
  // The operation ended by itself or after a cancel; not emitted for one ended by Stop.
  void finished();

 private:
  WorkerThread worker_;
};

}  // namespace mendora::bridge

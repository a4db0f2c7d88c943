#include "app/bridge/operation_thread.h"

namespace mendora::bridge {

OperationThread::OperationThread(QObject* parent) : QObject(parent) {
  connect(&worker_, &WorkerThread::finished, this, &OperationThread::finished);
}

OperationThread::~OperationThread() { Stop(); }

bool OperationThread::Start(const OperationLines& lines, Reporter* messages, Reporter* progress,
                            OperationWork work) {
  // Refused while an earlier run holds the busy flag; one that has given the flag back is past
  // its last report, so Adopt's wait for it is short.
  return worker_.Adopt(StartOperation(lines, messages, progress, std::move(work)));
}

bool OperationThread::StartAction(Reporter* messages, std::function<void()> action) {
  if (worker_.running() || RefuseWhenBusy(messages)) return false;
  return worker_.Start(std::move(action));
}

bool OperationThread::Stop() {
  if (!worker_.running()) return true;
  if (g_operationBusy.load() == 1) g_cancelRequest.store(1);  // not once the run has ended
  return worker_.Wait();
}

}  // namespace mendora::bridge

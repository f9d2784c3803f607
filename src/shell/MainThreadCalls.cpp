/*
 * Lets worker threads run calls on a QObject's thread and wait for them, and lets that thread keep
 * handling events while it waits on the workers.
 */
#include "shell/MainThreadCalls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>
#include <thread>

namespace qvl {

TMainThreadInvoker QtMainThreadInvoker(QObject* context) {
  return [context](const std::function<void()>& call) {
    if (QThread::currentThread() == context->thread()) {
      call();
      return;
    }
    // The lambda may capture `call` by reference because a blocking queued call returns only after
    // it has run.
    QMetaObject::invokeMethod(
        context, [&call] { call(); }, Qt::BlockingQueuedConnection);
  };
}

void ProcessEventsUntil(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace qvl

/*
 * Starts the body on its own thread and sets a shared flag once the body returns; hasExited reads
 * that flag.
 */
#include "Corvale/capture/RunThread.h"

namespace Corvale {

RunThread::RunThread(std::function<void()> body)
    : exited_(std::make_shared<std::atomic<bool>>(false)),
      thread_([body = std::move(body), exited = exited_] {
          body();
          exited->store(true);
      })
{
}

} // namespace Corvale

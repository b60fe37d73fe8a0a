#include "Corvale/base/AppExecutors.h"

namespace Corvale {

AppExecutors::AppExecutors()
    : engine(QStringLiteral("corvale-engine"), 1)
    , speech(QStringLiteral("corvale-speech"), 1)
    , io(QStringLiteral("corvale-io"), ioThreadCount)
    , storage(QStringLiteral("corvale-storage"), 1)
{
}

AppExecutors::~AppExecutors()
{
    shutdown();
}

void AppExecutors::shutdown()
{
    using Platform::qt::Executor;
    // Storage writes what is queued: dropping a checkpoint would lose speech.
    // The others only drop work nobody waits for any more.
    storage.shutdown(storageShutdownBound, Executor::QueuedWork::run);
    io.shutdown(shutdownBound, Executor::QueuedWork::drop);
    engine.shutdown(shutdownBound, Executor::QueuedWork::drop);
    speech.shutdown(shutdownBound, Executor::QueuedWork::drop);
}

} // namespace Corvale

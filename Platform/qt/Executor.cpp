#include "Platform/qt/Executor.h"

#include <QLoggingCategory>

namespace Platform::qt {

namespace {
Q_LOGGING_CATEGORY(executorLog, "corvale.platform.executor")
} // namespace

Executor::Executor(QString name, int threadCount)
    : name_(std::move(name))
    , pool_(new QThreadPool)
{
    pool_->setObjectName(name_);
    pool_->setMaxThreadCount(threadCount);
    // Idle threads stay: starting one costs more than keeping it.
    pool_->setExpiryTimeout(-1);
}

Executor::~Executor()
{
    // An abandoned pool would wait for its stuck work; its threads end with
    // the process instead.
    if (!abandoned_) {
        delete pool_;
    }
}

bool Executor::shutdown(std::chrono::milliseconds bound, QueuedWork queued)
{
    closed_ = true;
    if (queued == QueuedWork::drop) {
        pool_->clear();
    }
    if (pool_->waitForDone(static_cast<int>(bound.count()))) {
        return true;
    }
    qCWarning(executorLog) << "work on" << name_ << "did not end within" << bound.count() << "ms; left running";
    abandoned_ = true;
    return false;
}

} // namespace Platform::qt

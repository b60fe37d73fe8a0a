#pragma once

#include "Platform/qt/Executor.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <future>

namespace Platform::qt {

// Keeps one thread of `executor` busy until release(), so on a serial
// executor work queued meanwhile runs after what the test does in between.
class ExecutorHold {
public:
    explicit ExecutorHold(Executor& executor)
    {
        done_ = QtConcurrent::run(executor.pool(), [opened = opened_.get_future().share()] { opened.wait(); });
    }
    ~ExecutorHold() { release(); }

    ExecutorHold(const ExecutorHold&) = delete;
    ExecutorHold& operator=(const ExecutorHold&) = delete;

    void release()
    {
        if (!released_) {
            released_ = true;
            opened_.set_value();
            done_.waitForFinished();
        }
    }

private:
    std::promise<void> opened_;
    QFuture<void> done_;
    bool released_ = false;
};

} // namespace Platform::qt

#pragma once

#include "Corvale/testing/TestExecutors.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <future>

namespace Corvale::testing {

// Keeps the storage executor busy until release(), so work queued meanwhile
// runs after what the test does in between.
class StorageHold {
public:
    StorageHold()
    {
        done_
            = QtConcurrent::run(executors().storage.pool(), [opened = opened_.get_future().share()] { opened.wait(); });
    }
    ~StorageHold() { release(); }

    StorageHold(const StorageHold&) = delete;
    StorageHold& operator=(const StorageHold&) = delete;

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

} // namespace Corvale::testing

#pragma once

#include "Corvale/testing/TestExecutors.h"
#include "Platform/qt/testing/ExecutorHold.h"

namespace Corvale::testing {

// Keeps the storage executor busy until release(), so work queued meanwhile
// runs after what the test does in between.
class StorageHold : public Platform::qt::ExecutorHold {
public:
    StorageHold()
        : ExecutorHold(executors().storage)
    {
    }
};

} // namespace Corvale::testing

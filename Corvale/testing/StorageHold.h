#pragma once

#include "Corvale/testing/ExecutorHold.h"
#include "Corvale/testing/TestExecutors.h"

namespace Corvale::testing {

// Keeps the storage executor busy until release(), so work queued meanwhile
// runs after what the test does in between.
class StorageHold : public ExecutorHold {
public:
    StorageHold()
        : ExecutorHold(executors().storage)
    {
    }
};

} // namespace Corvale::testing

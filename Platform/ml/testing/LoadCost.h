#pragma once

#include "Platform/ml/ModelHostEnd.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace Platform::ml {

// What loading (and using) a model cost across every process: this
// process's resident memory at its highest above where it was, and that of
// the model's process the load started, at its highest above what it shared
// with its server as it began.
struct LoadCost {
    // Runs `load` (a load of a model, which must catch what it throws) on a
    // thread of as little stack as a thread pool's worker may have, and
    // measures it.
    static LoadCost of(const std::function<void()>& load);

    // Memory in all: this process's growth and the model process's.
    std::int64_t memoryBytes() const;

    // Nullopt where the kernel does not say.
    std::optional<std::int64_t> processGrowthBytes;
    // The model's process the load started, -1 when it started none.
    pid_t modelProcess = -1;
    std::int64_t modelProcessGrowthBytes = 0;
    // How it ended, when it has.
    std::optional<ModelHostEnd> end;
};

} // namespace Platform::ml

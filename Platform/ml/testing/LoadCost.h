#pragma once

#include "Platform/ml/ModelAdmission.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace Platform::ml {

// What a model's load cost across every process it started: this process's
// resident memory at its highest above where it was, and, when the load
// tried the archive, what its trial took.
struct LoadCost {
    // Runs `load` (a load of `folder`'s model, which must catch what it
    // throws) on a thread of as little stack as a thread pool's worker may
    // have, and measures it.
    static LoadCost of(const std::filesystem::path& folder, const std::function<void()>& load);

    // Memory in all: this process's growth, the trial's peak and its
    // server's.
    std::int64_t memoryBytes() const;

    // Nullopt where the kernel does not say.
    std::optional<std::int64_t> processGrowthBytes;
    // The trial of `folder`'s archive, if the load ran one.
    std::optional<ModelAdmission::TrialRecord> trial;
};

} // namespace Platform::ml

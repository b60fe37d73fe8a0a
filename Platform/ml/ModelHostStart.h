#pragma once

#include "Platform/ml/ModelHostLimits.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Platform::ml {

// What a model's process is started with (see ModelHosts, ModelHostServer):
// the model file it loads, its limits, and the most threads it computes on.
struct ModelHostStart {
    // The channels the program talks to one model's process on: as many
    // predictions of the model at once.
    static constexpr int channelCount = 4;
    // The stack of each OpenMP thread of a model's process (its server's
    // environment says so; see ModelHosts): its memory limit counts them, as
    // every mapping.
    static constexpr std::size_t openMpStackKiB = 2048;

    std::filesystem::path file;
    ModelHostLimits limits;
    int threads = 1;

    std::string encode() const;
    static std::optional<ModelHostStart> decode(const std::string& text);

    bool operator==(const ModelHostStart&) const = default;
};

} // namespace Platform::ml

#pragma once

#include "Platform/ml/ModelHostLimits.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Platform::ml {

// What a model's process is started with (see ModelHosts, ModelHostServer):
// the model file it loads, its limits, and the most threads it computes on.
struct ModelHostStart {
    std::filesystem::path file;
    ModelHostLimits limits;
    int threads = 1;

    std::string encode() const;
    static std::optional<ModelHostStart> decode(const std::string& text);

    bool operator==(const ModelHostStart&) const = default;
};

} // namespace Platform::ml

#pragma once

#include <filesystem>

namespace Murmuro {

// Where a host keeps the two online diarization models (compiled model
// folders). The engine itself neither builds nor reads it.
struct ModelPaths {
    std::filesystem::path segmentationPath;
    std::filesystem::path embeddingPath;

    bool operator==(const ModelPaths&) const = default;
};

} // namespace Murmuro

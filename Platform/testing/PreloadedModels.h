#pragma once

#include "Platform/ml/Model.h"

#include <filesystem>

namespace Platform::testing {

// Loads every model under `folder` (each folder holding a "model.pt") once,
// so that the model server's start (see Platform/ml/ModelServerConnection), once per
// program, is over before a test times what it does with the models: on a
// busy machine it alone takes seconds.
inline void preloadModelsUnder(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == "model.pt") {
            Platform::ml::Model::load(entry.path().parent_path());
        }
    }
}

} // namespace Platform::testing

#pragma once

#include "Platform/ml/Model.h"

#include <filesystem>

namespace Platform::testing {

// Loads every model under `folder` (each folder holding a "model.pt") once,
// so that the trial of a model this process has not seen (the trial
// program's start, then its load there; see Platform/ml/ModelAdmission) is
// over before a test times what it does with the models: on a busy machine
// the trial program alone takes seconds to start.
inline void admitModelsUnder(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == "model.pt") {
            Platform::ml::Model::load(entry.path().parent_path());
        }
    }
}

} // namespace Platform::testing

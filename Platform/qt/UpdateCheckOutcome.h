#pragma once

#include "Platform/qt/UpdateCheck.h"

#include <filesystem>
#include <string>

namespace Platform::qt {

// How one update check ended.
struct UpdateCheckOutcome {
    enum class Kind {
        // A newer release was downloaded and its signature verified: `file`.
        updateReady,
        upToDate,
        // The feed or the download could not be had or read: `detail` says why.
        failed,
        // The download did not carry a valid signature; the file is gone.
        badSignature,
        // The feed gave the release no usable signature, so it could not be
        // verified and nothing was downloaded.
        missingSignature,
        // The delegate refused the check: `detail` is its description.
        refused,
    };

    Kind kind = Kind::failed;
    UpdateCheck check = UpdateCheck::updates;
    // The release's display version (updateReady, badSignature,
    // missingSignature).
    std::string version;
    std::filesystem::path file;
    std::string detail;

    bool operator==(const UpdateCheckOutcome& other) const = default;
};

} // namespace Platform::qt

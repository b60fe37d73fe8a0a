#pragma once

#include <filesystem>
#include <string>

namespace Platform::ml {

// The loader's one error for a model file it does not load: PlatformError of
// domain "MLModel" saying "Failed to load model <file>: <reason>", whichever
// step (the archive, its admission, its trial, its import) refused it. Its
// code tells the file's fault from the installation's.
class ModelLoadFailure {
public:
    // The file was refused: damaged, not a model, or code a model may not
    // run.
    static constexpr long refusedCode = -1;
    // The file could not be tried: the model trial program is missing or
    // cannot start or confine itself. Reinstalling, not the file, mends it.
    static constexpr long trialUnavailableCode = -2;

    static std::string text(const std::filesystem::path& file, const std::string& reason);
    [[noreturn]] static void raise(const std::filesystem::path& file, const std::string& reason);
    [[noreturn]] static void raiseTrialUnavailable(const std::filesystem::path& file, const std::string& reason);
};

} // namespace Platform::ml

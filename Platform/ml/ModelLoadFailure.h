#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {
class PlatformError;
} // namespace Platform

namespace Platform::ml {

// The loader's errors for a model file: PlatformError of domain "MLModel".
// One it does not load says "Failed to load model <file>: <reason>",
// whichever step refused it (the archive, its code, its process); one whose
// process ended after it loaded says "Model <file> stopped: <reason>"; a
// prediction the model failed says "Model <file> failed: <reason>", with
// refusedCode. The code tells the file's fault from the installation's, and
// both from a model that stopped.
class ModelLoadFailure {
public:
    // The file was refused: damaged, not a model, or code a model may not
    // run.
    static constexpr long refusedCode = -1;
    // The model could not be loaded as it must be: the model server program
    // is missing or cannot start a process, or the process cannot confine
    // itself. Reinstalling, not the file, mends it.
    static constexpr long serverUnavailableCode = -2;
    // The model loaded, and its process ended since (it crashed, ran out of
    // its memory, or was ended when a cancelled prediction did not return):
    // every prediction of it fails until it is loaded again.
    static constexpr long stoppedCode = -3;

    static std::string text(const std::filesystem::path& file, const std::string& reason);
    [[noreturn]] static void raise(const std::filesystem::path& file, const std::string& reason);
    [[noreturn]] static void raiseServerUnavailable(const std::filesystem::path& file, const std::string& reason);

    static std::string stoppedText(const std::filesystem::path& file, const std::string& reason);
    static std::string failedText(const std::filesystem::path& file, const std::string& reason);
    // The file and the reason a text of text(), stoppedText() or failedText()
    // names, or the loader's words for a model file or folder that is not on
    // disk (the reason is those words, the file the one looked for); none
    // for any other text.
    struct Named {
        std::filesystem::path file;
        std::string reason;
    };
    static std::optional<Named> named(std::string_view text);
    // Whether `error` says a model stopped (stoppedCode in the "MLModel"
    // domain): that model is of no more use until it is loaded again.
    static bool isStopped(const PlatformError& error) noexcept;
};

} // namespace Platform::ml

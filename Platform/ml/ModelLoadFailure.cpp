#include "Platform/ml/ModelLoadFailure.h"

#include "Platform/PlatformError.h"

#include <initializer_list>

namespace Platform::ml {

std::string ModelLoadFailure::text(const std::filesystem::path& file, const std::string& reason)
{
    return "Failed to load model " + file.string() + ": " + reason;
}

void ModelLoadFailure::raise(const std::filesystem::path& file, const std::string& reason)
{
    throw PlatformError("MLModel", refusedCode, text(file, reason));
}

void ModelLoadFailure::raiseServerUnavailable(const std::filesystem::path& file, const std::string& reason)
{
    throw PlatformError("MLModel", serverUnavailableCode, text(file, reason));
}

std::string ModelLoadFailure::stoppedText(const std::filesystem::path& file, const std::string& reason)
{
    return "Model " + file.string() + " stopped: " + reason;
}

std::string ModelLoadFailure::failedText(const std::filesystem::path& file, const std::string& reason)
{
    return "Model " + file.string() + " failed: " + reason;
}

namespace {

// The rest of `text` after `prefix`; none when it does not start with it.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    return text.substr(prefix.size());
}

// "<file><separator><reason>", split at the first of `separators`: a
// reason may say any of them again.
std::optional<ModelLoadFailure::Named> split(std::string_view text, std::initializer_list<std::string_view> separators)
{
    std::optional<ModelLoadFailure::Named> first;
    std::size_t firstAt = std::string_view::npos;
    for (const std::string_view separator : separators) {
        const std::size_t at = text.find(separator);
        if (at < firstAt) {
            firstAt = at;
            first = ModelLoadFailure::Named { std::filesystem::path(text.substr(0, at)),
                std::string(text.substr(at + separator.size())) };
        }
    }
    return first;
}

// HostedModel's words for a model that is not on disk: they name the file
// (or folder) last.
constexpr std::string_view kFileNotFound = "Model file not found";
constexpr std::string_view kFolderNotFound = "Model folder not found";

} // namespace

std::optional<ModelLoadFailure::Named> ModelLoadFailure::named(std::string_view text)
{
    if (const auto rest = after(text, "Failed to load model ")) {
        return split(*rest, { ": " });
    }
    if (const auto file = after(text, std::string(kFileNotFound) + ": ")) {
        return Named { std::filesystem::path(*file), std::string(kFileNotFound) };
    }
    if (const auto folder = after(text, std::string(kFolderNotFound) + ": ")) {
        // The file the load looked for in it.
        return Named { std::filesystem::path(*folder) / "model.pt", std::string(kFolderNotFound) };
    }
    if (const auto rest = after(text, "Model ")) {
        return split(*rest, { " stopped: ", " failed: " });
    }
    return std::nullopt;
}

bool ModelLoadFailure::isStopped(const PlatformError& error) noexcept
{
    return error.domain() == "MLModel" && error.code() == stoppedCode;
}

} // namespace Platform::ml

#include "Platform/ml/ModelLoadFailure.h"

#include "Platform/PlatformError.h"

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

std::optional<ModelLoadFailure::Named> ModelLoadFailure::named(std::string_view text)
{
    constexpr std::string_view prefix = "Model ";
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    // The first of the two: the reason may say either.
    std::optional<Named> first;
    std::size_t firstAt = std::string_view::npos;
    for (const std::string_view verb : { " stopped: ", " failed: " }) {
        const std::size_t at = text.find(verb, prefix.size());
        if (at < firstAt) {
            firstAt = at;
            first = Named { std::filesystem::path(text.substr(prefix.size(), at - prefix.size())),
                std::string(text.substr(at + verb.size())) };
        }
    }
    return first;
}

bool ModelLoadFailure::isStopped(const PlatformError& error) noexcept
{
    return error.domain() == "MLModel" && error.code() == stoppedCode;
}

} // namespace Platform::ml

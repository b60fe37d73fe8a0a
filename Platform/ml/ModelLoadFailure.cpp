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

bool ModelLoadFailure::isStopped(const PlatformError& error) noexcept
{
    return error.domain() == "MLModel" && error.code() == stoppedCode;
}

} // namespace Platform::ml

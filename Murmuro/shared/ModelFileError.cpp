#include "Murmuro/shared/ModelFileError.h"

namespace Murmuro {

ModelFileError::ModelFileError(Kind kind, std::filesystem::path path, const std::string& description)
    : Platform::PlatformError(domainName, static_cast<long>(kind), description), kind_(kind), path_(std::move(path))
{
}

} // namespace Murmuro

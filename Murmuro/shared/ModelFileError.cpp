/*
 * Builds the error with the kind's enumerator value as its code and keeps the path.
 */
#include "Murmuro/shared/ModelFileError.h"

namespace Murmuro {

ModelFileError::ModelFileError(Kind kind, std::filesystem::path path, const std::string& description)
    : KindedError(kind, domainName, static_cast<long>(kind), description)
    , path_(std::move(path))
{
}

} // namespace Murmuro

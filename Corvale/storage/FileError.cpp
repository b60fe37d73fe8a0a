/*
 * Builds a file error whose numeric code is its kind, whose description comes from that kind, and
 * which may carry the path involved.
 */
#include "Corvale/storage/FileError.h"

namespace Corvale {

// The error code is the kind's enumerator value cast to long.
FileError::FileError(Kind kind, std::optional<std::filesystem::path> path)
    : KindedError(kind, domainName, static_cast<long>(kind), description(kind))
    , path_(std::move(path))
{
}

std::string FileError::description(Kind kind)
{
    switch (kind) {
    case Kind::fileReadNoPermission:
        return "The file couldn’t be opened because you don’t have permission to view it.";
    case Kind::fileWriteUnknown:
        return "The file couldn’t be saved.";
    case Kind::fileWriteNoPermission:
        return "You don’t have permission to save the file.";
    case Kind::fileWriteInvalidFileName:
        return "The file couldn’t be saved because the file name is invalid.";
    }
    // Reached only for a value outside the listed kinds, such as a cast integer, which gets the
    // generic save message.
    return "The file couldn’t be saved.";
}

} // namespace Corvale

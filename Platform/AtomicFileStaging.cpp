/*
 * Makes and recognises the hidden random names of staging files and sweeps leftover ones from a
 * folder. pathBeside builds a name from digitCount/2 random bytes passed through Sha256::hex.
 * isStagingName accepts only names of that shape, and removeLeftovers deletes only regular files
 * with such names, reporting the ones it cannot remove.
 */
#include "Platform/AtomicFileStaging.h"

#include "Platform/crypto/SecureRandom.h"
#include "Platform/crypto/Sha256.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace Platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view suffix = ".tmp";
constexpr std::size_t digitCount = 16;

bool isLowerHexDigit(char character)
{
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
}

bool isRegularFile(const fs::directory_entry& entry)
{
    std::error_code ignored;
    // symlink_status does not follow a link, so a link named like a staging file is left alone; a
    // failed status is not regular either.
    return entry.symlink_status(ignored).type() == fs::file_type::regular;
}

} // namespace

fs::path AtomicFileStaging::pathBeside(const fs::path& destination)
{
    const std::string digits = crypto::Sha256::hex(crypto::SecureRandom::bytes(digitCount / 2));
    return destination.parent_path() / ("." + destination.filename().string() + "." + digits + std::string(suffix));
}

bool AtomicFileStaging::isStagingName(std::string_view fileName)
{
    // "." + a name of at least one character + "." + the digits + ".tmp".
    const std::size_t shortest = 1 + 1 + 1 + digitCount + suffix.size();
    if (fileName.size() < shortest || !fileName.starts_with('.') || !fileName.ends_with(suffix)) {
        return false;
    }
    // For a 23-character name, digitsAt is 23 - 4 - 16 = 3, and index 2 must be the dot between
    // the name and the digits.
    const std::size_t digitsAt = fileName.size() - suffix.size() - digitCount;
    const std::string_view digits = fileName.substr(digitsAt, digitCount);
    return fileName[digitsAt - 1] == '.' && std::all_of(digits.begin(), digits.end(), isLowerHexDigit);
}

AtomicFileStaging::Sweep AtomicFileStaging::removeLeftovers(const fs::path& folder)
{
    Sweep sweep;
    std::error_code listingError;
    fs::directory_iterator entries(folder, listingError);
    // A missing folder has nothing to sweep, so the empty result is returned and no error is
    // raised.
    if (listingError == std::errc::no_such_file_or_directory) {
        return sweep;
    }
    if (listingError) {
        throw fs::filesystem_error("Cannot list folder", folder, listingError);
    }
    for (const fs::directory_entry& entry : entries) {
        if (!isStagingName(entry.path().filename().string()) || !isRegularFile(entry)) {
            continue;
        }
        // Only the folder entry goes; a writer still holding the file open keeps writing to an
        // unlinked file.
        if (::unlink(entry.path().c_str()) == 0) {
            sweep.removed.push_back(entry.path());
            continue;
        }
        // Gone already is what the sweep wants.
        if (const int error = errno; error != ENOENT) {
            sweep.notRemoved.push_back({ entry.path(), std::error_code(error, std::system_category()) });
        }
    }
    return sweep;
}

} // namespace Platform

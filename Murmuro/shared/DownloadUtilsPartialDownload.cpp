/*
 * Keeps the "<name>.incomplete" part and its validator file beside a destination in step with what
 * the server answers. Before a request the caller asks resumeValidator whether the part may be
 * continued, which removes both files whenever it may not. Once the answer's headers arrive,
 * remember records which version now fills the part. complete then moves the finished part into
 * place, and discard clears both files.
 */
#include "Murmuro/shared/DownloadUtilsPartialDownload.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/Bytes.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/net/HttpTransport.h"

#include <system_error>

namespace Murmuro {

namespace {

// A validator is one header value: short, printable, one line.
constexpr std::size_t kMaximumValidatorBytes = 1024;

// Rejects an empty value, one over 1024 bytes, or one holding CR, LF or NUL, so a stored validator
// is always a single short line.
bool isUsableValidator(const std::string& text)
{
    if (text.empty() || text.size() > kMaximumValidatorBytes) {
        return false;
    }
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

} // namespace

DownloadUtils::PartialDownload::PartialDownload(const std::filesystem::path& destination)
    : part_(destination.string() + ".incomplete")
    , validator_(destination.string() + ".incomplete.validator")
{
}

std::optional<std::string> DownloadUtils::PartialDownload::resumeValidator(std::int64_t listedSize) const
{
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link at the part path never counts as a
    // part. It is discarded like any other unusable part.
    const auto status = std::filesystem::symlink_status(part_, error);
    const bool regular = std::filesystem::is_regular_file(status);
    const auto size = regular ? std::filesystem::file_size(part_, error) : 0;
    // A listed size of zero or less means the size is unknown. With a listed size of 1000, a part
    // of 1000 bytes or more is not shorter, so it is discarded and fetched again.
    const bool shortEnough = listedSize <= 0 || static_cast<std::int64_t>(size) < listedSize;
    if (regular && !error && size > 0 && shortEnough
        && std::filesystem::is_regular_file(std::filesystem::symlink_status(validator_, error))) {
        try {
            std::string validator = Platform::readWholeFile(validator_);
            if (isUsableValidator(validator)) {
                return validator;
            }
        } catch (const std::filesystem::filesystem_error&) {
            // Unreadable: start over, as without a validator.
        }
    }
    // Every failed check lands here, so the next fetch starts at byte zero with no stale validator
    // beside it.
    discard();
    return std::nullopt;
}

void DownloadUtils::PartialDownload::remember(const Platform::net::HttpResponse& head) const
{
    if (head.statusCode == 206) {
        return;
    }
    const auto validator = Platform::net::HttpTransport::validatorOf(head.headers);
    if (validator && isUsableValidator(*validator)) {
        Platform::AtomicFileWriter::write(validator_, Platform::bytesFromString(*validator));
        return;
    }
    // Without a usable validator the old one must go, and resumeValidator will then refuse this
    // part next time. A failed removal throws, but a file that is already missing does not.
    std::filesystem::remove(validator_);
}

void DownloadUtils::PartialDownload::discard() const noexcept
{
    std::error_code ignored;
    // remove_all also clears a directory standing at either path.
    std::filesystem::remove_all(part_, ignored);
    std::filesystem::remove_all(validator_, ignored);
}

void DownloadUtils::PartialDownload::complete(const std::filesystem::path& destination) const
{
    // If the rename throws, the part and its validator both stay for a later run.
    std::filesystem::rename(part_, destination);
    std::error_code ignored;
    std::filesystem::remove(validator_, ignored);
}

} // namespace Murmuro

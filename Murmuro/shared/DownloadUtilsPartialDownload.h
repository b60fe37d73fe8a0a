#pragma once

#include "Murmuro/shared/DownloadUtils.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Murmuro {

// What an interrupted download left beside its destination: the bytes that
// arrived, in "<name>.incomplete", and the validator (ETag, else
// Last-Modified) of the version they came from, in
// "<name>.incomplete.validator". A part is continued only when the server
// confirms that validator; without one it is fetched again from the start,
// so a file that changed upstream in between never ends up as the head of
// one version and the tail of another. The two files come and go together.
//
// Used by one download at a time, on its thread.
class DownloadUtils::PartialDownload {
public:
    explicit PartialDownload(const std::filesystem::path& destination);

    const std::filesystem::path& path() const noexcept { return part_; }
    const std::filesystem::path& validatorPath() const noexcept { return validator_; }

    // The validator to continue the part with. None when there is nothing to
    // continue: no part, an empty one, one that is not shorter than
    // `listedSize` (when that is positive), or no readable validator; then
    // both files are removed and the download starts over.
    std::optional<std::string> resumeValidator(std::int64_t listedSize) const;

    // Notes the validator of the answer that is about to fill the part. An
    // answer that continues the part (206) keeps the one it was asked with;
    // any other replaced the part, emptied by now, and its own validator (or
    // none) takes the place of the old one. Throws
    // std::filesystem::filesystem_error when the validator can't be written,
    // so the part is never left under another version's validator.
    void remember(const Platform::net::HttpResponse& head) const;

    // Removes both files; never fails.
    void discard() const noexcept;

    // Renames the completed part to `destination` and removes its validator.
    void complete(const std::filesystem::path& destination) const;

private:
    std::filesystem::path part_;
    std::filesystem::path validator_;
};

} // namespace Murmuro

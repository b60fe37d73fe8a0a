#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Murmuro {

// Which entries of a hub repository's tree a download walks into and fetches,
// for one repository (its optional sub-path) and the model names it must
// provide, and where a fetched file is stored. All tests are plain,
// case-sensitive prefix and suffix tests on the listed paths.
class RepoFileSelection {
public:
    RepoFileSelection(std::optional<std::string> subPath, const std::set<std::string>& requiredModelNames);

    // One per required name: "name/" without a sub-path, "sub/name/" with
    // one. Ordered like the names; the rules only ask whether any matches.
    const std::vector<std::string>& prefixes() const noexcept { return prefixes_; }

    bool entersDirectory(const std::string& path) const;
    bool selectsFile(const std::string& path) const;

    // The path below the repository folder that a listed file is stored at:
    // the listed path without a leading sub-path level. None when the listed
    // path could leave the repository folder or name no file (absolute, a
    // "." or ".." segment, an empty segment, a NUL byte).
    std::optional<std::string> storagePath(const std::string& listedPath) const;

    // Whether a listed directory may be requested: the listing URL carries
    // its path as listed (not percent-encoded), so it must pass the rule of
    // storagePath() both as it is and with its percent escapes decoded, or
    // the hub (or a proxy) resolving "..", "%2e%2e" or "%2F" would send the
    // request, token and all, to another place on the hub host.
    static bool isSafeDirectory(const std::string& listedPath);

private:
    bool matchesPrefix(const std::string& path) const;
    bool isBelowSubPath(const std::string& path) const;

    std::optional<std::string> subPath_;
    std::vector<std::string> prefixes_;
};

} // namespace Murmuro

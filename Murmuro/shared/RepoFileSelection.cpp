/*
 * Decides which entries of a hub repository listing to walk into and keep, and where each kept
 * file is stored. The constructor turns each required model name into a folder prefix under the
 * optional sub-path. entersDirectory, selectsFile and storagePath then test listed paths against
 * those prefixes. storagePath and isSafeDirectory refuse any path with an empty, "." or ".."
 * segment or a NUL byte; isSafeDirectory applies the same test again after percent-decoding.
 */
#include "Murmuro/shared/RepoFileSelection.h"

#include <string_view>

namespace Murmuro {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps at the end, so a text shorter than the prefix simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // Using npos as the length takes the rest of the path as the last segment.
        const std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // Empty segments reject leading, trailing or doubled slashes. "a/b" passes, while "a//b",
        // "/a" and "a/../b" fail.
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// `text` with every "%XX" escape decoded; malformed escapes stay as they are.
std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after '%'. "%2e" becomes ".", while "%zz", or "%2" at the end, is
        // copied as is.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // Decoded bytes are not decoded again, so "%252e" yields "%2e", not ".".
            decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

} // namespace

RepoFileSelection::RepoFileSelection(
    std::optional<std::string> subPath, const std::set<std::string>& requiredModelNames)
    : subPath_(std::move(subPath))
{
    for (const std::string& name : requiredModelNames) {
        // The trailing slash means only entries inside the named folder match. With sub-path
        // "160ms" and name "decoder.mlmodelc", the prefix is "160ms/decoder.mlmodelc/".
        prefixes_.push_back(subPath_ ? *subPath_ + "/" + name + "/" : name + "/");
    }
}

bool RepoFileSelection::matchesPrefix(const std::string& path) const
{
    for (const std::string& prefix : prefixes_) {
        if (startsWith(path, prefix)) {
            return true;
        }
    }
    return false;
}

bool RepoFileSelection::isBelowSubPath(const std::string& path) const
{
    return subPath_ && startsWith(path, *subPath_ + "/");
}

bool RepoFileSelection::entersDirectory(const std::string& path) const
{
    // Everything at or below the sub-path is entered.
    if (subPath_ && (path == *subPath_ || isBelowSubPath(path))) {
        return true;
    }
    // With neither a sub-path nor required names, every directory is entered.
    if (!subPath_ && prefixes_.empty()) {
        return true;
    }
    for (const std::string& prefix : prefixes_) {
        // The second test enters the model folder itself. Path "Encoder.mlmodelc" matches because
        // its prefix "Encoder.mlmodelc/" starts with the path plus a slash.
        if (startsWith(path, prefix) || startsWith(prefix, path + "/")) {
            return true;
        }
    }
    return false;
}

bool RepoFileSelection::selectsFile(const std::string& path) const
{
    if (subPath_) {
        if (!isBelowSubPath(path)) {
            return false;
        }
        // Below a sub-path, .json and .model files are always kept; .bin files are kept besides
        // the required model folders.
        if (endsWith(path, ".json") || endsWith(path, ".model")) {
            return true;
        }
        return prefixes_.empty() || matchesPrefix(path) || endsWith(path, ".bin");
    }
    // At the root, .json and .txt files are kept besides the model folders; with no required
    // names, every file is kept.
    return prefixes_.empty() || matchesPrefix(path) || endsWith(path, ".json") || endsWith(path, ".txt");
}

std::optional<std::string> RepoFileSelection::storagePath(const std::string& listedPath) const
{
    if (!isSafeRelativePath(listedPath)) {
        return std::nullopt;
    }
    if (isBelowSubPath(listedPath)) {
        // Strips the sub-path and its slash, so "int8/vocab.json" is stored as "vocab.json". Paths
        // outside the sub-path keep their listed form.
        return listedPath.substr(subPath_->size() + 1);
    }
    return listedPath;
}

bool RepoFileSelection::isSafeDirectory(const std::string& listedPath)
{
    // Checks both the raw and the decoded form, so an encoded segment such as "%2e%2e" is refused
    // as well.
    return isSafeRelativePath(listedPath) && isSafeRelativePath(percentDecoded(listedPath));
}

} // namespace Murmuro

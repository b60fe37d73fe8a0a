/*
 * Collects the files under the Mimi encoder folder of the PocketTTS hub repository by fetching
 * tree listings recursively. collect fetches the top folder, requires an array of objects, marks
 * the folder entered and hands the entries to collectFiles. collectFiles appends files to files_
 * and passes each directory to enterDirectory. enterDirectory checks the path, skips directories
 * already in entered_, enforces the depth limit, then fetches and recurses. The shared set and
 * vector live in one listing object per collect call, and the vector is moved out at the end.
 */
#include "Murmuro/pockettts/MimiEncoderListing.h"

#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/ModelRegistry.h"
#include "Murmuro/shared/Repo.h"
#include "Murmuro/shared/RepoFileSelection.h"

#include <algorithm>
#include <limits>

namespace Murmuro {

namespace {

// Far deeper than any model folder; a hub listing "a", "a/a", "a/a/a"...
// without end is refused before the walk exhausts the stack.
constexpr int maximumEncoderListingDepth = 64;

bool isArrayOfObjects(const Platform::json::Json& listing)
{
    // An empty array passes, because all_of is true on no elements.
    return listing.is_array()
        && std::all_of(listing.begin(), listing.end(), [](const auto& entry) { return entry.is_object(); });
}

std::int64_t encoderListedSize(const Platform::json::Json& entry)
{
    // Gives -1 when the size is absent, is not an integer, or is unsigned above the int64 maximum.
    // A signed integer is returned as it is.
    const auto size = entry.find("size");
    if (size == entry.end()) {
        return -1;
    }
    if (size->is_number_unsigned()) {
        const auto value = size->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? static_cast<std::int64_t>(value)
            : -1;
    }
    return size->is_number_integer() ? size->get<std::int64_t>() : -1;
}

} // namespace

std::vector<MimiEncoderListing::ListedFile> MimiEncoderListing::collect(const Platform::CancellationToken& cancellation)
{
    MimiEncoderListing listing(cancellation);
    const std::string& folder = ModelNames::PocketTTS::mimiEncoderFile;
    const Platform::json::Json entries = listing.fetchListing(folder);
    if (!isArrayOfObjects(entries)) {
        throw PocketTTSError::downloadFailed("Failed to list Mimi encoder files");
    }
    // Marking the top folder entered means a listing that names it as a directory does not fetch
    // it again.
    listing.entered_.insert(folder);
    listing.collectFiles(entries, 0);
    return std::move(listing.files_);
}

void MimiEncoderListing::collectFiles(const Platform::json::Json& entries, int depth)
{
    for (const auto& entry : entries) {
        const auto path = entry.find("path");
        const auto type = entry.find("type");
        // Entries missing a path or a type, or having non-string ones, are skipped silently, and
        // so are types other than directory and file.
        if (path == entry.end() || type == entry.end() || !path->is_string() || !type->is_string()) {
            continue;
        }
        if (*type == "directory") {
            enterDirectory(path->get<std::string>(), depth + 1);
        } else if (*type == "file") {
            files_.push_back({ path->get<std::string>(), encoderListedSize(entry) });
        }
    }
}

void MimiEncoderListing::enterDirectory(const std::string& path, int depth)
{
    // The path goes into the next request as listed, token and all.
    if (!RepoFileSelection::isSafeDirectory(path)) {
        throw PocketTTSError::downloadFailed("Refusing unsafe directory in the Mimi encoder listing: " + path);
    }
    if (!entered_.insert(path).second) {
        return;
    }
    // Children of the top folder are at depth 1, so a directory at depth 65 throws; this check
    // runs only for paths not seen before.
    if (depth > maximumEncoderListingDepth) {
        throw PocketTTSError::downloadFailed("Mimi encoder listing nested deeper than "
            + std::to_string(maximumEncoderListingDepth) + " directories at " + path);
    }
    const Platform::json::Json entries = fetchListing(path);
    // A subfolder listing that is not an array of objects is skipped, unlike the top-level one,
    // which throws.
    if (isArrayOfObjects(entries)) {
        collectFiles(entries, depth);
    }
}

Platform::json::Json MimiEncoderListing::fetchListing(const std::string& path) const
{
    // The request path is "tree/main/" plus the folder path under the repository's remote path.
    const Platform::net::Url url = ModelRegistry::apiModels(Repo(Repo::pocketTts).remotePath(), "tree/main/" + path);
    // The status is not examined: an error page is not a listing.
    return Platform::json::parse(DownloadUtils::fetchWithAuth(url, cancellation_).body);
}

} // namespace Murmuro

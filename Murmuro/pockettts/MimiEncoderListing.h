#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/json/Json.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Murmuro {

// The files of the Mimi encoder's folder in the PocketTTS hub repository,
// walked through the hub's tree listings (which carry the hub token). A
// listed directory is requested only when its path cannot lead the request
// elsewhere on the hub host, each directory once, and no deeper than 64
// levels; any other listing fails with PocketTTSError::downloadFailed
// before its request is made.
class MimiEncoderListing {
public:
    struct ListedFile {
        // From the repository root, as listed.
        std::string path;
        // Bytes; -1 when the listing gave none.
        std::int64_t size = -1;

        bool operator==(const ListedFile&) const = default;
    };

    // In depth-first listing order: a subfolder's files come at the position
    // of its entry. Errors: PocketTTSError::downloadFailed (a top-level
    // listing that is not an array of objects, a refused directory),
    // ModelRegistry::Error, Platform::net::NetworkError,
    // Platform::json::DecodingError for a body that is not JSON,
    // CancellationError. A subfolder whose listing is not an array of
    // objects is skipped.
    static std::vector<ListedFile> collect(const Platform::CancellationToken& cancellation);

private:
    explicit MimiEncoderListing(const Platform::CancellationToken& cancellation)
        : cancellation_(cancellation)
    {
    }

    void collectFiles(const Platform::json::Json& entries, int depth);
    void enterDirectory(const std::string& path, int depth);
    Platform::json::Json fetchListing(const std::string& path) const;

    const Platform::CancellationToken& cancellation_;
    std::set<std::string> entered_;
    std::vector<ListedFile> files_;
};

} // namespace Murmuro

#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"
#include "Platform/net/HttpTransport.h"
#include "Platform/net/Url.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace Murmuro {

// Fetches one file into place, skipping the network when it is already
// there. One request per call: no listing, no retries, no progress. Static
// members only.
//
// The operations block the calling thread; a cancelled token ends them with
// Platform::CancellationError.
class AssetDownloader {
public:
    AssetDownloader() = delete;

    // Stores a body held in memory at the destination. Called on the thread
    // of `ensure`; may throw.
    using DataWriter = std::function<void(const std::string& bytes, const std::filesystem::path& destination)>;
    // Moves a downloaded file to the destination. The file lies in the
    // destination's folder, so a rename can replace the destination in one
    // step; whatever the mover leaves of it is deleted afterwards. May throw.
    using FileMover
        = std::function<void(const std::filesystem::path& temporaryFile, const std::filesystem::path& destination)>;

    // How the fetched content reaches the disk. An empty writer or mover
    // stands for the default one.
    struct TransferMode {
        enum class Kind {
            data,
            file,
        };

        static TransferMode data(DataWriter writer) { return { Kind::data, std::move(writer), {} }; }
        static TransferMode file(FileMover mover) { return { Kind::file, {}, std::move(mover) }; }

        Kind kind = Kind::data;
        DataWriter writer;
        FileMover mover;
    };

    struct Descriptor {
        // Human-readable name of the asset, for log lines and errors.
        std::string description;
        Platform::net::Url remoteURL;
        std::filesystem::path destinationURL;
        // An existing file or folder at the destination counts as done.
        bool skipIfExists = true;
        TransferMode transferMode;
    };

    class Error : public std::runtime_error {
    public:
        enum class Kind {
            invalidResponse,
        };

        // `statusCode` is -1 when the answer carried no HTTP status.
        static Error invalidResponse(const std::string& description, long statusCode);

        Kind kind() const noexcept { return kind_; }
        const std::string& description() const noexcept { return description_; }
        long statusCode() const noexcept { return statusCode_; }

    private:
        Error(Kind kind, std::string description, long statusCode);

        Kind kind_;
        std::string description_;
        long statusCode_;
    };

    // Writes the bytes to a temporary file beside the destination, flushes it
    // to disk and renames it over the destination, so a failure leaves the old
    // destination whole. Throws std::filesystem::filesystem_error.
    static void defaultDataWriter(const std::string& bytes, const std::filesystem::path& destination);

    // Replaces the destination with the temporary file in one rename, so a
    // failed move leaves the old destination in place. A folder at the
    // destination is set aside first and put back if the move fails; a file
    // on another file system is copied beside the destination first. Throws
    // std::filesystem::filesystem_error.
    static void defaultFileMover(const std::filesystem::path& temporaryFile, const std::filesystem::path& destination);

    // Makes sure the asset is at its destination and returns the destination.
    // Errors: std::filesystem::filesystem_error (the parent folders cannot be
    // made), Platform::net::NetworkError, Error for any answer outside 200 to
    // 299 (the destination is then left alone), the writer's or mover's
    // error, CancellationError.
    static std::filesystem::path ensure(const Descriptor& descriptor, Platform::net::HttpTransport& session,
        const AppLogger& logger, const Platform::CancellationToken& cancellation = {});

    // The body of a 2xx answer. Errors: Platform::net::NetworkError, Error,
    // CancellationError.
    static std::string fetchData(const Platform::net::Url& url, const std::string& description,
        Platform::net::HttpTransport& session, const AppLogger& logger,
        const Platform::CancellationToken& cancellation = {});
};

} // namespace Murmuro

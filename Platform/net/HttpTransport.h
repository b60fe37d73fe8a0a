#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/net/HttpResponse.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace Platform::net {

// A blocking HTTP client. Any status is a response; only transport failures
// throw (NetworkError), and a cancelled token ends the call with
// CancellationError as soon as the transfer notices, which is at once.
class HttpTransport {
public:
    // Bytes written to the file so far (a resumed part included) and the
    // bytes the file will hold when complete, -1 when the server did not say.
    // Called on the calling thread between network reads.
    using ProgressHandler = std::function<void(std::int64_t bytesWritten, std::int64_t bytesExpected)>;

    struct DownloadOptions {
        ProgressHandler onProgress;
        // When the file already holds some bytes, ask only for the rest
        // (Range) and append them if the server answers 206; a plain 200
        // replaces the file instead.
        bool resume = false;
    };

    virtual ~HttpTransport();

    virtual HttpResponse send(const HttpRequest& request, const CancellationToken& cancellation) = 0;

    // Streams the body of a 2xx answer into `file` (created or replaced, or
    // appended to when resuming). The file is left untouched by any other
    // answer, whose body is returned in the response instead.
    virtual HttpResponse download(const HttpRequest& request, const std::filesystem::path& file,
        const DownloadOptions& options, const CancellationToken& cancellation)
        = 0;
};

} // namespace Platform::net

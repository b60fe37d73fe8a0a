#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/net/HttpResponse.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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
    // The status and header fields of the answer whose body is about to go
    // to the file (its body is empty). Called on the calling thread; what it
    // throws ends the download and is rethrown by download().
    using StartHandler = std::function<void(const HttpResponse& head)>;

    struct DownloadOptions {
        ProgressHandler onProgress;
        // Continues a file that already holds bytes, but only while the
        // server still has the version they came from: the rest is asked for
        // with "Range" and "If-Range" set to this validator (see
        // validatorOf()). A 206 continues the file; a 200 (the version
        // changed, or the server ignores ranges) replaces it from the start.
        // None, or an empty file: the file is replaced.
        std::optional<std::string> resumeValidator;
        // Called once the final 2xx answer's header block has arrived and the
        // file has been opened for it (already emptied unless the answer
        // continues it), before any of its body is written: the moment to
        // note the answer's validator for a later resume.
        StartHandler onStart;
    };

    virtual ~HttpTransport();

    virtual HttpResponse send(const HttpRequest& request, const CancellationToken& cancellation) = 0;

    // Streams the body of a 2xx answer into `file` (created or replaced, or
    // appended to when resuming). The file is left untouched by any other
    // answer, whose body is returned in the response instead.
    virtual HttpResponse download(const HttpRequest& request, const std::filesystem::path& file,
        const DownloadOptions& options, const CancellationToken& cancellation)
        = 0;

    // What a later request can resume this answer's body with: its strong
    // "ETag", else its "Last-Modified"; none when it has neither. A weak ETag
    // ("W/...") does not count, since a range may only be continued on a
    // byte-for-byte identical version.
    static std::optional<std::string> validatorOf(const HttpHeaders& headers);
};

} // namespace Platform::net

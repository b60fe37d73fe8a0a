#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Murmuro::testing {

// A model hub on 127.0.0.1 (ephemeral port) for tests. It serves the hub's
// tree listings ("/api/models/<repo>/tree/main[/<dir>]", a JSON array of
// {"path", "type", "size"} for the directory's immediate children) and files
// ("/<repo>/resolve/main/<path>", with their "ETag" and "Last-Modified",
// honouring "Range: bytes=N-" unless an "If-Range" names another version,
// which gets the whole file with 200) from an in-memory table, answers scripted replies (errors, rate limits, stalls)
// in place of the table, and records every request it gets.
//
// Requests are handled on the hub's own threads; every member is safe to
// call while they run. The destructor releases stalled replies and stops.
class LoopbackHub {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Holds the answer back until release() or the hub stops; a stalled
        // request then gets this reply.
        bool stall = false;

        static Reply withStatus(int status, std::string body = {});
        // 429 or 503, with a "Retry-After" field when given.
        static Reply rateLimited(int status, std::optional<std::string> retryAfter = std::nullopt);
        static Reply stalled();
    };

    struct Request {
        std::string method;
        // Percent-decoded.
        std::string path;
        // As sent, percent-encoding kept.
        std::string target;
        std::optional<std::string> authorization;
        std::optional<std::string> range;
        std::optional<std::string> ifRange;
    };

    LoopbackHub();
    ~LoopbackHub();

    LoopbackHub(const LoopbackHub&) = delete;
    LoopbackHub& operator=(const LoopbackHub&) = delete;

    // "http://127.0.0.1:<port>", no trailing "/".
    const std::string& baseURL() const;
    int port() const;

    // A file of repository `repo` (a remote path such as "Ondaria/x") at
    // `path` from the repository root; its directories are listed
    // implicitly. The listing gives the content's size unless `listedSize`
    // says otherwise (none: no "size" key). The file is served with a strong
    // ETag derived from the content, so adding it again with other content
    // makes it another version, and no Last-Modified.
    void addFile(const std::string& repo, const std::string& path, std::string content);
    void addFile(
        const std::string& repo, const std::string& path, std::string content, std::optional<std::int64_t> listedSize);
    // Replaces the validators an added file is served with (none: no such
    // field).
    void setValidators(const std::string& repo, const std::string& path, std::optional<std::string> etag,
        std::optional<std::string> lastModified);
    // Answers the listing of `directory` ("" for the root) with `body` as is.
    void setListing(const std::string& repo, const std::string& directory, std::string body);

    // The next request for `path` (percent-decoded, e.g. listingPath(...))
    // gets `reply` instead of the table; several scripts queue up in order.
    void script(const std::string& path, Reply reply);
    // The next download of the file sends its headers and only the first
    // `bytes` bytes of the body, then drops the connection.
    void interruptNextDownload(const std::string& repo, const std::string& path, std::size_t bytes);

    static std::string listingPath(const std::string& repo, const std::string& directory = "");
    static std::string filePath(const std::string& repo, const std::string& path);

    std::vector<Request> requests() const;
    std::vector<std::string> requestedPaths() const;
    std::size_t requestCount(const std::string& path) const;

    // Lets every stalled reply go.
    void release();
    // Blocks until some request is stalled (a condition variable, no polling).
    void waitForStall();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Murmuro::testing

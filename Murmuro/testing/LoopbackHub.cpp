#include "Murmuro/testing/LoopbackHub.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace Murmuro::testing {

namespace {

// Describes one served file. listedSize is the size put in listings, independent of content; when
// it is absent the listing has no "size" key. etag and lastModified are sent as headers and
// matched against If-Range.
struct HubFile {
    std::string content;
    std::optional<std::int64_t> listedSize;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
};

// A strong ETag that changes with the content (64-bit FNV-1a, quoted).
std::string etagOf(const std::string& content)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : content) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char text[24];
    // Two quotes, 16 hex digits and the terminator use 19 of the 24 bytes.
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

// handle parses paths with these markers, and listingPath and filePath build paths with them, so
// the two stay in step.
const std::string kApiPrefix = "/api/models/";
const std::string kTreeMarker = "/tree/main";
const std::string kResolveMarker = "/resolve/main/";

// nullopt tells an absent header apart from an empty one.
std::optional<std::string> headerOf(const httplib::Request& request, const char* name)
{
    if (!request.has_header(name)) {
        return std::nullopt;
    }
    return request.get_header_value(name);
}

} // namespace

struct LoopbackHub::Impl {
    httplib::Server server;
    // Set once listen_after_bind returns, so the destructor stops waiting for a server that will
    // never run.
    std::atomic<bool> listenEnded = false;
    std::thread thread;
    int port = 0;
    std::string baseURL;

    // Guards every field below; handle holds it throughout, except while a stalled reply waits.
    mutable std::mutex mutex;
    std::condition_variable stallChanged;
    bool released = false;
    int stalledCount = 0;
    // Maps repo to file path to file.
    std::map<std::string, std::map<std::string, HubFile>> repos;
    // Custom listing bodies by (repo, directory); they are answered before any listing built from
    // repos.
    std::map<std::pair<std::string, std::string>, std::string> listings;
    // Queued per request path, each reply used once in queue order; they take priority over every
    // other answer.
    std::map<std::string, std::deque<Reply>> scripts;
    // Keyed "repo\npath", this holds the byte count at which a single download of that file is
    // cut.
    std::map<std::string, std::size_t> interruptions;
    // Every request in arrival order, scripted or not.
    std::vector<Request> requests;

    void handle(const httplib::Request& request, httplib::Response& response)
    {
        std::unique_lock lock(mutex);
        // Logged before routing, so 404s and stalled requests also appear in requests(); target
        // keeps the query string, path does not.
        requests.push_back({ request.method, request.path, request.target, headerOf(request, "Authorization"),
            headerOf(request, "Range"), headerOf(request, "If-Range") });
        if (auto scripted = nextScript(request.path)) {
            answerScripted(*scripted, response, lock);
            return;
        }
        // rfind(..., 0) == 0 is a prefix test.
        if (request.path.rfind(kApiPrefix, 0) == 0) {
            answerListing(request.path.substr(kApiPrefix.size()), response);
            return;
        }
        const auto resolve = request.path.find(kResolveMarker);
        if (resolve != std::string::npos) {
            // For example, "/org/model/resolve/main/voices/a.json" gives repo "org/model" and path
            // "voices/a.json"; substr(1, …) drops the leading slash.
            answerFile(request.path.substr(1, resolve - 1), request.path.substr(resolve + kResolveMarker.size()),
                request, response);
            return;
        }
        response.status = 404;
        response.set_content("Not found", "text/plain");
    }

    std::optional<Reply> nextScript(const std::string& path)
    {
        const auto it = scripts.find(path);
        if (it == scripts.end() || it->second.empty()) {
            return std::nullopt;
        }
        Reply reply = std::move(it->second.front());
        it->second.pop_front();
        return reply;
    }

    void answerScripted(const Reply& reply, httplib::Response& response, std::unique_lock<std::mutex>& lock)
    {
        // The stall is counted and announced before waiting so waitForStall wakes. The wait
        // releases the mutex, letting other requests and release() proceed.
        if (reply.stall) {
            ++stalledCount;
            stallChanged.notify_all();
            stallChanged.wait(lock, [this] { return released; });
            --stalledCount;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        response.set_content(reply.body, "application/json");
    }

    void answerListing(const std::string& rest, httplib::Response& response)
    {
        // For example, rest "org/model/tree/main/voices" gives repo "org/model" and directory
        // "voices"; "org/model/tree/main" gives the root, with directory "".
        const auto marker = rest.find(kTreeMarker);
        if (marker == std::string::npos) {
            response.status = 404;
            response.set_content(R"({"error":"Not found"})", "application/json");
            return;
        }
        const std::string repo = rest.substr(0, marker);
        std::string directory = rest.substr(marker + kTreeMarker.size());
        if (!directory.empty() && directory.front() == '/') {
            directory.erase(0, 1);
        }
        // Custom bodies win even for a repo that has no files.
        const auto custom = listings.find({ repo, directory });
        if (custom != listings.end()) {
            response.set_content(custom->second, "application/json");
            return;
        }
        const auto files = repos.find(repo);
        if (files == repos.end()) {
            response.status = 404;
            response.set_content(R"({"error":"Repository not found"})", "application/json");
            return;
        }
        response.set_content(listingOf(files->second, directory).dump(), "application/json");
    }

    static nlohmann::json listingOf(const std::map<std::string, HubFile>& files, const std::string& directory)
    {
        // Direct children become file entries, and deeper paths collapse into their first-level
        // directory, listed once. At the root with "a.json", "voices/x.json" and "voices/y.json"
        // the result is directory "voices" (size 0), then file "a.json". Directories come first,
        // both groups are sorted, and paths stay full.
        const std::string prefix = directory.empty() ? "" : directory + "/";
        std::set<std::string> directories;
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& [path, file] : files) {
            if (path.rfind(prefix, 0) != 0) {
                continue;
            }
            const std::string rest = path.substr(prefix.size());
            const auto slash = rest.find('/');
            if (slash != std::string::npos) {
                directories.insert(prefix + rest.substr(0, slash));
                continue;
            }
            nlohmann::json entry = { { "type", "file" }, { "path", path } };
            if (file.listedSize) {
                entry["size"] = *file.listedSize;
            }
            entries.push_back(entry);
        }
        nlohmann::json listing = nlohmann::json::array();
        for (const std::string& path : directories) {
            listing.push_back({ { "type", "directory" }, { "path", path }, { "size", 0 } });
        }
        for (auto& entry : entries) {
            listing.push_back(std::move(entry));
        }
        return listing;
    }

    void answerFile(
        const std::string& repo, const std::string& path, const httplib::Request& request, httplib::Response& response)
    {
        const auto files = repos.find(repo);
        const auto file
            = files == repos.end() ? std::map<std::string, HubFile>::const_iterator {} : files->second.find(path);
        if (files == repos.end() || file == files->second.end()) {
            response.status = 404;
            response.set_content("Entry not found", "text/plain");
            return;
        }
        // Copied because the content providers below are called after handle returns and the lock
        // is gone.
        const std::string content = file->second.content;
        if (file->second.etag) {
            response.set_header("ETag", *file->second.etag);
        }
        if (file->second.lastModified) {
            response.set_header("Last-Modified", *file->second.lastModified);
        }
        // An interruption covers exactly one download: it is erased here, so the next request gets
        // the whole file.
        const auto cut = interruptions.find(repo + "\n" + path);
        if (cut != interruptions.end()) {
            const std::size_t keep = std::min(cut->second, content.size());
            interruptions.erase(cut);
            // Announces the full length but writes only keep bytes, then returns false to end the
            // response early. With 10 bytes cut at 4, the first call sends bytes 0–3, and the next
            // call, at offset 4, returns false.
            response.set_content_provider(content.size(), "application/octet-stream",
                [content, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= keep) {
                        return false;
                    }
                    sink.write(content.data() + offset, keep - offset);
                    return true;
                });
            return;
        }
        // If addFile has replaced the content, its ETag changes, so a resume with the old
        // validator gets all of the new content with 200.
        if (request.has_header("Range") && !stillServes(file->second, headerOf(request, "If-Range"))) {
            answerWhole(content, response);
            return;
        }
        // The server library answers a "Range: bytes=N-" request with 206
        // and the tail of this content.
        response.set_content(content, "application/octet-stream");
    }

    // Whether an "If-Range" validator (none: no condition) names the
    // version served now.
    static bool stillServes(const HubFile& file, const std::optional<std::string>& ifRange)
    {
        // A present If-Range must equal a validator exactly; a file with neither validator matches
        // none.
        return !ifRange || ifRange == file.etag || ifRange == file.lastModified;
    }

    // 200 with all of it: the server library cuts a plain body to the
    // requested range, but never a chunked one.
    static void answerWhole(const std::string& content, httplib::Response& response)
    {
        response.status = 200;
        // Writes everything from offset on in one call, then signals done() on the next.
        response.set_chunked_content_provider(
            "application/octet-stream", [content](std::size_t offset, httplib::DataSink& sink) {
                if (offset < content.size()) {
                    sink.write(content.data() + offset, content.size() - offset);
                } else {
                    sink.done();
                }
                return true;
            });
    }
};

LoopbackHub::Reply LoopbackHub::Reply::withStatus(int status, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

LoopbackHub::Reply LoopbackHub::Reply::rateLimited(int status, std::optional<std::string> retryAfter)
{
    Reply reply = withStatus(status, R"({"error":"Too many requests"})");
    if (retryAfter) {
        // The header is added only when a value is given.
        reply.headers.emplace_back("Retry-After", *retryAfter);
    }
    return reply;
}

LoopbackHub::Reply LoopbackHub::Reply::stalled()
{
    // The parked request gets this 503 once release() lets it go.
    Reply reply = withStatus(503, R"({"error":"released"})");
    reply.stall = true;
    return reply;
}

LoopbackHub::LoopbackHub()
    : impl_(std::make_unique<Impl>())
{
    Impl* impl = impl_.get();
    // There is one catch-all GET route, and handle does its own routing. impl is a raw pointer; it
    // stays valid because the destructor joins the thread before impl_ is destroyed.
    impl->server.Get(".*",
        [impl](const httplib::Request& request, httplib::Response& response) { impl->handle(request, response); });
    // The port is chosen by the system; a non-positive result means binding failed.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) {
        throw std::runtime_error("LoopbackHub could not bind a port on 127.0.0.1");
    }
    impl->baseURL = "http://127.0.0.1:" + std::to_string(impl->port);
    // The accept loop runs on its own thread until stop().
    impl->thread = std::thread([impl] {
        impl->server.listen_after_bind();
        impl->listenEnded = true;
    });
}

LoopbackHub::~LoopbackHub()
{
    // Called first, so no handler stays parked on a stalled reply while the server stops and the
    // thread is joined.
    release();
    // stop() is lost on a server whose accept loop has not begun yet.
    while (!impl_->server.is_running() && !impl_->listenEnded) {
        std::this_thread::yield();
    }
    impl_->server.stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

const std::string& LoopbackHub::baseURL() const
{
    return impl_->baseURL;
}

int LoopbackHub::port() const
{
    return impl_->port;
}

void LoopbackHub::addFile(const std::string& repo, const std::string& path, std::string content)
{
    const auto size = static_cast<std::int64_t>(content.size());
    // Lists the real byte size.
    addFile(repo, path, std::move(content), size);
}

void LoopbackHub::addFile(
    const std::string& repo, const std::string& path, std::string content, std::optional<std::int64_t> listedSize)
{
    std::lock_guard lock(impl_->mutex);
    std::string etag = etagOf(content);
    // Replaces any earlier file at this path, with a fresh ETag from the new content and no
    // Last-Modified.
    impl_->repos[repo][path] = HubFile { std::move(content), listedSize, std::move(etag), std::nullopt };
}

void LoopbackHub::setValidators(const std::string& repo, const std::string& path, std::optional<std::string> etag,
    std::optional<std::string> lastModified)
{
    std::lock_guard lock(impl_->mutex);
    // at() throws std::out_of_range unless the file was added first; passing nullopt for a
    // validator drops that header.
    HubFile& file = impl_->repos.at(repo).at(path);
    file.etag = std::move(etag);
    file.lastModified = std::move(lastModified);
}

void LoopbackHub::setListing(const std::string& repo, const std::string& directory, std::string body)
{
    std::lock_guard lock(impl_->mutex);
    // Creates the repo if absent, so listings of its other directories come back empty instead of
    // "Repository not found".
    impl_->repos[repo];
    impl_->listings[{ repo, directory }] = std::move(body);
}

void LoopbackHub::script(const std::string& path, Reply reply)
{
    std::lock_guard lock(impl_->mutex);
    // Keyed by the request path without the query string, which is how handle looks it up.
    impl_->scripts[path].push_back(std::move(reply));
}

void LoopbackHub::interruptNextDownload(const std::string& repo, const std::string& path, std::size_t bytes)
{
    std::lock_guard lock(impl_->mutex);
    // A second call before that download replaces the byte count.
    impl_->interruptions[repo + "\n" + path] = bytes;
}

std::string LoopbackHub::listingPath(const std::string& repo, const std::string& directory)
{
    // For example, ("org/model", "voices") gives "/api/models/org/model/tree/main/voices"; an
    // empty directory drops the last part.
    return kApiPrefix + repo + kTreeMarker + (directory.empty() ? "" : "/" + directory);
}

std::string LoopbackHub::filePath(const std::string& repo, const std::string& path)
{
    return "/" + repo + kResolveMarker + path;
}

std::vector<LoopbackHub::Request> LoopbackHub::requests() const
{
    std::lock_guard lock(impl_->mutex);
    // A copy, so callers can iterate while requests keep arriving.
    return impl_->requests;
}

std::vector<std::string> LoopbackHub::requestedPaths() const
{
    std::vector<std::string> paths;
    // Works on one snapshot from requests().
    for (const Request& request : requests()) {
        paths.push_back(request.path);
    }
    return paths;
}

std::size_t LoopbackHub::requestCount(const std::string& path) const
{
    std::size_t count = 0;
    for (const Request& request : requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

void LoopbackHub::release()
{
    std::lock_guard lock(impl_->mutex);
    // Nothing resets this, so every later stalled reply answers without waiting.
    impl_->released = true;
    impl_->stallChanged.notify_all();
}

void LoopbackHub::waitForStall()
{
    std::unique_lock lock(impl_->mutex);
    // Returns once at least one request is parked, at once if one already is; release() also
    // notifies, and the predicate is checked again.
    impl_->stallChanged.wait(lock, [this] { return impl_->stalledCount > 0; });
}

} // namespace Murmuro::testing

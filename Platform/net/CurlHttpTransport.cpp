/*
 * Sends HTTP requests through libcurl, either keeping the answer in memory or streaming it into a
 * file that can resume from the bytes already there. Each call builds a Transfer, which puts one
 * easy handle into its own multi handle and polls it. Polling stops on completion, on
 * cancellation, or when nothing has arrived for the idle limit. Header and body callbacks fill the
 * response and feed a BodySink. Exceptions raised inside callbacks are parked and rethrown once
 * libcurl has stopped, and libcurl results become NetworkError kinds. Proxies come only from the
 * configured dictionary, never from the environment.
 */
#include "Platform/net/CurlHttpTransport.h"

#include "Platform/net/NetworkError.h"
#include "Platform/net/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stop_token>
#include <string_view>
#include <system_error>

namespace Platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies of rejected answers are kept for diagnostics only; a hub error page
// must not fill memory.
constexpr std::size_t kMaxErrorBodyBytes = 1 << 20;

// A function-local static runs `curl_global_init` once per process, even with concurrent first
// calls. A failed initialisation is not retried.
void ensureCurlInitialised()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Strips only space, tab, CR and LF from both ends.
std::string_view trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts only plain decimal digits. The 18-digit cap keeps the value below 10^18, under the int64
// maximum, so the loop cannot overflow. Signs, empty text and other characters give nullopt; "
// 42\r\n" gives 42.
std::optional<std::int64_t> parseNonNegative(std::string_view text)
{
    text = trimmed(text);
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "bytes 100-199/200" -> 100.
std::optional<std::int64_t> contentRangeStart(const HttpHeaders& headers)
{
    const auto range = headers.value("Content-Range");
    if (!range) {
        return std::nullopt;
    }
    std::string_view text = trimmed(*range);
    if (text.substr(0, 6) != "bytes ") {
        return std::nullopt;
    }
    text.remove_prefix(6);
    // With no '-', `find` returns npos and `substr` keeps the rest, so "bytes 100" parses as 100.
    return parseNonNegative(text.substr(0, text.find('-')));
}

// The proxy that applies to `url` under the session's settings, as a curl
// proxy URL; none means the request goes direct.
std::optional<std::string> proxyFor(const std::string& url, const std::optional<ProxyDictionary>& proxies)
{
    if (!proxies) {
        return std::nullopt;
    }
    const auto parsed = Url::parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    const char* enableKey = nullptr;
    const char* hostKey = nullptr;
    const char* portKey = nullptr;
    // The URL's scheme picks the key set; any scheme other than http or https goes direct.
    if (parsed->scheme() == "https") {
        enableKey = ProxyKeys::httpsEnable;
        hostKey = ProxyKeys::httpsProxy;
        portKey = ProxyKeys::httpsPort;
    } else if (parsed->scheme() == "http") {
        enableKey = ProxyKeys::httpEnable;
        hostKey = ProxyKeys::httpProxy;
        portKey = ProxyKeys::httpPort;
    } else {
        return std::nullopt;
    }
    const auto lookup = [&](const char* key) -> const ProxyValue* {
        const auto it = proxies->find(key);
        return it == proxies->end() ? nullptr : &it->second;
    };
    const ProxyValue* enable = lookup(enableKey);
    const ProxyValue* host = lookup(hostKey);
    const ProxyValue* port = lookup(portKey);
    // A proxy applies only when all three entries exist with the expected types, enable is true
    // and the host is non-empty. Anything else means a direct connection.
    if (enable == nullptr || host == nullptr || port == nullptr || !std::holds_alternative<bool>(*enable)
        || !std::get<bool>(*enable) || !std::holds_alternative<std::string>(*host)
        || !std::holds_alternative<long>(*port) || std::get<std::string>(*host).empty()) {
        return std::nullopt;
    }
    std::string hostText = std::get<std::string>(*host);
    if (hostText.find(':') != std::string::npos) {
        hostText = "[" + hostText + "]";
    }
    return "http://" + hostText + ":" + std::to_string(std::get<long>(*port));
}

// Receives the body of the final response once its header block is complete.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void write(const char* data, std::size_t size, HttpResponse& response) = 0;
    virtual void finish(HttpResponse& response) = 0;
};

class MemorySink final : public BodySink {
public:
    void write(const char* data, std::size_t size, HttpResponse& response) override
    {
        response.body.append(data, size);
    }
    void finish(HttpResponse&) override { }
};

// Opens the file only on the first body byte of a successful answer, or at finish. An error answer
// therefore never truncates or extends the file.
class FileSink final : public BodySink {
public:
    FileSink(std::filesystem::path file, std::int64_t resumeOffset, const HttpTransport::DownloadOptions& options)
        : file_(std::move(file))
        , resumeOffset_(resumeOffset)
        , onProgress_(options.onProgress)
        , onStart_(options.onStart)
    {
    }

    void write(const char* data, std::size_t size, HttpResponse& response) override
    {
        if (!response.isSuccess()) {
            // Keeps at most 1 MiB of an error body. Once 1 MiB is held, `room` is 0 and later
            // bytes are dropped, though Transfer still counts them.
            const std::size_t room = kMaxErrorBodyBytes - std::min(kMaxErrorBodyBytes, response.body.size());
            response.body.append(data, std::min(size, room));
            return;
        }
        if (!handle_) {
            open(response);
        }
        if (std::fwrite(data, 1, size, handle_.get()) != size) {
            throw std::filesystem::filesystem_error(
                "Could not write downloaded data", file_, std::error_code(errno, std::generic_category()));
        }
        written_ += static_cast<std::int64_t>(size);
        if (onProgress_) {
            onProgress_(written_, expected_);
        }
    }

    void finish(HttpResponse& response) override
    {
        if (!response.isSuccess()) {
            return;
        }
        // Opening here as well means an empty successful body still creates or truncates the file
        // and still reports onStart.
        if (!handle_) {
            open(response);
        }
        // Released before fclose so the deleter does not close the stream again. fclose also
        // reports write errors that were only buffered until now.
        std::FILE* raw = handle_.release();
        if (std::fclose(raw) != 0) {
            throw std::filesystem::filesystem_error(
                "Could not write downloaded data", file_, std::error_code(errno, std::generic_category()));
        }
    }

private:
    void open(const HttpResponse& response)
    {
        bool append = false;
        // Appends only on a 206 answer to a ranged request whose start matches the offset asked
        // for. With offset 100, "bytes 100-199/200" passes. A 200 answer means the whole body, so
        // the file is rewritten from the start.
        if (response.statusCode == 206 && resumeOffset_ > 0) {
            if (contentRangeStart(response.headers) != resumeOffset_) {
                throw NetworkError(NetworkError::Kind::other, response.url,
                    "The server resumed the download at a different offset than requested (" + response.url + ")");
            }
            append = true;
        }
        handle_.reset(std::fopen(file_.c_str(), append ? "ab" : "wb"));
        if (!handle_) {
            throw std::filesystem::filesystem_error(
                "Could not open the download file", file_, std::error_code(errno, std::generic_category()));
        }
        // Progress counts the resumed prefix: with offset 100 and Content-Length 100, `expected_`
        // is 200. Without a parsable length it stays -1.
        written_ = append ? resumeOffset_ : 0;
        const auto length = response.headers.value("Content-Length");
        const auto bodyBytes = length ? parseNonNegative(*length) : std::nullopt;
        expected_ = bodyBytes ? written_ + *bodyBytes : -1;
        if (onStart_) {
            onStart_(response);
        }
    }

    std::filesystem::path file_;
    std::int64_t resumeOffset_;
    HttpTransport::ProgressHandler onProgress_;
    HttpTransport::StartHandler onStart_;
    std::unique_ptr<std::FILE, FileCloser> handle_;
    std::int64_t written_ = 0;
    std::int64_t expected_ = -1;
};

// One request on its own easy handle, driven through a multi handle so that a
// cancellation request can wake the wait at once.
class Transfer {
public:
    Transfer(const HttpRequest& request, BodySink& sink, const CancellationToken& cancellation)
        : request_(request)
        , sink_(sink)
        , cancellation_(cancellation)
        , redirectSchemes_(CurlHttpTransport::redirectSchemes(request.url))
    {
    }

    // The request, sink and token are held by reference and must outlive this call.
    HttpResponse run(const std::optional<std::string>& proxy, bool acceptEncoding)
    {
        cancellation_.throwIfCancelled();
        ensureCurlInitialised();
        response_.url = request_.url;
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        if (!easy || !multi) {
            throw NetworkError(NetworkError::Kind::other, request_.url, "Could not create an HTTP transfer");
        }
        configure(easy.get(), proxy, acceptEncoding);
        curl_multi_add_handle(multi.get(), easy.get());
        CURLM* multiHandle = multi.get();
        // Wakes `curl_multi_poll` as soon as the stop token fires. Declared after `multi`, it is
        // destroyed first, so the callback cannot run against a cleaned-up handle.
        const std::stop_callback wake(cancellation_.stopToken(), [multiHandle] { curl_multi_wakeup(multiHandle); });

        const Ending ending = drive(multiHandle);
        // Only a finished transfer has a libcurl result; cancelled or idle-timed-out ones skip it.
        const CURLcode result = ending == Ending::finished ? resultOf(multiHandle) : CURLE_OK;
        // The easy handle leaves the multi handle before either is cleaned up.
        curl_multi_remove_handle(multiHandle, easy.get());

        // Order of precedence: a parked callback exception, then cancellation, then the size
        // limit, then the idle timeout, then libcurl's own error.
        if (error_) {
            std::rethrow_exception(error_);
        }
        // A progress callback that returned 1 on cancellation surfaces as
        // CURLE_ABORTED_BY_CALLBACK and is reported as cancellation.
        if (ending == Ending::cancelled || (result == CURLE_ABORTED_BY_CALLBACK && cancellation_.isCancelled())) {
            throw CancellationError();
        }
        // Checked before `result`: onBody returning 0 makes libcurl report a write error, which is
        // really the size limit.
        if (tooLarge_) {
            throw NetworkError(NetworkError::Kind::answerTooLarge, request_.url,
                "The answer is larger than " + std::to_string(*request_.maximumBodyBytes) + " bytes (" + request_.url
                    + ")",
                bodyBytes_);
        }
        if (ending == Ending::timedOut) {
            throw NetworkError(NetworkError::Kind::timedOut, request_.url,
                "The request timed out: no data for " + secondsText(request_.timeoutInterval) + " s (" + request_.url
                    + ")",
                bodyBytes_);
        }
        if (result != CURLE_OK) {
            throw failure(easy.get(), result);
        }
        char* effective = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
        // After redirects, the response carries the URL that answered last.
        response_.url = effective != nullptr ? effective : request_.url;
        sink_.finish(response_);
        return std::move(response_);
    }

private:
    enum class Ending { finished, cancelled, timedOut };

    void configure(CURL* easy, const std::optional<std::string>& proxy, bool acceptEncoding)
    {
        curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
        // Keeps libcurl from using signals for timeouts, which matters in a threaded process.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        // Both the first request and any redirect are limited to HTTP schemes. An https request
        // may only be redirected to https.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectSchemes_.c_str());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request_.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
        if (request_.totalTimeout) {
            // libcurl takes 0 as "no bound"; a bound of 0 has simply passed.
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                static_cast<long>(std::clamp<long long>(request_.totalTimeout->count(), 1, LONG_MAX)));
        }
        if (acceptEncoding) {
            // An empty string lets libcurl offer every encoding it supports and decode the body.
            // Downloads pass false so the file holds the bytes as sent and matches Content-Length
            // and Range offsets.
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        }
        // An explicit proxy, or explicitly none: libcurl must not fall back
        // to the proxy variables of the environment.
        if (proxy) {
            curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
            // Loopback addresses bypass even an explicit proxy.
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
        } else {
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            // An empty proxy together with "*" disables proxying for every host, overriding proxy
            // variables in the environment.
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        }
        configureMethod(easy);
        configureHeaders(easy);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // The progress callback runs only with NOPROGRESS off. It is needed for cancellation and
        // for counting upload activity.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    }

    void configureMethod(CURL* easy)
    {
        const std::string& method = request_.method;
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            return;
        }
        // libcurl reads POSTFIELDS from `request_.body` without copying it, and that body stays
        // alive for the whole transfer through `request_`.
        if (!request_.body.empty() || method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
        }
        // Other methods keep any body set above and only rename the request line.
        if (method != "GET" && method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET" && request_.body.empty()) {
            // HTTPGET undoes any earlier POST setup and makes the request a plain GET.
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
    }

    void configureHeaders(CURL* easy)
    {
        curl_slist* list = nullptr;
        // If `curl_slist_append` fails it returns null and the existing list is kept, so that one
        // field is dropped rather than the whole list.
        const auto append = [&list](const std::string& line) {
            curl_slist* grown = curl_slist_append(list, line.c_str());
            if (grown != nullptr) {
                list = grown;
            }
        };
        for (const auto& [name, value] : request_.headers.fields()) {
            // "Name;" is how libcurl is told to send a field with an empty value.
            append(value.empty() ? name + ";" : name + ": " + value);
        }
        if (!request_.body.empty() && !request_.headers.contains("Expect")) {
            // A bare "Expect:" stops libcurl waiting for a 100-continue answer before sending a
            // body.
            append("Expect:");
        }
        // The list is owned by the Transfer, so it stays valid for as long as the easy handle uses
        // it.
        headerList_.reset(list);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList_.get());
    }

    Ending drive(CURLM* multi)
    {
        lastActivity_ = Clock::now();
        const auto idleLimit = idleLimitDuration();
        for (;;) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK) {
                throw NetworkError(NetworkError::Kind::other, request_.url,
                    std::string(curl_multi_strerror(code)) + " (" + request_.url + ")");
            }
            if (running == 0) {
                return Ending::finished;
            }
            if (cancellation_.isCancelled()) {
                return Ending::cancelled;
            }
            // Without an idle limit, waits in steps of up to 1 s. With one, the wait ends at the
            // deadline, clamped to 1–1000 ms: 2.5 s left waits 1000 ms, 0.3 s left waits 300 ms.
            int waitMs = 1000;
            if (idleLimit) {
                const auto idle = Clock::now() - lastActivity_;
                if (idle >= *idleLimit) {
                    return Ending::timedOut;
                }
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*idleLimit - idle);
                waitMs = static_cast<int>(std::clamp<long long>(left.count(), 1, 1000));
            }
            // Returns early on socket activity or on the cancellation wakeup.
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
    }

    std::optional<Clock::duration> idleLimitDuration() const
    {
        const double seconds = request_.timeoutInterval;
        // Zero, negative, NaN and infinite intervals mean no idle limit. The 3e9 s cap keeps the
        // conversion to clock ticks from overflowing.
        if (!(seconds > 0.0) || !std::isfinite(seconds)) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 3.0e9)));
    }

    static CURLcode resultOf(CURLM* multi)
    {
        int pending = 0;
        // Drains queued messages until the single easy handle's DONE message arrives.
        while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
            if (message->msg == CURLMSG_DONE) {
                return message->data.result;
            }
        }
        return CURLE_OK;
    }

    NetworkError failure(CURL* easy, CURLcode code) const
    {
        long redirects = 0;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        // Unsupported protocol after at least one redirect means a hop to a scheme outside
        // `redirectSchemes_`.
        if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
            // The hop that was refused is the URL libcurl was about to fetch.
            char* target = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &target);
            return NetworkError(NetworkError::Kind::redirectRefused, request_.url,
                "Refused a redirect to " + std::string(target != nullptr ? target : "another scheme")
                    + ": this request may only be redirected to " + redirectSchemes_ + " (" + request_.url + ")",
                bodyBytes_);
        }
        // Tells an exceeded total timeout apart from the idle limit that drive enforces.
        if (code == CURLE_OPERATION_TIMEDOUT && request_.totalTimeout) {
            const double seconds = std::chrono::duration<double>(*request_.totalTimeout).count();
            return NetworkError(NetworkError::Kind::timedOut, request_.url,
                "The request timed out: not done within " + secondsText(seconds) + " s (" + request_.url + ")",
                bodyBytes_);
        }
        NetworkError::Kind kind = NetworkError::Kind::other;
        switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            kind = NetworkError::Kind::timedOut;
            break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            kind = NetworkError::Kind::cannotConnect;
            break;
        default:
            break;
        }
        // Prefers libcurl's detailed error text and falls back to the generic message for the
        // code.
        const std::string detail = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(code);
        return NetworkError(kind, request_.url, detail + " (" + request_.url + ")", bodyBytes_);
    }

    static std::string secondsText(double seconds)
    {
        char text[32];
        // %g keeps short numbers short: 30 becomes "30", 0.5 becomes "0.5".
        std::snprintf(text, sizeof text, "%g", seconds);
        return text;
    }

    void header(std::string_view line)
    {
        lastActivity_ = Clock::now();
        // Each status line starts a new header block, so after a 301 followed by a 200, only the
        // 200's fields remain. "HTTP/1.1 404 Not Found" gives 404; three unparsable characters
        // give 0.
        if (line.substr(0, 5) == "HTTP/") {
            // A new response begins (a redirect or an interim answer came first).
            response_.headers.clear();
            const auto space = line.find(' ');
            response_.statusCode = 0;
            if (space != std::string_view::npos) {
                response_.statusCode = static_cast<long>(parseNonNegative(line.substr(space + 1, 3)).value_or(0));
            }
            return;
        }
        // Lines without a colon, such as the blank line ending the block, add nothing.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        response_.headers.add(
            std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
    }

    // Exceptions must not cross libcurl's C frames. They are parked in `error_`, and returning 0
    // makes libcurl stop the transfer.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context)
    {
        auto* self = static_cast<Transfer*>(context);
        try {
            self->header(std::string_view(data, size * count));
            return size * count;
        } catch (...) {
            self->error_ = std::current_exception();
            return 0;
        }
    }

    // Any return but the byte count makes libcurl end the transfer.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context)
    {
        auto* self = static_cast<Transfer*>(context);
        try {
            self->lastActivity_ = Clock::now();
            // Counted before the check. With a limit of 100, a chunk that brings the total to 120
            // sets `tooLarge_`, and none of that chunk reaches the sink.
            self->bodyBytes_ += size * count;
            const auto& limit = self->request_.maximumBodyBytes;
            if (limit && self->bodyBytes_ > *limit) {
                self->tooLarge_ = true;
                return 0;
            }
            self->sink_.write(data, size * count, self->response_);
            return size * count;
        } catch (...) {
            self->error_ = std::current_exception();
            return 0;
        }
    }

    // Only upload progress counts as activity here, since received data is timed in onHeader and
    // onBody. Returning 1 aborts with CURLE_ABORTED_BY_CALLBACK.
    static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto* self = static_cast<Transfer*>(context);
        if (uploaded != self->uploaded_) {
            self->uploaded_ = uploaded;
            self->lastActivity_ = Clock::now();
        }
        return self->cancellation_.isCancelled() ? 1 : 0;
    }

    const HttpRequest& request_;
    BodySink& sink_;
    const CancellationToken& cancellation_;
    const std::string redirectSchemes_;
    HttpResponse response_;
    // Body bytes of the final answer so far; libcurl hands over only the
    // body of the answer it does not follow.
    std::uint64_t bodyBytes_ = 0;
    bool tooLarge_ = false;
    std::unique_ptr<curl_slist, ListDeleter> headerList_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    Clock::time_point lastActivity_ {};
    curl_off_t uploaded_ = 0;
    std::exception_ptr error_;
};

// A missing or non-regular file, or an unreadable size, counts as 0 bytes, which starts a fresh
// download.
std::int64_t existingBytes(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return 0;
    }
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

} // namespace

struct CurlHttpTransport::Impl {
    Configuration configuration;
};

CurlHttpTransport::CurlHttpTransport()
    : CurlHttpTransport(Configuration {})
{
}

CurlHttpTransport::CurlHttpTransport(Configuration configuration)
    : impl_(std::make_unique<Impl>(Impl { std::move(configuration) }))
{
}

CurlHttpTransport::~CurlHttpTransport() = default;

const CurlHttpTransport::Configuration& CurlHttpTransport::configuration() const noexcept
{
    return impl_->configuration;
}

// Keeps the whole answer in memory and lets libcurl accept and decode compressed encodings.
HttpResponse CurlHttpTransport::send(const HttpRequest& request, const CancellationToken& cancellation)
{
    MemorySink sink;
    Transfer transfer(request, sink, cancellation);
    return transfer.run(proxyFor(request.url, impl_->configuration.connectionProxyDictionary), true);
}

HttpResponse CurlHttpTransport::download(const HttpRequest& request, const std::filesystem::path& file,
    const DownloadOptions& options, const CancellationToken& cancellation)
{
    // Resumes only when a validator is given. The offset is the size of the file already on disk.
    const std::int64_t offset = options.resumeValidator ? existingBytes(file) : 0;
    HttpRequest ranged = request;
    if (offset > 0) {
        // A server that no longer has that version answers 200 with all of
        // it instead of the rest of another one.
        ranged.headers.set("Range", "bytes=" + std::to_string(offset) + "-");
        ranged.headers.set("If-Range", *options.resumeValidator);
    }
    FileSink sink(file, offset, options);
    Transfer transfer(ranged, sink, cancellation);
    // The proxy is chosen from the original URL, which is the same as the ranged copy's.
    return transfer.run(proxyFor(request.url, impl_->configuration.connectionProxyDictionary), false);
}

// An https URL may be redirected only to https; anything else, including an unparsable URL, may go
// to http or https.
std::string CurlHttpTransport::redirectSchemes(const std::string& url)
{
    const auto parsed = Url::parse(url);
    return parsed && parsed->scheme() == "https" ? "https" : "http,https";
}

} // namespace Platform::net

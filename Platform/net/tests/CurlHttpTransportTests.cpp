/*
 * Exercises CurlHttpTransport against real sockets on 127.0.0.1. An httplib server runs on its own
 * thread for ordinary answers, a raw one-shot socket plays a proxy, and a child run of this binary
 * carries proxy variables in its environment. The fixture gives each test a fresh temporary
 * directory, a local server and a default transport. Handlers record the requests they see and can
 * stall to hold an answer open until released, which the cancellation and timeout tests depend on.
 * The tests cover statuses, redirects, proxies, downloads with progress and resume, validators,
 * cancellation, failure kinds, and size and time limits.
 */
#include "Platform/net/CurlHttpTransport.h"
#include "Platform/net/NetworkError.h"
#include "Platform/testing/ChildEnvironment.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::net::CurlHttpTransport;
using Platform::net::HttpRequest;
using Platform::net::HttpResponse;
using Platform::net::HttpTransport;
using Platform::net::NetworkError;
using Platform::net::ProxyDictionary;
using Report = std::pair<std::int64_t, std::int64_t>;

namespace {

// An HTTP server on 127.0.0.1 with an ephemeral port. Handlers may call
// stall() to hold their answer until release() (or the end of the test).
class LocalServer {
public:
    // A copy of what the server received, taken under the mutex on a handler thread so the test
    // thread can read it after the call returns.
    struct Seen {
        std::string method;
        std::string target;
        httplib::Headers headers;
        std::string body;
    };

    // Binds before starting the thread, so port_ is known as soon as the constructor returns.
    // listen_after_bind then runs the accept loop until stop().
    LocalServer()
    {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] {
            server.listen_after_bind();
            // Lets the destructor stop waiting when the accept loop returned without is_running
            // ever having been seen true.
            listenEnded_ = true;
        });
    }

    ~LocalServer()
    {
        // Frees any handler still blocked in stall(); otherwise the server's shutdown and the join
        // below could wait on it for good.
        release();
        // stop() is lost on a server whose accept loop has not begun yet.
        while (!server.is_running() && !listenEnded_) {
            std::this_thread::yield();
        }
        server.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void record(const httplib::Request& request)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({ request.method, request.target, request.headers, request.body });
    }

    std::vector<Seen> seen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Called on a handler thread. It counts itself so that waitForStall() can return, then blocks
    // until release(). Because released_ never goes back to false, a stall after release returns
    // at once.
    void stall()
    {
        std::unique_lock lock(mutex_);
        ++stalled_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    // Blocks the test until at least one handler is inside stall(), so a cancel or time-out is
    // known to hit a transfer that is already under way.
    void waitForStall()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stalled_ > 0; });
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Public so that tests register their handlers on it directly.
    httplib::Server server;

private:
    int port_ = 0;
    // Atomic because the server thread sets it while the destructor polls it from the test thread.
    std::atomic<bool> listenEnded_ = false;
    std::thread thread_;
    // Guards seen_, stalled_ and released_. It is mutable so the const seen() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    int stalled_ = 0;
    bool released_ = false;
};

// Accepts one connection on 127.0.0.1, keeps its request line and answers
// with a canned reply: enough to see what a client asks of its proxy.
class RawProxy {
public:
    // Binding port 0 on loopback lets the kernel choose a free port, which getsockname reads back.
    // A single connection is then served on its own thread.
    explicit RawProxy(std::string reply)
        : reply_(std::move(reply))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serveOne(); });
    }

    // Shutting the listener down wakes an accept() that is still waiting because no client came,
    // so the join below returns.
    ~RawProxy()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }

    long port() const { return port_; }

    // Joins first, so the line is read only after serveOne has written it. Since it joins, call it
    // at most once.
    std::string requestLine()
    {
        thread_.join();
        return requestLine_;
    }

private:
    // Reads until the blank line that ends the header block, or until the peer closes or fails,
    // then sends the canned reply and closes. The client therefore sees a complete one-shot
    // answer.
    void serveOne()
    {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        std::string received;
        char buffer[1024];
        while (received.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(count));
        }
        // Keeps only the first line, for example "CONNECT hub.invalid:443 HTTP/1.1" when an https
        // request goes through the proxy.
        requestLine_ = received.substr(0, received.find("\r\n"));
        ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        ::close(connection);
    }

    std::string reply_;
    int listener_ = -1;
    long port_ = 0;
    std::thread thread_;
    std::string requestLine_;
};

// Where the child run of the proxy test sends its request; set only in the
// environment of that child.
constexpr const char* kDirectUrlVariable = "CORVALE_TEST_DIRECT_URL";

// Runs this test binary again, limited to `testName`, with `variables`
// ("NAME=value") set in the child's environment; gives the child's exit
// status. Our own environment never changes.
int runChild(const std::string& testName, const std::vector<std::string>& variables)
{
    // The envp given to posix_spawn comes from this object, so the variables reach only the child.
    Platform::testing::ChildEnvironment environment(variables);
    // On Linux, /proc/self/exe names this very binary, so the child runs the same test code.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + testName;
    std::string brief = "--gtest_brief=1";
    // posix_spawn needs argv to end with a null pointer. The strings are locals that outlive the
    // call.
    char* argv[] = { program.data(), filter.data(), brief.data(), nullptr };
    pid_t child = 0;
    // A failed spawn gives -1, a status no test expects, so it fails the same way a crash would.
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.envp()) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal also gives -1. Otherwise its exit code is returned, which gtest
    // makes 0 only when none of the selected tests failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A request with the URL set and every other field at HttpRequest's defaults: GET, no body, a 60 s
// idle limit, redirects not followed.
HttpRequest get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

// Reads the whole file as bytes. For a missing file the stream has nothing to copy, so the result
// is an empty string.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file and writes the text. The temporary stream flushes and closes at
// the end of the statement.
void write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Binds port 0 to learn a free loopback port, then closes the socket without ever listening, so a
// connection to that port is refused.
long closedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

class CurlHttpTransportTest : public testing::Test {
protected:
    // The directory is named after the process id and the test name, so concurrent runs and
    // separate tests never share files. Removing it first clears anything left by a run that never
    // reached TearDown.
    void SetUp() override
    {
        directory_ = std::filesystem::temp_directory_path()
            / ("curl-transport-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
    // Built anew for each test, so handlers registered in one test never answer another.
    LocalServer local_;
    CurlHttpTransport transport_;
};

// Ten distinct bytes, so a resumed file joined at the wrong offset shows up in its contents.
const std::string kTen = "0123456789";
// A strong ETag inside quotes, the form validatorOf accepts.
const std::string kVersion = "\"v1\"";

} // namespace

// Checks that the method, a header and the body reach the server, and that a 404 comes back as a
// response rather than a NetworkError. Header lookups on the response ignore case.
TEST_F(CurlHttpTransportTest, SendsMethodHeadersAndBodyAndReturnsAnyStatusAsAResponse)
{
    // Runs on a server thread. record copies the request under the mutex so it can be checked
    // after send returns.
    local_.server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
        local_.record(request);
        response.status = 201;
        response.set_header("X-Reply", "yes");
        response.set_content("created:" + request.body, "text/plain");
    });
    local_.server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("{\"error\":\"Entry not found\"}", "application/json");
    });

    HttpRequest post = get(local_.url("/echo"));
    post.method = "POST";
    post.body = "payload";
    post.headers.add("Authorization", "Bearer abc");
    const HttpResponse created = transport_.send(post, {});
    EXPECT_EQ(created.statusCode, 201);
    EXPECT_EQ(created.body, "created:payload");
    // Looked up in lower case and in upper case to show that HttpHeaders matches names however the
    // server wrote them.
    EXPECT_EQ(created.headers.value("x-reply"), "yes");
    EXPECT_EQ(created.headers.value("CONTENT-TYPE"), "text/plain");
    ASSERT_EQ(local_.seen().size(), 1u);
    const LocalServer::Seen seen = local_.seen()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "payload");
    EXPECT_EQ(seen.headers.find("Authorization")->second, "Bearer abc");

    const HttpResponse missing = transport_.send(get(local_.url("/missing")), {});
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.body, "{\"error\":\"Entry not found\"}");
}

TEST_F(CurlHttpTransportTest, FollowsRedirectsOnlyWhenTheRequestAsks)
{
    local_.server.Get(
        "/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/target", 302); });
    local_.server.Get("/target",
        [](const httplib::Request&, httplib::Response& response) { response.set_content("arrived", "text/plain"); });

    // Without followRedirects, the 302 itself is the answer and its Location is kept.
    const HttpResponse stopped = transport_.send(get(local_.url("/moved")), {});
    EXPECT_EQ(stopped.statusCode, 302);
    EXPECT_EQ(stopped.headers.value("location"), "/target");

    HttpRequest follow = get(local_.url("/moved"));
    follow.followRedirects = true;
    // With followRedirects, the response describes the target: its status, its body and its URL.
    const HttpResponse followed = transport_.send(follow, {});
    EXPECT_EQ(followed.statusCode, 200);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.url, local_.url("/target"));
    // Fields of the intermediate 302 must not leak into the final response.
    EXPECT_FALSE(followed.headers.contains("Location"));
}

// libcurl reads these variables from the process environment itself, so a
// child run of this binary gets them in its own environment.
TEST(CurlHttpTransportProxies, IgnoresProxyVariablesOfTheEnvironment)
{
    // A proxy address whose port refuses connections, so the child's request fails if libcurl used
    // any of the variables.
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(closedPort());
    LocalServer local;
    local.server.Get("/direct",
        [](const httplib::Request&, httplib::Response& response) { response.set_content("direct", "text/plain"); });

    // The variables go only to the child, so this process's environment, shared by every test,
    // stays unchanged. NO_PROXY is set empty so that it exempts nothing. The expected status of 0
    // means the child's request reached the local server directly.
    EXPECT_EQ(runChild("CurlHttpTransportProxies.SendsDirectlyInAChildRun",
                  { "http_proxy=" + deadProxy, "HTTP_PROXY=" + deadProxy, "ALL_PROXY=" + deadProxy,
                      "NO_PROXY=", std::string(kDirectUrlVariable) + "=" + local.url("/direct") }),
        0);
}

// The child half of the test above; skipped in an ordinary run.
TEST(CurlHttpTransportProxies, SendsDirectlyInAChildRun)
{
    // Only the parent test sets this variable, so its absence marks an ordinary run.
    const char* url = std::getenv(kDirectUrlVariable);
    if (url == nullptr) {
        GTEST_SKIP() << "runs only as the child of IgnoresProxyVariablesOfTheEnvironment";
    }
    // A default transport with no proxy configuration, running inside the child's environment.
    CurlHttpTransport transport;
    EXPECT_EQ(transport.send(get(url), {}).body, "direct");
}

// Each RawProxy serves one connection, and its request line shows how curl spoke to the proxy: an
// absolute-form GET for http, and a CONNECT tunnel to port 443 for https.
TEST_F(CurlHttpTransportTest, UsesTheProxyEntryOfTheRequestsScheme)
{
    // The .invalid host cannot resolve, so the "proxied" body can only come from this socket.
    RawProxy httpProxy("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
    CurlHttpTransport viaHttp(CurlHttpTransport::Configuration { ProxyDictionary {
        { "HTTPEnable", true }, { "HTTPProxy", std::string("127.0.0.1") }, { "HTTPPort", httpProxy.port() } } });
    const HttpResponse response = viaHttp.send(get("http://hub.invalid/file.json"), {});
    EXPECT_EQ(response.body, "proxied");
    EXPECT_EQ(httpProxy.requestLine(), "GET http://hub.invalid/file.json HTTP/1.1");

    // Refusing the CONNECT with 403 means no TLS is ever tried. The failed tunnel surfaces as
    // NetworkError, yet the request line has already been recorded.
    RawProxy httpsProxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    CurlHttpTransport viaHttps(CurlHttpTransport::Configuration { ProxyDictionary {
        { "HTTPSEnable", true }, { "HTTPSProxy", std::string("127.0.0.1") }, { "HTTPSPort", httpsProxy.port() } } });
    EXPECT_THROW(viaHttps.send(get("https://hub.invalid/file.json"), {}), NetworkError);
    EXPECT_EQ(httpsProxy.requestLine(), "CONNECT hub.invalid:443 HTTP/1.1");
}

// The configured proxy port is closed, so the body arrives only if the loopback target was reached
// directly.
TEST_F(CurlHttpTransportTest, LoopbackDestinationsBypassAConfiguredProxy)
{
    local_.server.Get("/local",
        [](const httplib::Request&, httplib::Response& response) { response.set_content("local", "text/plain"); });
    CurlHttpTransport proxied(CurlHttpTransport::Configuration { ProxyDictionary {
        { "HTTPEnable", true }, { "HTTPProxy", std::string("127.0.0.1") }, { "HTTPPort", closedPort() } } });
    EXPECT_EQ(proxied.send(get(local_.url("/local")), {}).body, "local");
}

// The file must get the whole 100000 bytes. Progress counts must strictly rise and end at 100000
// written of 100000 expected, the latter taken from the answer's length.
TEST_F(CurlHttpTransportTest, DownloadStreamsToTheFileWithProgressUpToTheExpectedSize)
{
    const std::string content(100000, 'm');
    local_.server.Get("/model.bin", [&content](const httplib::Request&, httplib::Response& response) {
        response.set_content(content, "application/octet-stream");
    });
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    HttpTransport::DownloadOptions options;
    options.onProgress
        = [&reports](std::int64_t written, std::int64_t expected) { reports.emplace_back(written, expected); };
    const auto file = directory_ / "model.bin";

    const HttpResponse response = transport_.download(get(local_.url("/model.bin")), file, options, {});
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(contents(file), content);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), Report(100000, 100000));
    // Strictly increasing, so no report repeats an earlier count.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
}

// A 404 answers a download that offered a resume: its body goes into the response, and the
// existing four-byte file is not touched.
TEST_F(CurlHttpTransportTest, RejectedDownloadLeavesTheFileAloneAndReturnsTheBody)
{
    local_.server.Get("/gone", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        // Chunked, so the server library does not cut the body to the range.
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("Entry not found", 15);
            } else {
                sink.done();
            }
            return true;
        });
    });
    const auto file = directory_ / "partial";
    write(file, "kept");
    HttpTransport::DownloadOptions options;
    options.resumeValidator = kVersion;

    const HttpResponse response = transport_.download(get(local_.url("/gone")), file, options, {});
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.body, "Entry not found");
    EXPECT_EQ(contents(file), "kept");
}

// The handler always sets the full body. httplib itself answers a Range request to set_content
// with 206 and the requested slice, so only bytes 4 to 9 travel.
TEST_F(CurlHttpTransportTest, ResumeAsksForTheRestOfTheSameVersionAndAppendsA206)
{
    local_.server.Get("/ten", [this](const httplib::Request& request, httplib::Response& response) {
        local_.record(request);
        response.set_header("ETag", kVersion);
        response.set_content(kTen, "application/octet-stream");
    });
    const auto file = directory_ / "ten";
    write(file, "0123");
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::vector<std::pair<long, std::uintmax_t>> starts; // status, file size then
    HttpTransport::DownloadOptions options;
    options.resumeValidator = kVersion;
    options.onProgress
        = [&reports](std::int64_t written, std::int64_t expected) { reports.emplace_back(written, expected); };
    options.onStart = [&](const HttpResponse& head) {
        starts.emplace_back(head.statusCode, std::filesystem::file_size(file));
        EXPECT_EQ(head.headers.value("ETag"), kVersion);
    };

    const HttpResponse response = transport_.download(get(local_.url("/ten")), file, options, {});
    EXPECT_EQ(response.statusCode, 206);
    EXPECT_EQ(contents(file), kTen);
    // The four bytes already held give "bytes=4-", meaning from offset 4 to the end.
    EXPECT_EQ(local_.seen().at(0).headers.find("Range")->second, "bytes=4-");
    EXPECT_EQ(local_.seen().at(0).headers.find("If-Range")->second, kVersion);
    ASSERT_FALSE(reports.empty());
    // Progress counts the resumed part as well: 4 held plus 6 received makes 10 of 10.
    EXPECT_EQ(reports.back(), Report(10, 10));
    // The first report comes after new bytes have arrived, so it is already above the 4 held.
    EXPECT_GT(reports.front().first, 4);
    // Told once, with the part still there to be continued.
    EXPECT_EQ(starts, (std::vector<std::pair<long, std::uintmax_t>> { { 206, 4 } }));
}

// A 200 to a resume attempt replaces the file: "XXXX" must be gone, leaving only the ten new
// bytes.
TEST_F(CurlHttpTransportTest, ResumeStartsOverWhenTheServerSendsTheWholeFile)
{
    // A chunked answer is never cut to the requested range.
    local_.server.Get("/whole", [](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_chunked_content_provider(
            "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(kTen.data(), kTen.size());
                } else {
                    sink.done();
                }
                return true;
            });
    });
    const auto file = directory_ / "whole";
    write(file, "XXXX");
    std::vector<std::pair<long, std::uintmax_t>> starts;
    HttpTransport::DownloadOptions options;
    options.resumeValidator = kVersion;
    options.onStart
        = [&](const HttpResponse& head) { starts.emplace_back(head.statusCode, std::filesystem::file_size(file)); };

    EXPECT_EQ(transport_.download(get(local_.url("/whole")), file, options, {}).statusCode, 200);
    EXPECT_EQ(contents(file), kTen);
    // The old part is gone before the new version's first byte is written.
    EXPECT_EQ(starts, (std::vector<std::pair<long, std::uintmax_t>> { { 200, 0 } }));
}

// Without resumeValidator, the held "0123" is thrown away. No Range or If-Range is sent, so the
// whole body comes back with 200.
TEST_F(CurlHttpTransportTest, WithoutAValidatorAPartIsNotContinued)
{
    local_.server.Get("/ten", [this](const httplib::Request& request, httplib::Response& response) {
        local_.record(request);
        response.set_content(kTen, "application/octet-stream");
    });
    const auto file = directory_ / "ten";
    write(file, "0123");

    EXPECT_EQ(transport_.download(get(local_.url("/ten")), file, {}, {}).statusCode, 200);
    EXPECT_EQ(contents(file), kTen);
    EXPECT_FALSE(local_.seen().at(0).headers.contains("Range"));
    EXPECT_FALSE(local_.seen().at(0).headers.contains("If-Range"));
}

// onStart runs once the file is opened and emptied but before any body is written, so its throw
// leaves an empty file. download rethrows the handler's own exception type and message, not a
// NetworkError.
TEST_F(CurlHttpTransportTest, AFailingStartHandlerEndsTheDownloadWithItsError)
{
    local_.server.Get("/ten", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kTen, "application/octet-stream");
    });
    HttpTransport::DownloadOptions options;
    options.onStart = [](const HttpResponse&) { throw std::runtime_error("no room for the validator"); };
    try {
        transport_.download(get(local_.url("/ten")), directory_ / "ten", options, {});
        FAIL() << "downloaded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no room for the validator");
    }
    EXPECT_EQ(contents(directory_ / "ten"), "");
}

// Lookup ignores case, so the first case's lower-case "etag" still counts. Each case names itself
// through SCOPED_TRACE, so a failure shows which one broke.
TEST(HttpTransport, ValidatorOfAnAnswerIsItsStrongETagElseItsLastModified)
{
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
        std::optional<std::string> validator;
    } cases[] = {
        { "strong ETag first", { { "Last-Modified", date }, { "etag", "\"abc\"" } }, "\"abc\"" },
        { "weak ETag gives way to the date", { { "ETag", "W/\"abc\"" }, { "Last-Modified", date } }, date },
        { "weak ETag alone", { { "ETag", "W/\"abc\"" } }, std::nullopt },
        { "unquoted ETag is not one", { { "ETag", "abc" } }, std::nullopt },
        { "date alone", { { "Last-Modified", date } }, date },
        { "neither", { { "Content-Type", "text/plain" } }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::net::HttpHeaders headers;
        for (const auto& [name, value] : c.fields) {
            headers.add(name, value);
        }
        EXPECT_EQ(HttpTransport::validatorOf(headers), c.validator);
    }
}

// A 206 whose Content-Range starts at 0 cannot continue a four-byte file. The download fails with
// NetworkError, and the held part stays exactly as it was.
TEST_F(CurlHttpTransportTest, ResumeAtTheWrongOffsetFailsWithoutTouchingTheFile)
{
    local_.server.Get("/shifted", [](const httplib::Request&, httplib::Response& response) {
        response.status = 206;
        // The range begins at byte 0, not at 4, which is the size of the part already held.
        response.set_header("Content-Range", "bytes 0-9/10");
        response.set_chunked_content_provider(
            "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(kTen.data(), kTen.size());
                } else {
                    sink.done();
                }
                return true;
            });
    });
    const auto file = directory_ / "shifted";
    write(file, "0123");
    HttpTransport::DownloadOptions options;
    options.resumeValidator = kVersion;

    EXPECT_THROW(transport_.download(get(local_.url("/shifted")), file, options, {}), NetworkError);
    EXPECT_EQ(contents(file), "0123");
}

// The handler holds its answer and the idle limit is an hour, so only cancellation can end the
// call. The client runs on its own thread so that the test thread is free to cancel it
// mid-transfer.
TEST_F(CurlHttpTransportTest, CancellationEndsAStalledTransferAtOnce)
{
    local_.server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
        local_.stall();
        response.set_content("late", "text/plain");
    });
    CancellationSource source;
    // Captured on the client thread and rethrown here, since an exception does not cross threads
    // by itself.
    std::exception_ptr outcome;
    std::thread client([&] {
        try {
            HttpRequest request = get(local_.url("/stall"));
            request.timeoutInterval = 3600;
            transport_.send(request, source.token());
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    // Cancels only once the request is inside the server, so the test covers a transfer in
    // progress rather than one that never started.
    local_.waitForStall();
    source.cancel();
    client.join();
    // The stalled handler is let go by LocalServer's release in its destructor when the test ends.
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
}

// The token is cancelled before the calls. Nothing reaches the server, and download does not even
// create the file.
TEST_F(CurlHttpTransportTest, AlreadyCancelledTokenSendsNothing)
{
    local_.server.Get(
        "/never", [this](const httplib::Request& request, httplib::Response&) { local_.record(request); });
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(transport_.send(get(local_.url("/never")), source.token()), CancellationError);
    EXPECT_THROW(
        transport_.download(get(local_.url("/never")), directory_ / "never", {}, source.token()), CancellationError);
    EXPECT_TRUE(local_.seen().empty());
    EXPECT_FALSE(std::filesystem::exists(directory_ / "never"));
}

// Three failure kinds are checked. An idle limit of 0.05 s against a stalled handler gives
// timedOut. A refused connection gives cannotConnect, with the URL in both url() and what(). A
// scheme other than http or https gives other.
TEST_F(CurlHttpTransportTest, TransportFailuresCarryTheirKind)
{
    local_.server.Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
        local_.stall();
        response.set_content("late", "text/plain");
    });
    HttpRequest idle = get(local_.url("/silent"));
    // 0.05 s without progress is far shorter than the stall, which lasts until the test ends.
    idle.timeoutInterval = 0.05;
    try {
        transport_.send(idle, {});
        FAIL() << "no time-out";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
        EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos);
    }

    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    try {
        transport_.send(get(refused), {});
        FAIL() << "connected to a closed port";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::cannotConnect);
        EXPECT_EQ(error.url(), refused);
        EXPECT_NE(std::string(error.what()).find(refused), std::string::npos);
    }

    // Neither scheme is http or https, the only two the transport speaks, so both must end as
    // Kind::other.
    for (const char* other : { "file:///etc/hostname", "ftp://127.0.0.1/x" }) {
        try {
            transport_.send(get(other), {});
            FAIL() << other;
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind(), NetworkError::Kind::other);
        }
    }
}

namespace {

// Streams `total` bytes of 'a' in 64 KiB chunks, without a length, until the
// client stops reading.
void streamBytes(httplib::Response& response, std::size_t total)
{
    // The provider is called with the offset reached so far. It writes 64 KiB at a time,
    // shortening the last piece to total minus offset. It returns sink.write's result, so the
    // stream stops once the client stops reading.
    response.set_chunked_content_provider(
        "application/octet-stream", [total](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
                sink.done();
                return true;
            }
            // Static, so the 64 KiB string is built once and shared by every call.
            static const std::string chunk(64 * 1024, 'a');
            return sink.write(chunk.data(), std::min(chunk.size(), total - offset));
        });
}

} // namespace

// Streams 50000000 bytes against a 1000000-byte limit, through both send and download. Exactly
// 1000000 bytes are then accepted and 1000001 refused, which shows the limit is inclusive.
TEST_F(CurlHttpTransportTest, AnAnswerOverItsSizeLimitIsCutOffAsSoonAsItPassesIt)
{
    constexpr std::uint64_t limit = 1'000'000;
    local_.server.Get(
        "/huge", [](const httplib::Request&, httplib::Response& response) { streamBytes(response, 50'000'000); });
    // Answers with as many 'b' bytes as the number in the path, so "/exactly/1000000" gives
    // 1000000 bytes.
    local_.server.Get(R"(/exactly/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::string(std::stoul(request.matches[1]), 'b'), "application/octet-stream");
    });
    HttpRequest huge = get(local_.url("/huge"));
    huge.maximumBodyBytes = limit;

    for (const bool toFile : { false, true }) {
        SCOPED_TRACE(toFile ? "download" : "send");
        try {
            if (toFile) {
                transport_.download(huge, directory_ / "huge", {}, {});
            } else {
                transport_.send(huge, {});
            }
            FAIL() << "accepted";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind(), NetworkError::Kind::answerTooLarge);
            EXPECT_EQ(error.url(), huge.url);
            // No more than the piece that passed the limit was read.
            EXPECT_GT(error.bodyBytesReceived(), limit);
            // The count may pass the limit by at most one 64 KiB chunk: 1000000 + 65536 = 1065536.
            EXPECT_LE(error.bodyBytesReceived(), limit + 64 * 1024);
        }
    }

    HttpRequest atLimit = get(local_.url("/exactly/1000000"));
    atLimit.maximumBodyBytes = limit;
    EXPECT_EQ(transport_.send(atLimit, {}).body.size(), limit);
    HttpRequest overLimit = get(local_.url("/exactly/1000001"));
    overLimit.maximumBodyBytes = limit;
    EXPECT_THROW(transport_.send(overLimit, {}), NetworkError);
}

// A 50 ms total bound next to an idle limit of an hour. The stalled answer ends with timedOut, and
// the message gives the bound in seconds, so 50 ms reads as "0.05 s".
TEST_F(CurlHttpTransportTest, ATotalBoundEndsAnExchangeTheIdleLimitWouldStillWaitFor)
{
    local_.server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
        local_.stall();
        response.set_content("late", "text/plain");
    });
    HttpRequest request = get(local_.url("/stall"));
    request.timeoutInterval = 3600;
    request.totalTimeout = std::chrono::milliseconds(50);
    try {
        transport_.send(request, {});
        FAIL() << "answered";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
        EXPECT_NE(std::string(error.what()).find("not done within 0.05 s"), std::string::npos) << error.what();
    }
}

// A redirect from http to http is followed. One to ftp is refused with redirectRefused through
// both send and download; the error carries the request's original URL and names the refused
// target, and download creates no file.
TEST_F(CurlHttpTransportTest, RedirectsGoOnlyToSchemesTheRequestAllows)
{
    local_.server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("ftp://127.0.0.1/model.bin", 302);
    });
    local_.server.Get("/to-http", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(local_.url("/target"), 302);
    });
    local_.server.Get("/target",
        [](const httplib::Request&, httplib::Response& response) { response.set_content("arrived", "text/plain"); });

    HttpRequest toHttp = get(local_.url("/to-http"));
    toHttp.followRedirects = true;
    EXPECT_EQ(transport_.send(toHttp, {}).body, "arrived");

    HttpRequest toFtp = get(local_.url("/to-ftp"));
    toFtp.followRedirects = true;
    for (const bool toFile : { false, true }) {
        SCOPED_TRACE(toFile ? "download" : "send");
        try {
            if (toFile) {
                transport_.download(toFtp, directory_ / "model.bin", {}, {});
            } else {
                transport_.send(toFtp, {});
            }
            FAIL() << "followed";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind(), NetworkError::Kind::redirectRefused);
            EXPECT_EQ(error.url(), toFtp.url);
            EXPECT_NE(
                std::string(error.what()).find("Refused a redirect to ftp://127.0.0.1/model.bin"), std::string::npos)
                << error.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(directory_ / "model.bin"));

    // An https request never follows a redirect back to plain http.
    const struct {
        const char* url;
        const char* schemes;
    } rules[] = {
        { "https://huggingface.co/x/resolve/main/a.bin", "https" },
        { "HTTPS://huggingface.co/a.bin", "https" },
        { "http://127.0.0.1:8080/a.bin", "http,https" },
    };
    for (const auto& rule : rules) {
        EXPECT_EQ(CurlHttpTransport::redirectSchemes(rule.url), rule.schemes) << rule.url;
    }
}

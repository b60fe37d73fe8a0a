/*
 * Tests the update path end to end: version ordering, feed parsing and item choice, settings read
 * from the information keys, and FeedUpdater's fetch-and-verify against a real local HTTP server.
 * SigningKey signs release contents with Ed25519 as the release tooling would. FeedServer serves,
 * redirects or trickles paths from a background thread. RecordingTransport wraps the curl
 * transport, logs every call and can answer chosen URLs from memory, so https cases need no TLS
 * server. The fixture ties them together: release() serves a file and returns a signed Release,
 * appcast() turns Releases into feed XML, and check() runs one fetchAndVerify on the test thread.
 */
#include "Platform/DefaultsBase64.h"
#include "Platform/PlatformError.h"
#include "Platform/net/CurlHttpTransport.h"
#include "Platform/qt/Appcast.h"
#include "Platform/qt/Executor.h"
#include "Platform/qt/FeedUpdater.h"
#include "Platform/qt/UpdateVersionComparator.h"
#include "Platform/qt/testing/ExecutorHold.h"
#include "Platform/qt/testing/ProcessEventsUntil.h"

#include "Platform/testing/HangGuard.h"
#include "Platform/testing/ScratchDirectory.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Platform::qt::Appcast;
using Platform::qt::AppcastItem;
using Platform::qt::FeedUpdater;
using Platform::qt::UpdateCheck;
using Platform::qt::UpdateCheckOutcome;
using Platform::qt::UpdateVersionComparator;
using Kind = Platform::qt::UpdateCheckOutcome::Kind;

// ---- Signing, as the release tooling does.

class SigningKey {
public:
    // Builds the key from a fixed seed, so every SigningKey in a run holds the same key pair and a
    // signature made by one instance verifies against another's public key.
    SigningKey()
    {
        std::array<unsigned char, 32> seed {};
        // The seed is a plain function of the index rather than random bytes, so keys and
        // signatures repeat from run to run.
        for (std::size_t index = 0; index < seed.size(); ++index) {
            seed[index] = static_cast<unsigned char>(index * 7 + 1);
        }
        // For Ed25519 the raw private key is the 32-byte seed itself; key_ takes ownership and
        // frees it with EVP_PKEY_free.
        key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    }

    // Returns the 32 raw public-key bytes, the form FeedUpdater::Settings::publicKey holds; the
    // settings test Base64-encodes them for SUPublicEDKey and expects the same bytes back.
    std::vector<std::uint8_t> publicKey() const
    {
        std::vector<std::uint8_t> bytes(32);
        std::size_t length = bytes.size();
        EVP_PKEY_get_raw_public_key(key_.get(), bytes.data(), &length);
        return bytes;
    }

    // Ed25519 signs the whole message in one pass with no separate digest, hence the null digest
    // in the init; the 64-byte result is Base64-encoded, the form the feed's edSignature attribute
    // carries.
    std::string signatureOf(const std::string& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
            message.size());
        return Platform::DefaultsBase64::encode(signature);
    }

private:
    // A function-pointer deleter must be given at construction, so the pointer starts null with
    // its deleter and the constructor fills it.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_ { nullptr, &EVP_PKEY_free };
};

// ---- A feed on a loopback server.

class FeedServer {
public:
    // Routes every GET with a nonempty path to answer(), binds a free port on the loopback
    // address, and listens on a thread of its own.
    FeedServer()
    {
        server_.Get(R"(/(.+))",
            [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
        // Binding to any free port keeps concurrent test runs from colliding; url() builds
        // addresses from the port chosen here.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Spins until the listener is up, so a test's first request cannot arrive before the
        // server accepts connections.
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }

    // stopping_ is set under the lock before the notify, so a trickleOne waiting on stopped_
    // cannot miss it; it then returns false and ends its stream instead of running on toward
    // kHangGuard, and only then are the server stopped and its thread joined.
    ~FeedServer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Replaces any earlier content for the same path, which lets a test change the feed between
    // checks, as several do.
    void serve(const std::string& path, std::string content)
    {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(content);
    }

    // A redirect wins over a file or trickle at the same path, as answer() tests it first.
    void redirect(const std::string& path, std::string location)
    {
        std::lock_guard lock(mutex_);
        redirects_[path] = std::move(location);
    }

    // Answers `path` with a byte every 20 ms until the client goes away, for
    // as long as the wait for a hang: never idle long enough for the
    // transport's idle limit. A check that ran its course would end that
    // late with a feed of "<<<...", and leave trickledToTheEnd() true.
    void trickle(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        trickles_.insert(path);
    }

    // Returns a copy taken under the lock, since handlers append from the server's thread.
    std::vector<std::string> requested() const
    {
        std::lock_guard lock(mutex_);
        return requested_;
    }

    bool trickledToTheEnd() const
    {
        std::lock_guard lock(mutex_);
        return trickledToTheEnd_;
    }

private:
    // Records the path first, so redirected and unknown paths also show in requested(); then picks
    // in a fixed order: redirect, trickle, served file, else 404. The lock is held throughout,
    // while the trickle provider runs only after this returns and takes the lock itself.
    void answer(const httplib::Request& request, httplib::Response& response)
    {
        std::lock_guard lock(mutex_);
        requested_.push_back(request.path);
        if (const auto moved = redirects_.find(request.path); moved != redirects_.end()) {
            // The location goes out as stored; a relative one such as "/appcast.xml" is left for
            // the client to resolve against the request.
            response.set_redirect(moved->second, 302);
        } else if (trickles_.contains(request.path)) {
            // The deadline is fixed when the request arrives, not per chunk, so a trickle lasts at
            // most kHangGuard however slowly the client reads.
            const auto end = std::chrono::steady_clock::now() + kHangGuard;
            response.set_chunked_content_provider("application/octet-stream",
                [this, end](std::size_t, httplib::DataSink& sink) { return trickleOne(sink, end); });
        } else if (const auto found = files_.find(request.path); found != files_.end()) {
            response.set_content(found->second, "application/octet-stream");
        } else {
            response.status = 404;
        }
    }

    // httplib calls this again and again for the chunked body: true keeps the stream open, false
    // ends it. Each call writes one byte, then waits 20 ms, or less if the destructor sets
    // stopping_.
    bool trickleOne(httplib::DataSink& sink, std::chrono::steady_clock::time_point end)
    {
        std::unique_lock lock(mutex_);
        // Past the deadline the body is finished normally and the flag recorded; the timeout test
        // expects this point never to be reached.
        if (std::chrono::steady_clock::now() >= end) {
            trickledToTheEnd_ = true;
            // The lock is dropped around sink calls, which block on the socket, so requested() and
            // the destructor are not held up by a slow client.
            lock.unlock();
            sink.done();
            return true;
        }
        lock.unlock();
        // A failed write means the client has gone, for instance after its own time limit cut the
        // connection, so the stream ends.
        if (!sink.write("<", 1)) {
            return false;
        }
        lock.lock();
        // The predicate makes the wait return early once stopping_ is set, so teardown does not
        // sit out the rest of the trickle.
        stopped_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; });
        return !stopping_;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards every field below it; mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    // Set only by the destructor, and read by trickleOne to end streams early.
    bool stopping_ = false;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> redirects_;
    std::set<std::string> trickles_;
    bool trickledToTheEnd_ = false;
    // Every path asked, in arrival order, redirects and 404s included.
    std::vector<std::string> requested_;
};

// The real transport, noting every address asked and every file written;
// addresses given an answer here get it from memory instead, so that https
// can be had without a TLS server.
class RecordingTransport final : public Platform::net::HttpTransport {
public:
    // One call made through the transport; defaulted equality compares both url and file.
    struct Call {
        std::string url;
        // Where a download's body went; empty for a plain request.
        std::filesystem::path file;

        bool operator==(const Call& other) const = default;
    };

    // Keys the canned response by exact URL, so a later answer for the same URL replaces it. A
    // nonempty location becomes the Location header, which makes a 302 here a redirect; the
    // redirect test depends on the updater following it.
    void answer(const std::string& url, long status, std::string body, std::string location = {})
    {
        Platform::net::HttpResponse response;
        response.statusCode = status;
        response.body = std::move(body);
        response.url = url;
        if (!location.empty()) {
            response.headers.set("Location", std::move(location));
        }
        std::lock_guard lock(mutex_);
        canned_[url] = std::move(response);
    }

    // Every request is recorded, canned or not; a canned one never reaches the network.
    Platform::net::HttpResponse send(
        const Platform::net::HttpRequest& request, const Platform::CancellationToken& cancellation) override
    {
        if (std::optional<Platform::net::HttpResponse> canned = record({ request.url, {} })) {
            return *canned;
        }
        return inner_.send(request, cancellation);
    }

    // For a canned success this mirrors a real download: the body goes to the requested file and
    // is cleared from the response. A canned failure writes no file and keeps its body.
    Platform::net::HttpResponse download(const Platform::net::HttpRequest& request, const std::filesystem::path& file,
        const DownloadOptions& options, const Platform::CancellationToken& cancellation) override
    {
        if (std::optional<Platform::net::HttpResponse> canned = record({ request.url, file })) {
            if (canned->isSuccess()) {
                // Truncates, so bytes already at that path cannot mix with the new body.
                std::ofstream(file, std::ios::binary | std::ios::trunc) << canned->body;
                canned->body.clear();
            }
            return *canned;
        }
        return inner_.download(request, file, options, cancellation);
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Looks up and records under one lock, so the call log and the lookup agree even with requests
    // from several threads. The canned response is returned as a copy, which download() may then
    // change.
    std::optional<Platform::net::HttpResponse> record(Call call)
    {
        std::lock_guard lock(mutex_);
        const auto found = canned_.find(call.url);
        calls_.push_back(std::move(call));
        return found == canned_.end() ? std::nullopt : std::optional(found->second);
    }

    // Addresses with no canned answer go out through the real curl transport, in these tests to
    // the FeedServer.
    Platform::net::CurlHttpTransport inner_;
    mutable std::mutex mutex_;
    std::map<std::string, Platform::net::HttpResponse> canned_;
    std::vector<Call> calls_;
};

// One feed item as appcast() writes it; length is text, so a test can write any number there, such
// as one past the size cap.
struct Release {
    std::string version;
    std::string shortVersion;
    std::string channel;
    std::string file;
    std::string signature;
    std::string length = "12";
};

// Builds the feed by concatenation without escaping, so fields must hold no XML special
// characters. An empty channel leaves out the channel element, which puts the item in the default
// channel.
std::string appcast(const std::vector<Release>& releases)
{
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>Corvale</title>)";
    for (const Release& release : releases) {
        xml += "<item><title>Corvale " + release.shortVersion + "</title>";
        xml += "<sparkle:version>" + release.version + "</sparkle:version>";
        xml += "<sparkle:shortVersionString>" + release.shortVersion + "</sparkle:shortVersionString>";
        if (!release.channel.empty()) {
            xml += "<sparkle:channel>" + release.channel + "</sparkle:channel>";
        }
        xml += R"(<enclosure url=")" + release.file + R"(" length=")" + release.length
            + R"(" type="application/octet-stream" sparkle:edSignature=")" + release.signature + R"("/></item>)";
    }
    return xml + "</channel></rss>";
}

// ---- Versions and feeds.

TEST(UpdateVersionComparator, OrdersVersionsAsPeopleWriteThem)
{
    // order is the expected sign of compare(a, b).
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Numeric parts compare by value, even past 64-bit range ("1.10" > "1.9", "010" > "9"); an
    // extra part, even a zero, sorts later ("1.0" < "1.0.0"); a letter part sorts below no part
    // ("2.0b3" < "2.0"); "-" and a space split parts alike.
    const Case cases[] = {
        { "2", "1", 1 },
        { "1.10", "1.9", 1 },
        { "1.0.1", "1.0", 1 },
        { "1.0", "1.0.0", -1 },
        { "1.0", "1.0", 0 },
        { "2.0b3", "2.0", -1 },
        { "2.0b3", "2.0b2", 1 },
        { "2.0", "2.0rc1", 1 },
        { "010", "9", 1 },
        { "123456789012345678901234567890", "123456789012345678901234567891", -1 },
        { "1.0-beta", "1.0 beta", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(UpdateVersionComparator::compare(c.a, c.b), c.order);
        // Swapping the arguments must flip the sign, and 0 must stay 0.
        EXPECT_EQ(UpdateVersionComparator::compare(c.b, c.a), -c.order);
    }
}

TEST(Appcast, ReadsItemsWithTheirChannelsVersionsAndSignatures)
{
    // The namespace is bound to the prefix "s", so the parser is held to the namespace and not to
    // a fixed prefix. The last two items, one with no enclosure and one with no version, must be
    // dropped.
    const std::string xml = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:s="http://www.andymatuschak.org/xml-namespaces/sparkle">
 <channel>
  <item>
   <title>Old style</title>
   <enclosure url="https://u.example/a.tar.gz" length="42" s:version="7" s:shortVersionString="1.7" s:edSignature="c2ln"/>
  </item>
  <item>
   <title>New style</title>
   <s:version> 9 </s:version>
   <s:channel>beta</s:channel>
   <enclosure url="https://u.example/b.tar.gz" s:version="1" s:edSignature="c2lnMg=="/>
  </item>
  <item><title>Nothing to install</title><s:version>10</s:version></item>
  <item><title>No version</title><enclosure url="https://u.example/c.tar.gz"/></item>
 </channel>
</rss>)";
    const std::vector<AppcastItem> items = Appcast::parse(xml);
    ASSERT_EQ(items.size(), 2u);
    // Everything sits on the enclosure here: version "7", short version "1.7" and length 42.
    EXPECT_EQ(
        items[0], (AppcastItem { "Old style", "7", "1.7", std::nullopt, "https://u.example/a.tar.gz", 42, "c2ln" }));
    // The element's " 9 " is trimmed and beats the enclosure's "1"; with no shortVersionString the
    // short version falls back to the version, and with no length it stays empty.
    EXPECT_EQ(items[1],
        (AppcastItem {
            "New style", "9", "9", std::string("beta"), "https://u.example/b.tar.gz", std::nullopt, "c2lnMg==" }))
        << "the item's own version wins over the enclosure's";

    // Malformed XML throws rather than yielding a partial list.
    EXPECT_THROW(Appcast::parse("<rss><channel><item></channel>"), Platform::PlatformError);
}

TEST(Appcast, TheBestItemIsTheNewestOfTheOfferedChannelsNewerThanTheBuild)
{
    const auto item = [](std::string version, std::optional<std::string> channel) {
        return AppcastItem { "", version, version, std::move(channel), "https://u.example/x", std::nullopt, "" };
    };
    const std::vector<AppcastItem> items {
        item("5", std::nullopt),
        item("8", std::string("beta")),
        item("6", std::nullopt),
        item("9", std::string("nightly")),
        item("6", std::nullopt),
    };
    struct Case {
        std::set<std::string> channels;
        std::string current;
        std::optional<std::string> best;
    };
    // With no channels only unchanneled items count: of 5, 6 and 6 above current 4, the best is 6.
    // Beta lets 8 in, nightly lets 9 in. A best equal to current (6) or nothing newer (7) gives
    // none; with beta and current 8, the 8 is not newer and the 9 lies outside the channels.
    const Case cases[] = {
        { {}, "4", "6" },
        { { "beta" }, "4", "8" },
        { { "beta", "nightly" }, "4", "9" },
        { {}, "6", std::nullopt },
        { {}, "7", std::nullopt },
        { { "beta" }, "8", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current + " with " + std::to_string(c.channels.size()) + " channels");
        const std::optional<AppcastItem> best = Appcast::bestItem(items, c.channels, c.current);
        EXPECT_EQ(best ? std::optional<std::string>(best->version) : std::nullopt, c.best);
    }
}

TEST(FeedUpdaterSettings, ComeFromTheInformationKeys)
{
    SigningKey key;
    const std::string publicKey = Platform::DefaultsBase64::encode(key.publicKey());
    // The path is the download folder; the keys read are SUFeedURL, SUPublicEDKey and
    // CFBundleVersion.
    const auto settings = [](nlohmann::json keys) {
        return FeedUpdater::settingsFrom(Platform::AppInfo(std::move(keys)), "/tmp/updates");
    };
    const auto valid = settings({ { "SUFeedURL", "https://u.example/appcast.xml" }, { "SUPublicEDKey", publicKey },
        { "CFBundleVersion", "3" } });
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->feedURL, "https://u.example/appcast.xml");
    EXPECT_EQ(valid->publicKey, key.publicKey());
    EXPECT_EQ(valid->currentVersion, "3");

    // The loopback http allowance never comes from the keys.
    EXPECT_FALSE(valid->allowsLoopbackHttpForTesting);
    // A feed that is not https is refused, loopback included.
    for (const char* feed :
        { "http://u.example/appcast.xml", "http://127.0.0.1/appcast.xml", "ftp://u.example/appcast.xml" }) {
        SCOPED_TRACE(feed);
        EXPECT_FALSE(settings({ { "SUFeedURL", feed }, { "SUPublicEDKey", publicKey }, { "CFBundleVersion", "3" } }));
    }
    // No CFBundleVersion: refused.
    EXPECT_FALSE(settings({ { "SUFeedURL", "https://u.example/appcast.xml" }, { "SUPublicEDKey", publicKey } }));
    // A trailing newline after the key is enough to refuse it.
    EXPECT_FALSE(settings({ { "SUFeedURL", "https://u.example/appcast.xml" }, { "SUPublicEDKey", publicKey + "\n" },
        { "CFBundleVersion", "3" } }));
    // A key that decodes to 31 bytes is refused; Ed25519 public keys are 32 bytes.
    EXPECT_FALSE(settings({ { "SUFeedURL", "https://u.example/appcast.xml" },
        { "SUPublicEDKey", Platform::DefaultsBase64::encode(std::vector<std::uint8_t>(31, 1)) },
        { "CFBundleVersion", "3" } }));
}

// ---- Checks against a served feed.

class FeedUpdaterTest : public ::testing::Test {
protected:
    SigningKey key;
    FeedServer server;
    ScratchDirectory downloads;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    // Built from downloads, which is declared, and therefore constructed, before it.
    std::filesystem::path folder = downloads.path() / "updates";

    // The tests' server speaks plain http on the loopback address.
    FeedUpdater::Settings settings(std::string currentVersion = "10") const
    {
        // Fields in order: feed address, public key, current version, download folder.
        FeedUpdater::Settings made { server.url("/appcast.xml"), key.publicKey(), std::move(currentVersion), folder };
        made.allowsLoopbackHttpForTesting = true;
        return made;
    }

    // Serves a release's file, signed by `key` unless `signature` is given.
    Release release(std::string version, std::string channel, std::optional<std::string> signature = std::nullopt,
        std::optional<std::string> path = std::nullopt)
    {
        // For example version "12" serves "release 12" at a path ending "-12.tar.gz" and gets
        // short version "1.12", which is what outcomes report.
        const std::string served = path.value_or("/files/Corvale-" + version + ".tar.gz");
        const std::string content = "release " + version;
        server.serve(served, content);
        // The default signature covers exactly the served bytes, so it verifies unless a test
        // passes another.
        return Release { version, "1." + version, std::move(channel), server.url(served),
            signature.value_or(key.signatureOf(content)) };
    }

    // Runs fetchAndVerify directly on the test thread with a default cancellation token, bypassing
    // the Updater and its delegate.
    UpdateCheckOutcome check(const std::set<std::string>& channels, std::string currentVersion = "10")
    {
        return checkWith(settings(std::move(currentVersion)), channels);
    }

    UpdateCheckOutcome checkWith(const FeedUpdater::Settings& with, const std::set<std::string>& channels = {})
    {
        return FeedUpdater::fetchAndVerify(with, *transport, channels, UpdateCheck::updates, {});
    }

    // Empty when no check has made the folder yet; otherwise lists whatever checks left there, so
    // tests can tell no partial files remain.
    std::vector<std::filesystem::path> downloadedFiles() const
    {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    static std::string contentOf(const std::filesystem::path& file)
    {
        std::ifstream stream(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
};

TEST_F(FeedUpdaterTest, DownloadsTheNewestAllowedReleaseAndKeepsItWhenItsSignatureVerifies)
{
    // 11 and 12 are unchanneled, 13 is beta, 14 nightly; with current 10 and no channels the best
    // is 12.
    server.serve("/appcast.xml",
        appcast({ release("11", ""), release("13", "beta"), release("12", ""), release("14", "nightly") }));

    const UpdateCheckOutcome outcome = check({});
    EXPECT_EQ(outcome.kind, Kind::updateReady) << outcome.detail;
    EXPECT_EQ(outcome.version, "1.12");
    EXPECT_EQ(outcome.file, folder / "Corvale-12.tar.gz");
    EXPECT_EQ(contentOf(outcome.file), "release 12");
    // Only the chosen release is downloaded.
    EXPECT_EQ(server.requested(), (std::vector<std::string> { "/appcast.xml", "/files/Corvale-12.tar.gz" }));
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
        << "the download folder is the user's alone";

    // The same feed with beta allowed gives 13.
    const UpdateCheckOutcome beta = check({ "beta" });
    EXPECT_EQ(beta.kind, Kind::updateReady) << beta.detail;
    EXPECT_EQ(beta.version, "1.13");
}

TEST_F(FeedUpdaterTest, AReleaseWhoseSignatureDoesNotVerifyIsRefusedAndItsFileDeleted)
{
    // A real signature by the right key over other bytes, so it can fail only after the download.
    const std::string otherSignature = key.signatureOf("something else");
    server.serve("/appcast.xml", appcast({ release("12", "", otherSignature) }));
    const UpdateCheckOutcome outcome = check({});
    EXPECT_EQ(outcome.kind, Kind::badSignature);
    EXPECT_EQ(outcome.version, "1.12");
    EXPECT_TRUE(outcome.file.empty());
    EXPECT_EQ(server.requested().size(), 2u) << "downloaded, then refused";
    EXPECT_TRUE(downloadedFiles().empty());
}

TEST_F(FeedUpdaterTest, AReleaseWithoutAUsableSignatureIsNotDownloaded)
{
    // Empty, too short (four Base64 characters make at most three bytes, not 64), and not Base64
    // at all: each is refused before any download.
    for (const std::string signature : { "", "c2ln", "not base64!" }) {
        SCOPED_TRACE(signature);
        server.serve("/appcast.xml", appcast({ release("12", "", signature) }));
        const UpdateCheckOutcome outcome = check({});
        EXPECT_EQ(outcome.kind, Kind::missingSignature);
        EXPECT_EQ(outcome.version, "1.12");
        EXPECT_TRUE(outcome.file.empty());
        // back(), since earlier passes of the loop already added requests.
        EXPECT_EQ(server.requested().back(), "/appcast.xml") << "nothing fetched but the feed";
        EXPECT_TRUE(downloadedFiles().empty());
    }
}

TEST_F(FeedUpdaterTest, AnOlderOrEqualReleaseReadsAsUpToDate)
{
    server.serve("/appcast.xml", appcast({ release("9", ""), release("10", ""), release("12", "beta") }));
    // 9 and 10 are not newer than current 10.
    EXPECT_EQ(check({}).kind, Kind::upToDate);
    // With beta allowed and current 12, the beta 12 only ties.
    EXPECT_EQ(check({ "beta" }, "12").kind, Kind::upToDate);
    EXPECT_EQ(server.requested(), (std::vector<std::string> { "/appcast.xml", "/appcast.xml" }));
    EXPECT_TRUE(downloadedFiles().empty());
}

TEST_F(FeedUpdaterTest, AMissingFeedOrDownloadFails)
{
    // Nothing is served yet, so the feed request gets a 404.
    EXPECT_EQ(check({}).kind, Kind::failed) << "no feed served";

    Release gone = release("12", "");
    // The feed names a file the server lacks, so the download gets a 404 and must leave no file.
    gone.file = server.url("/files/missing.tar.gz");
    server.serve("/appcast.xml", appcast({ gone }));
    const UpdateCheckOutcome outcome = check({});
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_FALSE(outcome.detail.empty());
    EXPECT_TRUE(downloadedFiles().empty());

    // Truncated XML makes the check fail rather than throw.
    server.serve("/appcast.xml", "<rss><channel><item>");
    EXPECT_EQ(check({}).kind, Kind::failed);
}

TEST_F(FeedUpdaterTest, NothingIsAskedOfAnAddressThatIsNotHttps)
{
    // The product's rule, with https answered from memory: an http address
    // on the tests' own server would be reached if it were asked.
    FeedUpdater::Settings strict = settings();
    strict.allowsLoopbackHttpForTesting = false;
    const std::string feed = "https://updates.corvale.example/appcast.xml";
    const std::string https = "https://updates.corvale.example/files/Corvale-12.tar.gz";
    const Release served = release("12", "");
    const auto feedWith = [&](std::string enclosure) {
        Release item = served;
        item.file = std::move(enclosure);
        transport->answer(feed, 200, appcast({ item }));
    };

    // feedURL is still the fixture's http address, refused before any request.
    EXPECT_EQ(checkWith(strict).kind, Kind::failed) << "a feed over http";
    EXPECT_TRUE(transport->calls().empty());

    strict.feedURL = feed;
    transport->answer(https, 200, "release 12");
    // A relative Location, resolved against the redirecting URL to the https file answered just
    // above.
    transport->answer("https://updates.corvale.example/moved.tar.gz", 302, {}, "files/Corvale-12.tar.gz");
    feedWith("https://updates.corvale.example/moved.tar.gz");
    const UpdateCheckOutcome safe = checkWith(strict);
    EXPECT_EQ(safe.kind, Kind::updateReady) << safe.detail;
    EXPECT_EQ(transport->calls().back().url, https) << "a relative redirect, followed";
    // Removes the ready file so the cases below can check that they write nothing.
    std::filesystem::remove_all(folder);

    // An https address that redirects to the http file on the tests' server.
    transport->answer("https://updates.corvale.example/to-http.tar.gz", 302, {}, served.file);
    struct Case {
        const char* name;
        std::string enclosure;
        std::vector<std::string> asked;
    };
    // asked lists the calls after the feed's: an http or other-scheme enclosure is refused before
    // any request; the redirect itself is asked, its http target never.
    const Case cases[] = {
        { "an http enclosure", served.file, {} },
        { "a redirect to http", "https://updates.corvale.example/to-http.tar.gz",
            { "https://updates.corvale.example/to-http.tar.gz" } },
        { "another scheme", "ftp://127.0.0.1/files/Corvale-12.tar.gz", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feedWith(c.enclosure);
        // Counts earlier calls so only this case's calls are compared.
        const std::size_t before = transport->calls().size();
        const UpdateCheckOutcome outcome = checkWith(strict);
        EXPECT_EQ(outcome.kind, Kind::failed);
        EXPECT_NE(outcome.detail.find("not an https address"), std::string::npos) << outcome.detail;
        const std::vector<RecordingTransport::Call> calls = transport->calls();
        ASSERT_GT(calls.size(), before);
        EXPECT_EQ(calls[before].url, feed);
        std::vector<std::string> asked;
        for (std::size_t index = before + 1; index < calls.size(); ++index) {
            asked.push_back(calls[index].url);
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(downloadedFiles().empty());
    }
    EXPECT_TRUE(server.requested().empty()) << "nothing went out over http";

    // The tests' exception is loopback-only and follows the same steps.
    server.redirect("/old-appcast.xml", "/appcast.xml");
    // With the test allowance on, a loopback redirect is followed as an https one was.
    server.serve("/appcast.xml", appcast({ served }));
    FeedUpdater::Settings moved = settings();
    moved.feedURL = server.url("/old-appcast.xml");
    EXPECT_EQ(checkWith(moved).kind, Kind::updateReady);
    EXPECT_EQ(server.requested(),
        (std::vector<std::string> { "/old-appcast.xml", "/appcast.xml", "/files/Corvale-12.tar.gz" }));
    moved.feedURL = "http://127.0.0.2:1/appcast.xml";
    EXPECT_EQ(checkWith(moved).kind, Kind::failed) << "not a loopback name the exception knows";
}

TEST_F(FeedUpdaterTest, ACheckedFileSurvivesALaterFailedDownload)
{
    // Two releases whose downloads share one file name.
    server.serve("/appcast.xml", appcast({ release("12", "", std::nullopt, "/files/12/Corvale.tar.gz") }));
    // The first check downloads 12 under the shared name.
    const UpdateCheckOutcome ready = check({});
    ASSERT_EQ(ready.kind, Kind::updateReady) << ready.detail;
    const std::filesystem::path file = folder / "Corvale.tar.gz";
    ASSERT_EQ(ready.file, file);
    const std::vector<RecordingTransport::Call> calls = transport->calls();
    ASSERT_EQ(calls.size(), 2u);
    // The download is written to another name in the same folder and renamed only after it
    // verifies.
    EXPECT_EQ(calls[1].file.parent_path(), folder) << "a rename away from its name";
    EXPECT_NE(calls[1].file, file) << "unchecked bytes never go under the release's name";

    // Signed correctly, but the file is not served.
    const Release missing { "13", "1.13", "", server.url("/files/gone/Corvale.tar.gz"), key.signatureOf("release 13") };
    server.serve("/appcast.xml", appcast({ missing }));
    EXPECT_EQ(check({}).kind, Kind::failed) << "404";
    // The failed download left the verified file untouched.
    EXPECT_EQ(contentOf(file), "release 12");
    EXPECT_EQ(downloadedFiles(), std::vector<std::filesystem::path> { file }) << "nothing else left behind";

    server.serve(
        "/appcast.xml", appcast({ release("13", "", key.signatureOf("another build"), "/files/13/Corvale.tar.gz") }));
    // A bad signature means the rename never happens, so 12 stays.
    EXPECT_EQ(check({}).kind, Kind::badSignature);
    EXPECT_EQ(contentOf(file), "release 12");
    EXPECT_EQ(downloadedFiles(), std::vector<std::filesystem::path> { file });

    // A good 13 replaces the file under the same name.
    server.serve("/appcast.xml", appcast({ release("13", "", std::nullopt, "/files/13/Corvale.tar.gz") }));
    const UpdateCheckOutcome newer = check({});
    EXPECT_EQ(newer.kind, Kind::updateReady) << newer.detail;
    EXPECT_EQ(contentOf(file), "release 13");
    EXPECT_EQ(downloadedFiles(), std::vector<std::filesystem::path> { file });
}

TEST_F(FeedUpdaterTest, AVerifiedFileIsUsedAgainWithoutADownload)
{
    server.serve("/appcast.xml", appcast({ release("12", "") }));
    const UpdateCheckOutcome first = check({});
    ASSERT_EQ(first.kind, Kind::updateReady) << first.detail;

    // The verified file is used again: only the feed is fetched.
    const UpdateCheckOutcome again = check({});
    EXPECT_EQ(again, first);
    EXPECT_EQ(
        server.requested(), (std::vector<std::string> { "/appcast.xml", "/files/Corvale-12.tar.gz", "/appcast.xml" }));

    // A file that no longer verifies is fetched anew.
    std::ofstream(first.file, std::ios::binary | std::ios::trunc) << "tampered";
    // The tampered bytes no longer verify, so the file is downloaded again and the outcome matches
    // the first.
    EXPECT_EQ(check({}), first);
    EXPECT_EQ(server.requested().back(), "/files/Corvale-12.tar.gz");
    EXPECT_EQ(contentOf(first.file), "release 12");
}

TEST_F(FeedUpdaterTest, AReleaseOverTheSizeCapIsRefusedBeforeItsDownload)
{
    Release large = release("12", "");
    // A length one past the cap refuses the release before its file is asked for.
    large.length = std::to_string(FeedUpdater::maximumDownloadBytes + 1);
    server.serve("/appcast.xml", appcast({ large }));
    const UpdateCheckOutcome outcome = check({});
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(server.requested(), std::vector<std::string> { "/appcast.xml" });

    // The cap is inclusive: a length equal to maximumDownloadBytes passes.
    large.length = std::to_string(FeedUpdater::maximumDownloadBytes);
    server.serve("/appcast.xml", appcast({ large }));
    EXPECT_EQ(check({}).kind, Kind::updateReady) << "the feed's length is only a claim; the cap is the limit";
}

TEST_F(FeedUpdaterTest, AServerThatTricklesRunsIntoTheTimeLimit)
{
    FeedUpdater::Settings quick = settings();
    // 300 ms against one byte every 20 ms: the idle limit never fires, so only the total limit can
    // end the request.
    quick.feedTimeLimit = std::chrono::milliseconds(300);
    quick.downloadTimeLimit = std::chrono::milliseconds(300);
    server.trickle("/appcast.xml");
    const UpdateCheckOutcome feed = checkWith(quick);
    EXPECT_EQ(feed.kind, Kind::failed);
    // A check not cut off lasted as long as the trickle: the next would too.
    ASSERT_NE(feed.detail.find("timed out"), std::string::npos) << feed.detail;

    // This feed arrives at once and only its file trickles, so the download's limit is tested
    // apart from the feed's.
    server.serve("/slow-appcast.xml", appcast({ release("12", "", std::nullopt, "/files/slow.tar.gz") }));
    server.trickle("/files/slow.tar.gz");
    quick.feedURL = server.url("/slow-appcast.xml");
    const UpdateCheckOutcome download = checkWith(quick);
    EXPECT_EQ(download.kind, Kind::failed);
    EXPECT_NE(download.detail.find("timed out"), std::string::npos) << download.detail;
    EXPECT_TRUE(downloadedFiles().empty()) << "the partial file is gone";
    EXPECT_FALSE(server.trickledToTheEnd()) << "cut off, not run to the end";
}

// The delegate's part: asked on every check, before anything is fetched.
class RecordingDelegate final : public Platform::qt::UpdaterDelegate {
public:
    // Every check the updater asked about, in order.
    std::vector<UpdateCheck> asked;
    // When set, mayPerform throws, and the updater reports the check as refused with the error's
    // message.
    bool refuse = false;
    std::set<std::string> channels;

    std::set<std::string> allowedChannels(Platform::qt::Updater&) override { return channels; }
    void mayPerform(Platform::qt::Updater&, UpdateCheck check) override
    {
        asked.push_back(check);
        if (refuse) {
            throw Platform::PlatformError("com.corvale.app.updates", 1, "not now");
        }
    }
    // Never postpones, and never calls the function it is given.
    bool shouldPostponeRelaunchForUpdate(Platform::qt::Updater&, const AppcastItem&, std::function<void()>) override
    {
        return false;
    }
};

TEST_F(FeedUpdaterTest, TheUpdaterAsksItsDelegateAndReportsEachCheckOnce)
{
    server.serve("/appcast.xml", appcast({ release("12", ""), release("13", "beta") }));
    // A named executor with one thread runs the updater's background work.
    Platform::qt::Executor io(QStringLiteral("updater-test-io"), 1);
    RecordingDelegate delegate;
    FeedUpdater updater(settings(), delegate, transport, io);
    std::vector<UpdateCheckOutcome> outcomes;
    // The updater is the context object, so the slot runs on the updater's thread, here the
    // test's.
    QObject::connect(&updater, &Platform::qt::Updater::checkFinished, &updater,
        [&outcomes](const UpdateCheckOutcome& outcome) { outcomes.push_back(outcome); });

    delegate.refuse = true;
    // A refusal arrives before checkForUpdates returns, and nothing is fetched.
    updater.checkForUpdates();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::refused);
    EXPECT_EQ(outcomes[0].detail, "not now");
    EXPECT_TRUE(server.requested().empty());
    EXPECT_TRUE(updater.canCheckForUpdates());

    delegate.refuse = false;
    delegate.channels = { "beta" };
    // Held, so the check is still under way when the next one is asked for.
    Platform::qt::ExecutorHold hold(io);
    updater.checkForUpdatesInBackground();
    EXPECT_FALSE(updater.canCheckForUpdates()) << "one check at a time";
    // Asked while a check is under way: the delegate is not asked again, and no outcome comes of
    // it.
    updater.checkForUpdates();
    EXPECT_EQ(delegate.asked, (std::vector<UpdateCheck> { UpdateCheck::updates, UpdateCheck::updatesInBackground }));
    hold.release();

    // Pumps events until the background check's outcome is delivered or the wait gives up.
    ASSERT_TRUE(Platform::qt::processEventsUntil([&] { return outcomes.size() >= 2; }))
        << "the second check never ended";
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].kind, Kind::updateReady) << outcomes[1].detail;
    // The outcome names the kind of check that produced it.
    EXPECT_EQ(outcomes[1].check, UpdateCheck::updatesInBackground);
    EXPECT_EQ(outcomes[1].version, "1.13");
    EXPECT_TRUE(updater.canCheckForUpdates());
}

} // namespace

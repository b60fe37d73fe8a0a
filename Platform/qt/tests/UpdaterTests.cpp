#include "Platform/DefaultsBase64.h"
#include "Platform/PlatformError.h"
#include "Platform/net/CurlHttpTransport.h"
#include "Platform/qt/Appcast.h"
#include "Platform/qt/Executor.h"
#include "Platform/qt/FeedUpdater.h"
#include "Platform/qt/UpdateVersionComparator.h"

#include "Platform/testing/ScratchDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <httplib.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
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
    SigningKey()
    {
        std::array<unsigned char, 32> seed {};
        for (std::size_t index = 0; index < seed.size(); ++index) {
            seed[index] = static_cast<unsigned char>(index * 7 + 1);
        }
        key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    }

    std::vector<std::uint8_t> publicKey() const
    {
        std::vector<std::uint8_t> bytes(32);
        std::size_t length = bytes.size();
        EVP_PKEY_get_raw_public_key(key_.get(), bytes.data(), &length);
        return bytes;
    }

    std::string signatureOf(const std::string& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), signature.data(), &length,
            reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return Platform::DefaultsBase64::encode(signature);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_ { nullptr, &EVP_PKEY_free };
};

// ---- A feed on a loopback server.

class FeedServer {
public:
    FeedServer()
    {
        server_.Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requested_.push_back(request.path);
            const auto found = files_.find(request.path);
            if (found == files_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }

    ~FeedServer()
    {
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void serve(const std::string& path, std::string content)
    {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(content);
    }

    std::vector<std::string> requested() const
    {
        std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> requested_;
};

struct Release {
    std::string version;
    std::string shortVersion;
    std::string channel;
    std::string file;
    std::string signature;
};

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
        xml += R"(<enclosure url=")" + release.file + R"(" length="12" type="application/octet-stream" sparkle:edSignature=")"
            + release.signature + R"("/></item>)";
    }
    return xml + "</channel></rss>";
}

// ---- Versions and feeds.

TEST(UpdateVersionComparator, OrdersVersionsAsPeopleWriteThem)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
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
        EXPECT_EQ(UpdateVersionComparator::compare(c.b, c.a), -c.order);
    }
}

TEST(Appcast, ReadsItemsWithTheirChannelsVersionsAndSignatures)
{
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
    EXPECT_EQ(items[0],
        (AppcastItem { "Old style", "7", "1.7", std::nullopt, "https://u.example/a.tar.gz", 42, "c2ln" }));
    EXPECT_EQ(items[1],
        (AppcastItem { "New style", "9", "9", std::string("beta"), "https://u.example/b.tar.gz", std::nullopt,
            "c2lnMg==" }))
        << "the item's own version wins over the enclosure's";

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
    const auto settings = [](nlohmann::json keys) {
        return FeedUpdater::settingsFrom(Platform::AppInfo(std::move(keys)), "/tmp/updates");
    };
    const auto valid
        = settings({ { "SUFeedURL", "https://u.example/appcast.xml" }, { "SUPublicEDKey", publicKey }, { "CFBundleVersion", "3" } });
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->feedURL, "https://u.example/appcast.xml");
    EXPECT_EQ(valid->publicKey, key.publicKey());
    EXPECT_EQ(valid->currentVersion, "3");

    EXPECT_FALSE(settings({ { "SUFeedURL", "https://u.example/appcast.xml" }, { "SUPublicEDKey", publicKey } }));
    EXPECT_FALSE(settings({ { "SUFeedURL", "https://u.example/appcast.xml" }, { "SUPublicEDKey", publicKey + "\n" },
        { "CFBundleVersion", "3" } }));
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
    std::shared_ptr<Platform::net::CurlHttpTransport> transport = std::make_shared<Platform::net::CurlHttpTransport>();

    FeedUpdater::Settings settings(std::string currentVersion = "10") const
    {
        return FeedUpdater::Settings { server.url("/appcast.xml"), key.publicKey(), std::move(currentVersion),
            downloads.path() / "updates" };
    }

    // Serves a release's file, signed by `key` unless `signature` is given.
    Release release(std::string version, std::string channel, std::optional<std::string> signature = std::nullopt)
    {
        const std::string path = "/files/Corvale-" + version + ".tar.gz";
        const std::string content = "release " + version;
        server.serve(path, content);
        return Release { version, "1." + version, std::move(channel), server.url(path),
            signature.value_or(key.signatureOf(content)) };
    }

    UpdateCheckOutcome check(const std::set<std::string>& channels, std::string currentVersion = "10")
    {
        return FeedUpdater::fetchAndVerify(
            settings(std::move(currentVersion)), *transport, channels, UpdateCheck::updates, {});
    }

    std::vector<std::filesystem::path> downloadedFiles() const
    {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(downloads.path() / "updates")) {
            for (const auto& entry : std::filesystem::directory_iterator(downloads.path() / "updates")) {
                files.push_back(entry.path());
            }
        }
        return files;
    }
};

TEST_F(FeedUpdaterTest, DownloadsTheNewestAllowedReleaseAndKeepsItWhenItsSignatureVerifies)
{
    server.serve("/appcast.xml",
        appcast({ release("11", ""), release("13", "beta"), release("12", ""), release("14", "nightly") }));

    const UpdateCheckOutcome outcome = check({});
    EXPECT_EQ(outcome.kind, Kind::updateReady) << outcome.detail;
    EXPECT_EQ(outcome.version, "1.12");
    EXPECT_EQ(outcome.file, downloads.path() / "updates" / "Corvale-12.tar.gz");
    std::ifstream file(outcome.file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "release 12");
    EXPECT_EQ(server.requested(), (std::vector<std::string> { "/appcast.xml", "/files/Corvale-12.tar.gz" }));

    const UpdateCheckOutcome beta = check({ "beta" });
    EXPECT_EQ(beta.kind, Kind::updateReady) << beta.detail;
    EXPECT_EQ(beta.version, "1.13");
}

TEST_F(FeedUpdaterTest, AReleaseWhoseSignatureDoesNotVerifyIsRefusedAndItsFileDeleted)
{
    const std::string otherSignature = key.signatureOf("something else");
    server.serve("/appcast.xml", appcast({ release("12", "", otherSignature) }));
    const UpdateCheckOutcome outcome = check({});
    EXPECT_EQ(outcome.kind, Kind::badSignature);
    EXPECT_EQ(outcome.version, "1.12");
    EXPECT_TRUE(outcome.file.empty());
    EXPECT_EQ(server.requested().size(), 2u) << "downloaded, then refused";
    EXPECT_TRUE(downloadedFiles().empty());

    // A signature that is no Ed25519 signature at all is refused unseen.
    server.serve("/appcast.xml", appcast({ release("12", "", "c2ln") }));
    EXPECT_EQ(check({}).kind, Kind::badSignature);
    EXPECT_EQ(server.requested().size(), 3u);
    EXPECT_TRUE(downloadedFiles().empty());
}

TEST_F(FeedUpdaterTest, AnOlderOrEqualReleaseReadsAsUpToDate)
{
    server.serve("/appcast.xml", appcast({ release("9", ""), release("10", ""), release("12", "beta") }));
    EXPECT_EQ(check({}).kind, Kind::upToDate);
    EXPECT_EQ(check({ "beta" }, "12").kind, Kind::upToDate);
    EXPECT_EQ(server.requested(), (std::vector<std::string> { "/appcast.xml", "/appcast.xml" }));
    EXPECT_TRUE(downloadedFiles().empty());
}

TEST_F(FeedUpdaterTest, AMissingFeedOrDownloadFails)
{
    EXPECT_EQ(check({}).kind, Kind::failed) << "no feed served";

    Release gone = release("12", "");
    gone.file = server.url("/files/missing.tar.gz");
    server.serve("/appcast.xml", appcast({ gone }));
    const UpdateCheckOutcome outcome = check({});
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_FALSE(outcome.detail.empty());
    EXPECT_TRUE(downloadedFiles().empty());

    server.serve("/appcast.xml", "<rss><channel><item>");
    EXPECT_EQ(check({}).kind, Kind::failed);
}

// The delegate's part: asked on every check, before anything is fetched.
class RecordingDelegate final : public Platform::qt::UpdaterDelegate {
public:
    std::vector<UpdateCheck> asked;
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
    bool shouldPostponeRelaunchForUpdate(Platform::qt::Updater&, const AppcastItem&, std::function<void()>) override
    {
        return false;
    }
};

TEST_F(FeedUpdaterTest, TheUpdaterAsksItsDelegateAndReportsEachCheckOnce)
{
    server.serve("/appcast.xml", appcast({ release("12", ""), release("13", "beta") }));
    Platform::qt::Executor io(QStringLiteral("updater-test-io"), 1);
    RecordingDelegate delegate;
    FeedUpdater updater(settings(), delegate, transport, io);
    std::vector<UpdateCheckOutcome> outcomes;
    QObject::connect(&updater, &Platform::qt::Updater::checkFinished, &updater,
        [&outcomes](const UpdateCheckOutcome& outcome) { outcomes.push_back(outcome); });

    delegate.refuse = true;
    updater.checkForUpdates();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::refused);
    EXPECT_EQ(outcomes[0].detail, "not now");
    EXPECT_TRUE(server.requested().empty());
    EXPECT_TRUE(updater.canCheckForUpdates());

    delegate.refuse = false;
    delegate.channels = { "beta" };
    updater.checkForUpdatesInBackground();
    EXPECT_FALSE(updater.canCheckForUpdates()) << "one check at a time";
    updater.checkForUpdates();
    EXPECT_EQ(delegate.asked, (std::vector<UpdateCheck> { UpdateCheck::updates, UpdateCheck::updatesInBackground }));

    QElapsedTimer bound;
    bound.start();
    while (outcomes.size() < 2 && bound.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].kind, Kind::updateReady) << outcomes[1].detail;
    EXPECT_EQ(outcomes[1].check, UpdateCheck::updatesInBackground);
    EXPECT_EQ(outcomes[1].version, "1.13");
    EXPECT_TRUE(updater.canCheckForUpdates());
}

} // namespace

#pragma once

#include "Platform/AppInfo.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/Updater.h"
#include "Platform/qt/UpdaterDelegate.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Platform::net {
class HttpTransport;
}

namespace Platform::qt {

class Executor;

// The updater of a Linux build: a check fetches the appcast at the feed URL,
// takes the newest release of the default and the allowed channels that is
// newer than the running build, downloads its enclosure into the download
// folder and keeps the file only when its Ed25519 signature verifies under
// the feed's public key. Installing it is left to the user's package tools,
// so this updater never relaunches the application.
//
// Only https is spoken: the feed, the download and every redirect of either
// must be https addresses, or nothing is requested from them. Redirects are
// followed here, one at a time, so that each target is checked first. A
// download goes to a hidden temporary name in the download folder and takes
// the release's file name only once its signature verified, so unchecked
// bytes never carry that name and a failed attempt never touches the file
// a user was told about; a file already there that verifies is used again
// without a download.
//
// One check at a time; the delegate is asked before each (channels, may the
// check run) on the GUI thread; the network and the file work run on `io`.
class FeedUpdater final : public Updater {
    Q_OBJECT

public:
    struct Settings {
        std::string feedURL;
        // The raw 32-byte Ed25519 public key.
        std::vector<std::uint8_t> publicKey;
        // The running build's "CFBundleVersion".
        std::string currentVersion;
        std::filesystem::path downloadFolder;
        // Bounds on the whole of fetching the feed and of downloading the
        // release, redirects included: a server that keeps sending a trickle
        // never trips the transport's idle limit, but runs into these.
        std::chrono::milliseconds feedTimeLimit = std::chrono::minutes(1);
        std::chrono::milliseconds downloadTimeLimit = std::chrono::minutes(30);
        // For tests only, whose server speaks no TLS: plain http is accepted
        // too, but only to a loopback host. Never set in the product.
        bool allowsLoopbackHttpForTesting = false;
    };

    // The most bytes a feed and a download may have; a release whose feed
    // entry claims more is refused before anything is downloaded. Ed25519
    // signs the whole message in one pass, so the download is verified from
    // a read-only mapping of the file rather than a copy: the cap bounds the
    // mapping and the disk, not the heap.
    static constexpr std::uint64_t maximumFeedBytes = 4u << 20;
    static constexpr std::uint64_t maximumDownloadBytes = std::uint64_t(512) << 20;
    // The most redirects one request follows.
    static constexpr int maximumRedirects = 10;

    // From the information keys "SUFeedURL" (an https address),
    // "SUPublicEDKey" (strict base64 of 32 bytes) and "CFBundleVersion";
    // none when one is missing or invalid.
    static std::optional<Settings> settingsFrom(const AppInfo& info, std::filesystem::path downloadFolder);

    // `delegate` and `io` must outlive the updater; a check under way keeps
    // the transport alive until it ends.
    FeedUpdater(Settings settings, UpdaterDelegate& delegate, std::shared_ptr<net::HttpTransport> transport,
        Executor& io, QObject* parent = nullptr);
    // Cancels a check under way; its outcome is not reported.
    ~FeedUpdater() override;

    bool canCheckForUpdates() const override { return !checking_; }
    void checkForUpdates() override { check(UpdateCheck::updates); }
    void checkForUpdatesInBackground() override { check(UpdateCheck::updatesInBackground); }

    // The whole check after the delegate's say: blocking, on any thread.
    static UpdateCheckOutcome fetchAndVerify(const Settings& settings, net::HttpTransport& transport,
        const std::set<std::string>& channels, UpdateCheck check, const CancellationToken& cancellation);

private:
    void check(UpdateCheck kind);
    void finish(const UpdateCheckOutcome& outcome);

    Settings settings_;
    UpdaterDelegate& delegate_;
    std::shared_ptr<net::HttpTransport> transport_;
    Executor& io_;
    CancellationSource lifetime_;
    bool checking_ = false;
};

} // namespace Platform::qt

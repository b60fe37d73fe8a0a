#pragma once

#include "Platform/AppInfo.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/Updater.h"
#include "Platform/qt/UpdaterDelegate.h"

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
    };

    // The most bytes a feed and a download may have.
    static constexpr std::uint64_t maximumFeedBytes = 4u << 20;
    static constexpr std::uint64_t maximumDownloadBytes = std::uint64_t(2) << 30;

    // From the information keys "SUFeedURL", "SUPublicEDKey" (strict base64
    // of 32 bytes) and "CFBundleVersion"; none when one is missing or invalid.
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

#include "Platform/qt/FeedUpdater.h"

#include "Platform/DefaultsBase64.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/crypto/Ed25519.h"
#include "Platform/net/HttpTransport.h"
#include "Platform/net/Url.h"
#include "Platform/qt/Appcast.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/StartDetached.h"

#include <QLoggingCategory>
#include <QPointer>

#include <system_error>

namespace Platform::qt {

namespace {

Q_LOGGING_CATEGORY(updaterLog, "corvale.platform.updater")

// Seconds a transfer may stall before it fails.
constexpr double idleTimeout = 30.0;

UpdateCheckOutcome outcomeOf(UpdateCheck check, UpdateCheckOutcome::Kind kind, std::string detail = {})
{
    UpdateCheckOutcome outcome;
    outcome.kind = kind;
    outcome.check = check;
    outcome.detail = std::move(detail);
    return outcome;
}

bool isFileNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == '_' || c == '+';
}

// The last segment of the enclosure's path, reduced to characters that are
// safe in a file name; never a name that leaves the download folder.
std::string downloadFileName(const AppcastItem& item)
{
    std::string path = item.enclosureURL.substr(0, item.enclosureURL.find_first_of("?#"));
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name) {
        if (!isFileNameCharacter(c)) {
            c = '_';
        }
    }
    if (name.empty() || name.front() == '.') {
        name = "corvale-update-" + name;
    }
    return name;
}

bool isWebAddress(const std::string& url)
{
    const std::optional<net::Url> parsed = net::Url::parse(url);
    return parsed && (parsed->scheme() == "https" || parsed->scheme() == "http") && parsed->host()
        && !parsed->host()->empty();
}

void removeQuietly(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

net::HttpRequest getRequest(const std::string& url, std::uint64_t maximumBytes)
{
    net::HttpRequest request;
    request.url = url;
    request.timeoutInterval = idleTimeout;
    request.maximumBodyBytes = maximumBytes;
    request.followRedirects = true;
    return request;
}

std::vector<AppcastItem> fetchFeed(const FeedUpdater::Settings& settings, net::HttpTransport& transport,
    const CancellationToken& cancellation)
{
    net::HttpRequest request = getRequest(settings.feedURL, FeedUpdater::maximumFeedBytes);
    request.headers.set("Accept", "application/rss+xml, application/xml;q=0.9, */*;q=0.5");
    const net::HttpResponse response = transport.send(request, cancellation);
    if (!response.isSuccess()) {
        throw std::runtime_error("The update feed answered with HTTP status " + std::to_string(response.statusCode) + ".");
    }
    return Appcast::parse(response.body);
}

bool signatureVerifies(const std::filesystem::path& file, const Bytes& signature, const Bytes& publicKey)
{
    const Bytes content = readWholeFileBytes(file);
    return crypto::Ed25519::isValidSignature(signature, content, publicKey);
}

// Downloads and verifies `item`; the file stays only when it verifies.
UpdateCheckOutcome downloadAndVerify(const FeedUpdater::Settings& settings, net::HttpTransport& transport,
    const AppcastItem& item, UpdateCheck check, const CancellationToken& cancellation)
{
    UpdateCheckOutcome outcome = outcomeOf(check, UpdateCheckOutcome::Kind::badSignature);
    outcome.version = item.displayVersionString;
    const std::optional<Bytes> signature = DefaultsBase64::decode(item.edSignature);
    if (!signature || signature->size() != crypto::Ed25519::signatureSize) {
        return outcome;
    }
    if (!isWebAddress(item.enclosureURL)) {
        throw std::runtime_error("The update's download address is not a web address.");
    }
    std::filesystem::create_directories(settings.downloadFolder);
    const std::filesystem::path file = settings.downloadFolder / downloadFileName(item);
    try {
        const net::HttpResponse answer = transport.download(
            getRequest(item.enclosureURL, FeedUpdater::maximumDownloadBytes), file, {}, cancellation);
        if (!answer.isSuccess()) {
            throw std::runtime_error(
                "The update download answered with HTTP status " + std::to_string(answer.statusCode) + ".");
        }
        if (!signatureVerifies(file, *signature, settings.publicKey)) {
            removeQuietly(file);
            return outcome;
        }
    } catch (...) {
        removeQuietly(file);
        throw;
    }
    outcome.kind = UpdateCheckOutcome::Kind::updateReady;
    outcome.file = file;
    return outcome;
}

QCoro::Task<UpdateCheckOutcome> runOnIo(Executor& io, std::function<UpdateCheckOutcome()> work)
{
    return runOffThread(io, std::move(work));
}

// Reports to `finish` unless the updater is gone; a check the I/O executor
// refused (it is shutting down) ends as failed, so the updater never stays
// busy.
QCoro::Task<> runCheck(QPointer<FeedUpdater> updater, Executor* io, UpdateCheck check,
    std::function<UpdateCheckOutcome()> work, std::function<void(UpdateCheckOutcome)> finish)
{
    UpdateCheckOutcome outcome = outcomeOf(check, UpdateCheckOutcome::Kind::failed, "The update check was cancelled.");
    try {
        QCoro::Task<UpdateCheckOutcome> checking = runOnIo(*io, std::move(work));
        outcome = co_await std::move(checking);
    } catch (const CancellationError&) {
    }
    if (updater) {
        finish(std::move(outcome));
    }
}

} // namespace

std::optional<FeedUpdater::Settings> FeedUpdater::settingsFrom(const AppInfo& info, std::filesystem::path downloadFolder)
{
    const std::optional<std::string> feedURL = info.string("SUFeedURL");
    const std::optional<std::string> key = info.string("SUPublicEDKey");
    const std::optional<std::string> version = info.buildVersion();
    if (!feedURL || !key || !version) {
        return std::nullopt;
    }
    std::optional<Bytes> publicKey = DefaultsBase64::decode(*key);
    if (!publicKey || publicKey->size() != crypto::Ed25519::publicKeySize) {
        return std::nullopt;
    }
    return Settings { *feedURL, std::move(*publicKey), *version, std::move(downloadFolder) };
}

FeedUpdater::FeedUpdater(Settings settings, UpdaterDelegate& delegate, std::shared_ptr<net::HttpTransport> transport,
    Executor& io, QObject* parent)
    : Updater(parent), settings_(std::move(settings)), delegate_(delegate), transport_(std::move(transport)), io_(io)
{
}

FeedUpdater::~FeedUpdater()
{
    lifetime_.cancel();
}

void FeedUpdater::check(UpdateCheck kind)
{
    if (checking_) {
        return;
    }
    try {
        delegate_.mayPerform(*this, kind);
    } catch (const std::exception& refusal) {
        Q_EMIT checkFinished(outcomeOf(kind, UpdateCheckOutcome::Kind::refused, refusal.what()));
        return;
    }
    std::set<std::string> channels = delegate_.allowedChannels(*this);
    checking_ = true;
    Q_EMIT canCheckForUpdatesChanged();
    auto work = [settings = settings_, transport = transport_, channels = std::move(channels), kind,
                    cancellation = lifetime_.token()] {
        return fetchAndVerify(settings, *transport, channels, kind, cancellation);
    };
    auto finished = [this](UpdateCheckOutcome outcome) { finish(outcome); };
    startDetached(runCheck(this, &io_, kind, std::move(work), std::move(finished)), [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            qCWarning(updaterLog) << "an update check ended without an outcome:" << error.what();
        } catch (...) {
            qCWarning(updaterLog) << "an update check ended without an outcome";
        }
    });
}

void FeedUpdater::finish(const UpdateCheckOutcome& outcome)
{
    checking_ = false;
    Q_EMIT canCheckForUpdatesChanged();
    if (outcome.kind == UpdateCheckOutcome::Kind::failed) {
        qCWarning(updaterLog) << "update check failed:" << outcome.detail.c_str();
    }
    Q_EMIT checkFinished(outcome);
}

UpdateCheckOutcome FeedUpdater::fetchAndVerify(const Settings& settings, net::HttpTransport& transport,
    const std::set<std::string>& channels, UpdateCheck check, const CancellationToken& cancellation)
{
    try {
        const std::vector<AppcastItem> items = fetchFeed(settings, transport, cancellation);
        const std::optional<AppcastItem> item = Appcast::bestItem(items, channels, settings.currentVersion);
        if (!item) {
            return outcomeOf(check, UpdateCheckOutcome::Kind::upToDate);
        }
        return downloadAndVerify(settings, transport, *item, check, cancellation);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        return outcomeOf(check, UpdateCheckOutcome::Kind::failed, error.what());
    }
}

} // namespace Platform::qt

/*
 * Runs one update check at a time off the GUI thread. check() asks the delegate, marks the updater
 * busy, and hands fetchAndVerify to the io executor through runCheck, which reports back through
 * finish(). fetchAndVerify fetches and parses the feed and picks the best item. downloadAndVerify
 * then reuses a file that already verifies, or downloads to a hidden partial name, checks its
 * Ed25519 signature from a mapping, flushes it and renames it into place. Every request, each
 * redirect hop included, passes requirePermittedAddress first, and one chain shares one deadline;
 * a CancellationError travels up to runCheck while other errors become a failed outcome.
 */
#include "Platform/qt/FeedUpdater.h"

#include "Platform/Bytes.h"
#include "Platform/DefaultsBase64.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/crypto/Ed25519.h"
#include "Platform/net/HttpTransport.h"
#include "Platform/net/Url.h"
#include "Platform/qt/Appcast.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/StartDetached.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <system_error>

namespace Platform::qt {

namespace {

Q_LOGGING_CATEGORY(updaterLog, "corvale.platform.updater")

// Seconds a transfer may stall before it fails.
constexpr double idleTimeout = 30.0;

// Sets only kind, check and detail; downloadAndVerify fills in version and file itself.
UpdateCheckOutcome outcomeOf(UpdateCheck check, UpdateCheckOutcome::Kind kind, std::string detail = {})
{
    UpdateCheckOutcome outcome;
    outcome.kind = kind;
    outcome.check = check;
    outcome.detail = std::move(detail);
    return outcome;
}

// An ASCII allowlist: '/', '\\', spaces and every byte of a multibyte character fall outside it
// and become '_' in downloadFileName.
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
    // With no '/' at all, npos + 1 wraps to 0 and the whole path is kept; a trailing '/' leaves an
    // empty name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name) {
        if (!isFileNameCharacter(c)) {
            c = '_';
        }
    }
    // An empty, "..", or hidden name gets a prefix, so the result is never "." or ".." and never
    // starts with a dot, which keeps it apart from the ".partial" names downloadVerified uses.
    // Example: ".." becomes "corvale-update-..".
    if (name.empty() || name.front() == '.') {
        name = "corvale-update-" + name;
    }
    return name;
}

bool isLoopbackHost(const std::string& host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// https with a host, or, in tests only, plain http to a loopback host.
bool isPermittedAddress(const std::string& url, const FeedUpdater::Settings& settings)
{
    // A URL that fails to parse, or has no host or an empty one, is refused before its scheme is
    // looked at.
    const std::optional<net::Url> parsed = net::Url::parse(url);
    if (!parsed || !parsed->host() || parsed->host()->empty()) {
        return false;
    }
    return parsed->scheme() == "https"
        || (parsed->scheme() == "http" && settings.allowsLoopbackHttpForTesting && isLoopbackHost(*parsed->host()));
}

// Throws so that no request is sent at all; `what` names the refused address in the message that
// fetchAndVerify turns into the failed outcome's detail.
void requirePermittedAddress(const std::string& url, const FeedUpdater::Settings& settings, const std::string& what)
{
    if (!isPermittedAddress(url, settings)) {
        throw std::runtime_error(what + " is not an https address: " + url);
    }
}

// Used on cleanup paths, where the result or exception already in hand matters more; a file that
// is already gone is not an error.
void removeQuietly(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineAfter(std::chrono::milliseconds limit)
{
    return std::chrono::steady_clock::now() + limit;
}

// None left is a bound of zero, which the transport takes as passed.
std::chrono::milliseconds timeLeftUntil(Deadline deadline)
{
    // Example: a deadline 300 ms in the past gives -300 ms, which is clamped to 0.
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// The idle timeout limits one stall; followingRedirects sets the total timeout separately for each
// hop.
net::HttpRequest getRequest(const std::string& url, std::uint64_t maximumBytes)
{
    net::HttpRequest request;
    request.url = url;
    request.timeoutInterval = idleTimeout;
    request.maximumBodyBytes = maximumBytes;
    return request;
}

bool isRedirect(const net::HttpResponse& response)
{
    // Only these five statuses count, and only with a Location header. A 3xx without one, or 300
    // or 304, comes back as the final answer and is left to the caller's isSuccess() check.
    const long status = response.statusCode;
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        && response.headers.contains("Location");
}

std::string redirectTarget(const net::HttpResponse& response, const std::string& from)
{
    const QUrl base(QString::fromStdString(from));
    const QUrl location(QString::fromStdString(*response.headers.value("Location")));
    return base.resolved(location).toString(QUrl::FullyEncoded).toStdString();
}

using Exchange = std::function<net::HttpResponse(const net::HttpRequest&)>;

// Runs `request` through `exchange`, following redirects one at a time so
// that every target is checked before anything is asked of it; the whole
// chain shares one deadline. Returns the first answer that is no redirect.
net::HttpResponse followingRedirects(net::HttpRequest request, const FeedUpdater::Settings& settings, Deadline deadline,
    const std::string& what, const Exchange& exchange)
{
    // The first request plus up to maximumRedirects followed redirects are sent, so at most 11
    // requests go out; a redirect answer on the last of them throws.
    for (int redirects = 0;; ++redirects) {
        // Checked before every hop, the first included, so a redirect from https to plain http
        // throws before anything is asked of the new target.
        requirePermittedAddress(request.url, settings, what);
        // Recomputed on each hop from the one deadline, so later hops get only the time that is
        // left, down to zero.
        request.totalTimeout = timeLeftUntil(deadline);
        net::HttpResponse response = exchange(request);
        if (!isRedirect(response)) {
            return response;
        }
        if (redirects == FeedUpdater::maximumRedirects) {
            throw std::runtime_error(what + " redirects too often: " + request.url);
        }
        request.url = redirectTarget(response, request.url);
    }
}

std::vector<AppcastItem> fetchFeed(
    const FeedUpdater::Settings& settings, net::HttpTransport& transport, const CancellationToken& cancellation)
{
    net::HttpRequest request = getRequest(settings.feedURL, FeedUpdater::maximumFeedBytes);
    request.headers.set("Accept", "application/rss+xml, application/xml;q=0.9, */*;q=0.5");
    const net::HttpResponse response
        = followingRedirects(request, settings, deadlineAfter(settings.feedTimeLimit), "The update feed's address",
            [&transport, &cancellation](const net::HttpRequest& hop) { return transport.send(hop, cancellation); });
    // Any answer that is not a success, an unfollowed 3xx included, throws; fetchAndVerify turns
    // that into a failed outcome.
    if (!response.isSuccess()) {
        throw std::runtime_error(
            "The update feed answered with HTTP status " + std::to_string(response.statusCode) + ".");
    }
    return Appcast::parse(response.body);
}

// Verified from a read-only mapping: Ed25519 needs the whole message at
// once, and a mapping lets the kernel page it in and out instead of the
// heap holding a copy.
bool signatureVerifies(const std::filesystem::path& file, const Bytes& signature, const Bytes& publicKey)
{
    // decodeName turns the native path bytes into the QString that QFile expects.
    QFile content(QFile::decodeName(file.c_str()));
    if (!content.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Could not open the downloaded update: " + content.errorString().toStdString());
    }
    const qint64 size = content.size();
    // A file above the cap counts as unverified rather than being mapped, which bounds the
    // mapping.
    if (static_cast<std::uint64_t>(size) > FeedUpdater::maximumDownloadBytes) {
        return false;
    }
    // No mapping is made for an empty file; the empty message is verified directly.
    if (size == 0) {
        return crypto::Ed25519::isValidSignature(signature, {}, publicKey);
    }
    uchar* bytes = content.map(0, size);
    if (bytes == nullptr) {
        throw std::runtime_error("Could not read the downloaded update: " + content.errorString().toStdString());
    }
    const bool valid = crypto::Ed25519::isValidSignature(
        signature, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size)), publicKey);
    content.unmap(bytes);
    return valid;
}

// A release file left by an earlier check counts only when it verifies.
bool verifiedFileExists(const std::filesystem::path& file, const Bytes& signature, const Bytes& publicKey)
{
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    // Any failure to open or map the existing file counts as no file, so a fresh download follows.
    try {
        return signatureVerifies(file, signature, publicKey);
    } catch (const std::exception&) {
        return false;
    }
}

// So that the rename never publishes a name whose bytes a crash could lose.
void flushToDisk(const std::filesystem::path& file)
{
    // A read-only descriptor is enough for fsync to flush the file's data. O_CLOEXEC keeps it from
    // being inherited by a process started meanwhile.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        // errno is captured before close() can overwrite it.
        const std::error_code error(errno, std::generic_category());
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        throw std::filesystem::filesystem_error("Could not flush the downloaded update", file, error);
    }
    ::close(descriptor);
}

void download(const FeedUpdater::Settings& settings, net::HttpTransport& transport, const std::string& url,
    const std::filesystem::path& file, const CancellationToken& cancellation)
{
    // Every hop, redirects included, is sent through transport.download with `file` as the target,
    // under the download deadline and the download byte cap.
    const net::HttpResponse answer = followingRedirects(getRequest(url, FeedUpdater::maximumDownloadBytes), settings,
        deadlineAfter(settings.downloadTimeLimit), "The update's download address",
        [&transport, &file, &cancellation](
            const net::HttpRequest& hop) { return transport.download(hop, file, {}, cancellation); });
    // A status that is not a success throws; downloadVerified then removes the partial file.
    if (!answer.isSuccess()) {
        throw std::runtime_error(
            "The update download answered with HTTP status " + std::to_string(answer.statusCode) + ".");
    }
}

// Downloads `url` under a temporary name beside `file` and gives it that
// name only once it verifies. False when it does not; nothing is left
// behind then, nor after a failure.
bool downloadVerified(const FeedUpdater::Settings& settings, net::HttpTransport& transport, const std::string& url,
    const Bytes& signature, const std::filesystem::path& file, const CancellationToken& cancellation)
{
    // Hidden, and never a release's name: those never begin with a dot.
    const std::filesystem::path partial = file.parent_path() / ("." + file.filename().string() + ".partial");
    // Any exception, a cancellation included, removes the partial file and is rethrown unchanged.
    try {
        download(settings, transport, url, partial, cancellation);
        // A bad signature removes the partial file and leaves any file under the release's name
        // untouched; the caller reports badSignature.
        if (!signatureVerifies(partial, signature, settings.publicKey)) {
            removeQuietly(partial);
            return false;
        }
        flushToDisk(partial);
        // On POSIX the rename replaces an existing file of that name, such as one that
        // verifiedFileExists rejected.
        std::filesystem::rename(partial, file);
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
    return true;
}

// The release's verified file: one already under its name, else a fresh
// download.
UpdateCheckOutcome downloadAndVerify(const FeedUpdater::Settings& settings, net::HttpTransport& transport,
    const AppcastItem& item, UpdateCheck check, const CancellationToken& cancellation)
{
    // Starts as missingSignature so the early return below needs nothing more; the version is set
    // on every outcome this function returns.
    UpdateCheckOutcome outcome = outcomeOf(check, UpdateCheckOutcome::Kind::missingSignature);
    outcome.version = item.displayVersionString;
    const std::optional<Bytes> signature = DefaultsBase64::decode(item.edSignature);
    // A signature that does not decode, or is not exactly signatureSize bytes long, ends the check
    // before the enclosure is touched.
    if (!signature || signature->size() != crypto::Ed25519::signatureSize) {
        return outcome;
    }
    // Checked before an existing file is reused, so an item with a refused address never reports
    // ready.
    requirePermittedAddress(item.enclosureURL, settings, "The update's download address");
    // Without a length in the feed, only the transport's body cap and the size check in
    // signatureVerifies bound the download.
    if (item.enclosureLength && *item.enclosureLength > FeedUpdater::maximumDownloadBytes) {
        throw std::runtime_error("The update is larger than " + std::to_string(FeedUpdater::maximumDownloadBytes)
            + " bytes: " + std::to_string(*item.enclosureLength) + ".");
    }
    Platform::createPrivateDirectories(settings.downloadFolder);
    const std::filesystem::path file = settings.downloadFolder / downloadFileName(item);
    // The || short-circuits, so a file already present that verifies needs no network. A false
    // from downloadVerified means a bad signature; network errors throw instead and reach
    // fetchAndVerify.
    if (verifiedFileExists(file, *signature, settings.publicKey)
        || downloadVerified(settings, transport, item.enclosureURL, *signature, file, cancellation)) {
        outcome.kind = UpdateCheckOutcome::Kind::updateReady;
        outcome.file = file;
    } else {
        outcome.kind = UpdateCheckOutcome::Kind::badSignature;
    }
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
    // Preset so that a CancellationError leaves this failed outcome in place. Any other exception
    // escapes the coroutine to the failure handler given in check().
    UpdateCheckOutcome outcome = outcomeOf(check, UpdateCheckOutcome::Kind::failed, "The update check was cancelled.");
    try {
        // Created inside the try, so a CancellationError raised while handing the work over is
        // caught the same way as one from the work itself.
        QCoro::Task<UpdateCheckOutcome> checking = runOnIo(*io, std::move(work));
        outcome = co_await std::move(checking);
    } catch (const CancellationError&) {
    }
    // The QPointer is null once the updater has been destroyed; the outcome is then dropped, and
    // `finish`, which captures the raw pointer, is never called.
    if (updater) {
        finish(std::move(outcome));
    }
}

} // namespace

std::optional<FeedUpdater::Settings> FeedUpdater::settingsFrom(
    const AppInfo& info, std::filesystem::path downloadFolder)
{
    // All three keys are required; a missing one yields no settings.
    const std::optional<std::string> feedURL = info.string("SUFeedURL");
    const std::optional<std::string> key = info.string("SUPublicEDKey");
    const std::optional<std::string> version = info.buildVersion();
    if (!feedURL || !key || !version) {
        return std::nullopt;
    }
    std::optional<Bytes> publicKey = DefaultsBase64::decode(*key);
    // The key must decode to exactly publicKeySize bytes.
    if (!publicKey || publicKey->size() != crypto::Ed25519::publicKeySize) {
        return std::nullopt;
    }
    // Built before the address check because isPermittedAddress reads
    // allowsLoopbackHttpForTesting, which is false here, so only an https feed passes.
    Settings settings { *feedURL, std::move(*publicKey), *version, std::move(downloadFolder) };
    if (!isPermittedAddress(settings.feedURL, settings)) {
        return std::nullopt;
    }
    return settings;
}

FeedUpdater::FeedUpdater(Settings settings, UpdaterDelegate& delegate, std::shared_ptr<net::HttpTransport> transport,
    Executor& io, QObject* parent)
    : Updater(parent)
    , settings_(std::move(settings))
    , delegate_(delegate)
    , transport_(std::move(transport))
    , io_(io)
{
}

FeedUpdater::~FeedUpdater()
{
    // Running work holds a token from this source, so blocking transport calls see the
    // cancellation; runCheck then finds its QPointer null and reports nothing.
    lifetime_.cancel();
}

void FeedUpdater::check(UpdateCheck kind)
{
    // A call while a check runs is ignored without emitting checkFinished.
    if (checking_) {
        return;
    }
    try {
        // The delegate refuses by throwing; the refused outcome is emitted at once, and busy never
        // changes.
        delegate_.mayPerform(*this, kind);
    } catch (const std::exception& refusal) {
        Q_EMIT checkFinished(outcomeOf(kind, UpdateCheckOutcome::Kind::refused, refusal.what()));
        return;
    }
    std::set<std::string> channels = delegate_.allowedChannels(*this);
    // Marked busy and announced before the work starts, so canCheckForUpdates() is already false
    // when listeners react.
    checking_ = true;
    Q_EMIT canCheckForUpdatesChanged();
    // Captures copies of the settings and channels, and the shared transport, so the blocking work
    // never reads `this`; this copy is what keeps the transport alive past the updater.
    auto work = [settings = settings_, transport = transport_, channels = std::move(channels), kind,
                    cancellation = lifetime_.token()] {
        return fetchAndVerify(settings, *transport, channels, kind, cancellation);
    };
    // Captures the raw `this`; runCheck calls it only while its QPointer to the updater is
    // non-null.
    auto finished = [this](UpdateCheckOutcome outcome) { finish(outcome); };
    // The handler only logs exceptions that escape runCheck, that is, anything other than a
    // CancellationError.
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
    // Busy is cleared before checkFinished, so a slot may start a new check at once.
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
        // Throws for transport, status, or parse errors, which the catch below turns into a failed
        // outcome.
        const std::vector<AppcastItem> items = fetchFeed(settings, transport, cancellation);
        const std::optional<AppcastItem> item = Appcast::bestItem(items, channels, settings.currentVersion);
        // No newer release in the allowed channels ends as upToDate with no download.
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

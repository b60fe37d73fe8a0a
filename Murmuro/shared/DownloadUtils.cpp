/*
 * Downloads model files from the Hugging Face hub through one shared HTTP transport and
 * token-bearing requests. RepoDownload walks a repository's tree through the listing API and keeps
 * the files its selection accepts. It then checks every destination, fetches the missing files
 * through a PartialDownload, and finally confirms that each required model exists on disk.
 * Download progress runs from 0 to 0.5. fetchHuggingFaceFile fetches a single file with
 * exponential back-off. Failures come out as HuggingFaceDownloadError kinds, with 429 and 503
 * reported as rate limits.
 */
#include "Murmuro/shared/DownloadUtils.h"

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/DownloadUtilsPartialDownload.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/ModelRegistry.h"
#include "Murmuro/shared/RepoFileSelection.h"
#include "Platform/Environment.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"
#include "Platform/net/CurlHttpTransport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace Murmuro {

namespace {

// A function-local static, built on first use and shared by every log call in this file.
const AppLogger& downloadLogger()
{
    static const AppLogger instance("DownloadUtils");
    return instance;
}

bool isRateLimit(long status)
{
    // 503 is grouped with 429, so both surface as rateLimited rather than as a plain download
    // failure.
    return status == 429 || status == 503;
}

bool existsAnything(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status doesn't follow links, so a dangling symlink still counts as present and is
    // not fetched again; a path that can't be examined counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Rethrows to reach what() on any std::exception; any other payload gets a fixed text.
std::string describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// a + b, held at the int64 bounds: listed sizes are the hub's word, and a
// listing whose sizes add up past INT64_MAX must not wrap the byte counts.
std::int64_t addSaturating(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // On overflow the sign of b picks the bound; e.g. (INT64_MAX - 1) + 10 gives INT64_MAX.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

// One selected file from the listing: its repository path and its listed byte size, which is -1
// when absent or unusable.
struct ListedFile {
    std::string path;
    std::int64_t size;
};

} // namespace

// ---- Errors ----

DownloadUtils::HuggingFaceDownloadError DownloadUtils::HuggingFaceDownloadError::rateLimited(
    long statusCode, const std::string& message)
{
    // Each factory fills only the fields its kind uses; statusCode_ and message_ are set only
    // here.
    HuggingFaceDownloadError error(Kind::rateLimited, "Hugging Face rate limit encountered: " + message);
    error.statusCode_ = statusCode;
    error.message_ = message;
    return error;
}

DownloadUtils::HuggingFaceDownloadError DownloadUtils::HuggingFaceDownloadError::downloadFailed(
    const std::string& path, std::exception_ptr underlying)
{
    // The underlying error's text goes into the message at once, and the exception_ptr is kept so
    // a caller can rethrow the original.
    HuggingFaceDownloadError error(Kind::downloadFailed, "Failed to download " + path + ": " + describe(underlying));
    error.path_ = path;
    error.underlying_ = std::move(underlying);
    return error;
}

DownloadUtils::HuggingFaceDownloadError DownloadUtils::HuggingFaceDownloadError::modelNotFound(const std::string& path)
{
    HuggingFaceDownloadError error(Kind::modelNotFound, "Model file not found: " + path);
    error.path_ = path;
    return error;
}

DownloadUtils::HuggingFaceDownloadError DownloadUtils::HuggingFaceDownloadError::invalidResponse()
{
    return HuggingFaceDownloadError(Kind::invalidResponse, "Received an invalid response from Hugging Face.");
}

// ---- Session and requests ----

Platform::net::HttpTransport& DownloadUtils::sharedSession()
{
    // A single transport for the process, built on the first call with the registry's proxy
    // configuration.
    static Platform::net::CurlHttpTransport session(
        Platform::net::CurlHttpTransport::Configuration { ModelRegistry::configureProxySettings() });
    return session;
}

std::optional<std::string> DownloadUtils::huggingFaceToken()
{
    // The names are tried in this order, so HF_TOKEN wins when several are set.
    for (const char* name : { "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN" }) {
        if (auto value = Platform::Environment::value(name)) {
            return value;
        }
    }
    return std::nullopt;
}

Platform::net::HttpRequest DownloadUtils::authorizedRequest(const Platform::net::Url& url)
{
    Platform::net::HttpRequest request;
    request.url = url.string();
    request.timeoutInterval = DownloadConfig::defaultConfig().timeout;
    // The hub answers file requests with redirects to its storage.
    request.followRedirects = true;
    // Without any token the request is sent unauthenticated.
    if (auto token = huggingFaceToken()) {
        request.headers.set("Authorization", "Bearer " + *token);
    }
    return request;
}

Platform::net::HttpResponse DownloadUtils::fetchWithAuth(
    const Platform::net::Url& url, const Platform::CancellationToken& cancellation)
{
    return sharedSession().send(authorizedRequest(url), cancellation);
}

// ---- Repository download ----

class DownloadUtils::RepoDownload {
public:
    // requiredNames_ is declared before selection_, so the selection is built from names that are
    // already filled in.
    RepoDownload(Repo repo, const std::filesystem::path& directory, const std::optional<std::string>& variant,
        const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
        : repo_(repo)
        , repoPath_(directory / repo.folderName())
        , requiredNames_(ModelNames::getRequiredModelNames(repo, variant))
        , selection_(repo.subPath(), requiredNames_)
        , progressHandler_(progressHandler)
        , cancellation_(cancellation)
    {
    }

    // The whole listing finishes before any destination is checked, and every check passes before
    // the first fetch, so a bad entry anywhere writes no file.
    void run()
    {
        downloadLogger().info("Downloading " + repo_.folderName() + " from HuggingFace...");
        std::filesystem::create_directories(repoPath_);
        report(0.0, DownloadPhase::listing());
        // A repository without a sub-path is walked from the root, recorded in entered_ as "".
        listDirectory(repo_.subPath().value_or(""), 0);
        downloadLogger().info("Found " + std::to_string(files_.size()) + " files to download");
        const std::vector<std::filesystem::path> destinations = checkedDestinations();

        totalBytes_ = 0;
        for (const ListedFile& file : files_) {
            // Unknown sizes (-1) count as 0, so the total covers only the files with known sizes.
            totalBytes_ = addSaturating(totalBytes_, std::max<std::int64_t>(file.size, 0));
        }
        bytesBefore_ = 0;
        // Files are fetched one at a time in listing order; a throw stops the rest, and files
        // already finished stay in place for a later run to skip.
        for (std::size_t index = 0; index < files_.size(); ++index) {
            fetch(index, destinations[index]);
        }
        checkRequiredModels();
        downloadLogger().info("Downloaded all required models for " + repo_.folderName());
    }

private:
    void report(double fraction, DownloadPhase phase) const
    {
        if (progressHandler_) {
            progressHandler_(DownloadProgress { fraction, std::move(phase) });
        }
    }

    // Far deeper than any model repository; a hub that lists "a", "a/a",
    // "a/a/a"... without end is refused before the walk exhausts the stack.
    static constexpr int maximumDirectoryDepth = 64;

    void listDirectory(const std::string& path, int depth)
    {
        // The hub lists each directory once; a listing that names a directory
        // again (or its own) must not send the walk round in circles.
        if (!entered_.insert(path).second) {
            return;
        }
        // The root is depth 0, so depths 0 through 64, i.e. 65 levels, can be listed before this
        // refusal.
        if (depth > maximumDirectoryDepth) {
            downloadLogger().error("Refusing a repository listing nested deeper than "
                + std::to_string(maximumDirectoryDepth) + " directories at " + path);
            throw HuggingFaceDownloadError::invalidResponse();
        }
        const std::string apiPath = path.empty() ? "tree/main" : "tree/main/" + path;
        const Platform::net::Url url = ModelRegistry::apiModels(repo_.remotePath(), apiPath);
        const Platform::net::HttpResponse response = sharedSession().send(authorizedRequest(url), cancellation_);
        // Only rate limits are checked here; any other status goes on to parsing, and a body that
        // is not a JSON array adds nothing.
        if (isRateLimit(response.statusCode)) {
            throw HuggingFaceDownloadError::rateLimited(response.statusCode, "Rate limited while listing files");
        }
        const Platform::json::Json listing = Platform::json::parse(response.body);
        if (!listing.is_array()) {
            return;
        }
        for (const auto& entry : listing) {
            visit(entry, depth);
        }
    }

    void visit(const Platform::json::Json& entry, int depth)
    {
        // Entries without a string path and type, or with any type other than directory or file,
        // are skipped silently.
        if (!entry.is_object()) {
            return;
        }
        const auto path = entry.find("path");
        const auto type = entry.find("type");
        if (path == entry.end() || type == entry.end() || !path->is_string() || !type->is_string()) {
            return;
        }
        const std::string& entryPath = path->get_ref<const std::string&>();
        const std::string& entryType = type->get_ref<const std::string&>();
        if (entryType == "directory") {
            if (selection_.entersDirectory(entryPath)) {
                listDirectory(checkedDirectory(entryPath), depth + 1);
            }
        } else if (entryType == "file") {
            if (selection_.selectsFile(entryPath)) {
                files_.push_back({ entryPath, sizeOf(entry) });
            }
        }
    }

    // A directory's path goes into the next listing request as listed; one
    // that could name another place on the hub host ends the download before
    // that request is made (and before anything is written, as the files are
    // fetched only after the whole walk).
    static const std::string& checkedDirectory(const std::string& path)
    {
        if (!RepoFileSelection::isSafeDirectory(path)) {
            downloadLogger().error("Refusing unsafe path from the repository listing: " + path);
            throw HuggingFaceDownloadError::invalidResponse();
        }
        return path;
    }

    static std::int64_t sizeOf(const Platform::json::Json& entry)
    {
        const auto size = entry.find("size");
        if (size == entry.end()) {
            return -1;
        }
        // Sizes above INT64_MAX and non-integers such as 12.5 become -1 and are treated as
        // unknown.
        if (size->is_number_unsigned()) {
            const auto value = size->get<std::uint64_t>();
            return value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(value) : -1;
        }
        if (size->is_number_integer()) {
            return size->get<std::int64_t>();
        }
        return -1;
    }

    // Every destination is checked before anything is fetched, so a listing
    // that names a path outside the repository folder writes nothing at all.
    std::vector<std::filesystem::path> checkedDestinations() const
    {
        std::vector<std::filesystem::path> destinations;
        destinations.reserve(files_.size());
        for (const ListedFile& file : files_) {
            const auto relative = selection_.storagePath(file.path);
            if (!relative) {
                downloadLogger().error("Refusing unsafe path from the repository listing: " + file.path);
                throw HuggingFaceDownloadError::invalidResponse();
            }
            destinations.push_back(repoPath_ / *relative);
        }
        return destinations;
    }

    void fetch(std::size_t index, const std::filesystem::path& destination)
    {
        const ListedFile& file = files_[index];
        const std::int64_t counted = std::max<std::int64_t>(file.size, 0);
        // An existing destination is not checked for size or contents; its listed size still
        // counts as done for progress.
        if (existsAnything(destination)) {
            bytesBefore_ = addSaturating(bytesBefore_, counted);
            return;
        }
        std::filesystem::create_directories(destination.parent_path());
        // A zero-byte file is created without any request; a failed fopen is ignored, and no
        // progress is reported for this file.
        if (file.size == 0) {
            std::FILE* empty = std::fopen(destination.c_str(), "wb");
            if (empty != nullptr) {
                std::fclose(empty);
            }
            return;
        }

        // The transfer writes to the partial's own path, and the destination is filled only after
        // a successful response.
        const PartialDownload partial(destination);
        const Platform::net::HttpResponse response = transfer(index, partial);
        if (isRateLimit(response.statusCode)) {
            throw HuggingFaceDownloadError::rateLimited(
                response.statusCode, "Rate limited while downloading " + file.path);
        }
        // Only a failure that is not a rate limit calls discard(); the rate-limit throw above
        // comes first.
        if (!response.isSuccess()) {
            partial.discard();
            throw HuggingFaceDownloadError::downloadFailed(file.path,
                std::make_exception_ptr(Platform::PlatformError(
                    "HTTP", response.statusCode, "HTTP error " + std::to_string(response.statusCode))));
        }
        std::error_code ignored;
        // Clears whatever already sits at the destination, such as a directory, so complete()
        // finds the path free.
        std::filesystem::remove_all(destination, ignored);
        partial.complete(destination);

        bytesBefore_ = addSaturating(bytesBefore_, counted);
        const std::size_t completed = index + 1;
        const std::size_t count = files_.size();
        if (completed % 10 == 0 || completed == count) {
            downloadLogger().info("Downloaded " + std::to_string(completed) + "/" + std::to_string(count) + " files");
        }
        // With known sizes, e.g. 400 of 1000 bytes done gives 0.2; with no known sizes the count
        // is used, e.g. 3 of 4 files gives 0.375.
        const double fraction = totalBytes_ >= 1
            ? static_cast<double>(bytesBefore_) * 0.5 / static_cast<double>(totalBytes_)
            : static_cast<double>(completed) * 0.5 / static_cast<double>(count);
        report(fraction, DownloadPhase::downloading(static_cast<long>(completed), static_cast<long>(count)));
    }

    Platform::net::HttpResponse transfer(std::size_t index, const PartialDownload& partial)
    {
        const ListedFile& file = files_[index];
        const Platform::net::Url url
            = ModelRegistry::resolveModel(repo_.remotePath(), Platform::net::Url::percentEncodePath(file.path));

        Platform::net::HttpTransport::DownloadOptions options;
        options.resumeValidator = partial.resumeValidator(file.size);
        // The partial captures the response head when the transfer starts, and resumeValidator is
        // derived from the listed size.
        options.onStart = [&partial](const Platform::net::HttpResponse& head) { partial.remember(head); };
        if (progressHandler_ && totalBytes_ >= 1) {
            const std::int64_t before = bytesBefore_;
            const std::int64_t total = totalBytes_;
            const long completed = static_cast<long>(index);
            const long count = static_cast<long>(files_.size());
            // Captures the counts at the start of this file; e.g. before 400, written 100, total
            // 1000 gives (400 + 100) × 0.5 / 1000 = 0.25, capped at 0.5.
            options.onProgress = [this, before, total, completed, count](std::int64_t written, std::int64_t) {
                const double fraction
                    = static_cast<double>(addSaturating(before, written)) * 0.5 / static_cast<double>(total);
                report(std::min(0.5, fraction), DownloadPhase::downloading(completed, count));
            };
        }
        return sharedSession().download(authorizedRequest(url), partial.path(), options, cancellation_);
    }

    void checkRequiredModels() const
    {
        for (const std::string& name : requiredNames_) {
            // Required names are looked up directly under the repository folder, so one the
            // listing never offered fails here with modelNotFound.
            if (!existsAnything(repoPath_ / name)) {
                throw HuggingFaceDownloadError::modelNotFound(name);
            }
        }
    }

    Repo repo_;
    std::filesystem::path repoPath_;
    std::set<std::string> requiredNames_;
    RepoFileSelection selection_;
    // These two are references, so a RepoDownload must not outlive the arguments it was built
    // from.
    const ProgressHandler& progressHandler_;
    const Platform::CancellationToken& cancellation_;
    // Directory paths already listed, which stops repeated or self-naming entries.
    std::set<std::string> entered_;
    std::vector<ListedFile> files_;
    // totalBytes_ is the sum of known sizes, and bytesBefore_ is the bytes of files finished or
    // skipped so far.
    std::int64_t totalBytes_ = 0;
    std::int64_t bytesBefore_ = 0;
};

void DownloadUtils::downloadRepo(Repo repo, const std::filesystem::path& directory,
    const std::optional<std::string>& variant, const ProgressHandler& progressHandler,
    const Platform::CancellationToken& cancellation)
{
    // A temporary used for one run, which keeps the stored references inside the caller's
    // arguments' lifetime.
    RepoDownload(repo, directory, variant, progressHandler, cancellation).run();
}

// ---- Single file with back-off ----

namespace {

void checkRetryArguments(int maxAttempts, double minBackoff)
{
    if (maxAttempts < 1) {
        throw std::invalid_argument("fetchHuggingFaceFile needs at least one attempt");
    }
    if (!std::isfinite(minBackoff) || minBackoff < 0.0) {
        throw std::invalid_argument("fetchHuggingFaceFile needs a finite, non-negative minimum back-off");
    }
    // The longest wait comes before the last attempt.
    const double longest = maxAttempts >= 2 ? std::ldexp(minBackoff, maxAttempts - 2) : 0.0;
    // The negated test also rejects an infinite result; the limit lies just under INT64_MAX
    // nanoseconds, so the later cast to int64 can't overflow.
    if (!(longest * 1e9 < 9.2e18)) {
        throw std::invalid_argument("fetchHuggingFaceFile back-off does not fit in nanoseconds");
    }
}

std::string oneDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

std::string DownloadUtils::fetchHuggingFaceFile(const Platform::net::Url& url, const std::string& description,
    int maxAttempts, double minBackoff, const Platform::CancellationToken& cancellation, Platform::Sleeper& sleeper)
{
    checkRetryArguments(maxAttempts, minBackoff);
    const Platform::net::HttpRequest request = authorizedRequest(url);
    // The loop ends only by returning the body or by throwing.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            Platform::net::HttpResponse response = sharedSession().send(request, cancellation);
            if (response.isSuccess()) {
                return std::move(response.body);
            }
            if (isRateLimit(response.statusCode)) {
                failure = std::make_exception_ptr(HuggingFaceDownloadError::rateLimited(
                    response.statusCode, "HTTP " + std::to_string(response.statusCode)));
            } else {
                failure = std::make_exception_ptr(HuggingFaceDownloadError::invalidResponse());
            }
        } catch (const Platform::CancellationError&) {
            throw;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // Once the attempts are used up, the latest failure is rethrown as it is.
        if (attempt >= maxAttempts) {
            std::rethrow_exception(failure);
        }
        // Attempt 1 waits minBackoff, and each later attempt waits twice the previous delay.
        const double delay = std::ldexp(minBackoff, attempt - 1);
        downloadLogger().warning("Download attempt " + std::to_string(attempt) + " for " + description
            + " failed: " + describe(failure) + ". Retrying in " + oneDecimal(delay) + "s.");
        // The delay is truncated to whole nanoseconds before it is handed to the sleeper.
        const std::chrono::nanoseconds wait(static_cast<std::int64_t>(delay * 1e9));
        sleeper.sleep(std::chrono::duration<double>(wait), cancellation);
    }
}

} // namespace Murmuro

#pragma once

#include "Murmuro/shared/Repo.h"
#include "Platform/CancellationToken.h"
#include "Platform/KindedError.h"
#include "Platform/Sleeper.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/net/HttpResponse.h"
#include "Platform/net/HttpTransport.h"
#include "Platform/net/Url.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The engine's model downloads from the hub and (in DownloadUtilsLoading.cpp)
// the model cache built on them. Static members only.
//
// Every operation here blocks the calling thread and takes a cancellation
// token; a cancelled token ends it with Platform::CancellationError.
class DownloadUtils {
public:
    DownloadUtils() = delete;

    // What a model load is doing when it reports progress.
    struct DownloadPhase {
        enum class Kind {
            listing,
            downloading,
            compiling,
        };

        static DownloadPhase listing() { return { Kind::listing, 0, 0, {} }; }
        static DownloadPhase downloading(long completedFiles, long total)
        {
            return { Kind::downloading, completedFiles, total, {} };
        }
        static DownloadPhase compiling(std::string modelName)
        {
            return { Kind::compiling, 0, 0, std::move(modelName) };
        }

        Kind kind = Kind::listing;
        // Payload of `downloading`.
        long completedFiles = 0;
        long total = 0;
        // Payload of `compiling`.
        std::string modelName;

        bool operator==(const DownloadPhase&) const = default;
    };

    // Overall completion of a model load: the download covers 0.0 to 0.5,
    // loading the models 0.5 to 1.0.
    struct DownloadProgress {
        double fractionCompleted = 0.0;
        DownloadPhase phase;

        bool operator==(const DownloadProgress&) const = default;
    };

    // Called from whichever thread is downloading; must not throw.
    using ProgressHandler = std::function<void(const DownloadProgress&)>;

    struct DownloadConfig {
        // Seconds a hub request may go without progress.
        double timeout = 1800.0;

        // The default download settings.
        static DownloadConfig defaultConfig() { return DownloadConfig {}; }
    };

    enum class HuggingFaceDownloadErrorKind {
        rateLimited,
        downloadFailed,
        modelNotFound,
        invalidResponse,
    };

    class HuggingFaceDownloadError : public Platform::KindedError<HuggingFaceDownloadErrorKind> {
    public:
        static HuggingFaceDownloadError rateLimited(long statusCode, const std::string& message);
        // `underlying` must hold an exception; its what() completes the text.
        static HuggingFaceDownloadError downloadFailed(const std::string& path, std::exception_ptr underlying);
        static HuggingFaceDownloadError modelNotFound(const std::string& path);
        static HuggingFaceDownloadError invalidResponse();

        long statusCode() const noexcept { return statusCode_; }
        // The message of `rateLimited`.
        const std::string& message() const noexcept { return message_; }
        // The path of `downloadFailed` and `modelNotFound`.
        const std::string& path() const noexcept { return path_; }
        std::exception_ptr underlying() const noexcept { return underlying_; }
        std::string errorDescription() const { return what(); }

    private:
        HuggingFaceDownloadError(Kind kind, const std::string& description)
            : KindedError(kind, description)
        {
        }

        long statusCode_ = 0;
        std::string message_;
        std::string path_;
        std::exception_ptr underlying_;
    };

    // Lists the repository on the hub, fetches the files the repository and
    // variant need into `directory` + `repo.folderName()` (files already
    // there are kept and skipped), and checks that every required model name
    // is then present. Errors: HuggingFaceDownloadError, ModelRegistry::Error,
    // Platform::net::NetworkError, Platform::json::DecodingError for a listing
    // that is not JSON, std::filesystem::filesystem_error, CancellationError.
    // Nothing already stored is removed on failure. A file cut off mid-way
    // is kept beside its destination as "<name>.incomplete", with the
    // validator of its version in "<name>.incomplete.validator", and
    // continued from there next time only if the hub confirms it still
    // serves that version; otherwise it is fetched again whole.
    static void downloadRepo(Repo repo, const std::filesystem::path& directory,
        const std::optional<std::string>& variant, const ProgressHandler& progressHandler,
        const Platform::CancellationToken& cancellation = {});

    // The process-wide session of every engine download, with the proxy
    // settings the environment gave when it was first used.
    static Platform::net::HttpTransport& sharedSession();

    // One authorised request; any status is returned as it is.
    static Platform::net::HttpResponse fetchWithAuth(
        const Platform::net::Url& url, const Platform::CancellationToken& cancellation = {});

    // The body of a 2xx answer, trying up to `maxAttempts` times with waits
    // of minBackoff, 2 x minBackoff, 4 x minBackoff ... seconds in between.
    // std::invalid_argument when maxAttempts < 1, or minBackoff is negative
    // or not finite, or the longest wait does not fit in nanoseconds.
    static std::string fetchHuggingFaceFile(const Platform::net::Url& url, const std::string& description,
        int maxAttempts, double minBackoff, const Platform::CancellationToken& cancellation = {},
        Platform::Sleeper& sleeper = Platform::Sleeper::system());

    // The hub token: the first of "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN",
    // "HUGGINGFACEHUB_API_TOKEN" that is set, even when empty. Read afresh
    // on every call and never stored.
    static std::optional<std::string> huggingFaceToken();

    // ---- Model cache and loading (DownloadUtilsLoading.cpp) ----

    // Opened models by the name the caller asked for.
    using LoadedModels = std::map<std::string, std::shared_ptr<const Platform::ml::Model>>;

    // Makes sure `directory` + `repo.folderName()` holds every model the
    // repository and variant require (fetching the repository from the hub
    // when one is missing), then opens each of `modelNames`, in order, with
    // `computeUnits`. Progress runs from 0.0 to 0.5 while downloading and
    // from 0.5 to 1.0 while opening. After any failure except cancellation
    // the repository folder is deleted (symbolic links in it are removed,
    // never followed) and the whole load is tried once more; the second
    // failure is thrown. Errors: ModelFileError for a requested model that is
    // missing or incomplete, Platform::PlatformError from opening a model,
    // the errors of downloadRepo, std::filesystem::filesystem_error, and
    // CancellationError (thrown at once, the cache left as it is).
    static LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames,
        const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits,
        const std::optional<std::string>& variant, const ProgressHandler& progressHandler,
        const Platform::CancellationToken& cancellation = {});

    // Deletes `directory` + `repo.folderName()`; never fails.
    static void clearModelCache(Repo repo, const std::filesystem::path& directory);

    // Deletes both model cache roots: "Murmuro/Models" in the application
    // support directory and ".cache/murmuro/Models" in the home directory.
    // Never fails.
    static void clearAllModelCaches();

private:
    // One attempt of loadModels, without recovery.
    static LoadedModels loadModelsOnce(Repo repo, const std::vector<std::string>& modelNames,
        const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits,
        const std::optional<std::string>& variant, const ProgressHandler& progressHandler,
        const Platform::CancellationToken& cancellation);

private:
    // One run of downloadRepo: its listing walk and its file loop.
    class RepoDownload;
    // The part of one file an interrupted run left behind.
    class PartialDownload;

    static Platform::net::HttpRequest authorizedRequest(const Platform::net::Url& url);
};

} // namespace Murmuro

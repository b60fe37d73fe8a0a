/*
 * Puts the PocketTTS model repository, constants, voice prompts and Mimi encoder on disk, testing
 * each resource's path first and fetching only on a miss. ensureModels resolves the repository
 * folder and hands a full fetch to DownloadUtils::downloadRepo. ensureMimiEncoder builds on it: it
 * lists the encoder's files, maps each to a checked destination in a staging folder, fetches the
 * missing ones through a temporary file and renames the folder into place. ensureVoice sanitises
 * the name, fetches the prompt, validates the bytes and only then writes them atomically and loads
 * them.
 */
#include "Murmuro/pockettts/PocketTtsResourceDownloader.h"

#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsConstantsLoader.h"
#include "Murmuro/shared/AssetDownloader.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/ModelRegistry.h"
#include "Murmuro/shared/Repo.h"
#include "Murmuro/shared/RepoFileSelection.h"
#include "Murmuro/tts-text/SynthesisCacheRoot.h"
#include "Platform/AtomicFileWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>

namespace Murmuro {

namespace {

// Seconds a hub request may go without progress.
constexpr double pocketTtsHubTimeout = 1800.0;

// Hub id of the PocketTTS repository, used to build the URLs for single encoder files and voice
// prompts.
std::string pocketTtsRepoId()
{
    return Repo(Repo::pocketTts).remotePath();
}

bool existsAtPath(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling symlink still counts as present; an
    // error yields a status whose exists() is false.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// An empty file beside `destination` for a download to land in, removed
// again unless it was moved into place.
class EncoderDownloadFile {
public:
    explicit EncoderDownloadFile(const std::filesystem::path& destination)
    {
        // mkstemp replaces the six X characters in place, so afterwards `pattern` holds the
        // created file's path, hidden in the destination's own folder.
        std::string pattern
            = (destination.parent_path() / ("." + destination.filename().string() + ".download.XXXXXX")).string();
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) {
            throw std::filesystem::filesystem_error(
                "Could not create a download file", destination, std::error_code(errno, std::generic_category()));
        }
        ::close(descriptor);
        path_ = pattern;
    }
    ~EncoderDownloadFile()
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing, including when the file was
        // already moved away.
        std::filesystem::remove(path_, ignored);
    }
    // Not copyable, so only one object ever removes the file.
    EncoderDownloadFile(const EncoderDownloadFile&) = delete;
    EncoderDownloadFile& operator=(const EncoderDownloadFile&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// The listed path below the encoder folder: without a leading
// "mimi_encoder.mlmodelc/", else as listed.
std::string encoderRelativePath(const std::string& listedPath)
{
    const std::string prefix = ModelNames::PocketTTS::mimiEncoderFile + "/";
    // For example, "mimi_encoder.mlmodelc/weights/weight.bin" becomes "weights/weight.bin".
    return listedPath.starts_with(prefix) ? listedPath.substr(prefix.size()) : listedPath;
}

} // namespace

const AppLogger& PocketTtsResourceDownloader::logger()
{
    // Built once, on the first call, even when threads call at the same time.
    static const AppLogger instance("PocketTtsResourceDownloader");
    return instance;
}

std::filesystem::path PocketTtsResourceDownloader::cacheDirectory()
{
    return SynthesisCacheRoot::directory();
}

std::filesystem::path PocketTtsResourceDownloader::ensureModels(const std::optional<std::filesystem::path>& directory,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    // The default root is made only when no root is given.
    const std::filesystem::path root = directory ? *directory : cacheDirectory();
    const std::filesystem::path modelsFolder = root / PocketTtsConstants::defaultModelsSubdirectory;
    const std::filesystem::path repository = modelsFolder / Repo(Repo::pocketTts).folderName();
    // Only the presence of the required items is tested, not their contents; any missing item
    // triggers a full downloadRepo.
    const auto& required = ModelNames::PocketTTS::requiredModels;
    if (std::all_of(required.begin(), required.end(),
            [&](const std::string& item) { return existsAtPath(repository / item); })) {
        logger().info("PocketTTS models found in cache");
        return repository;
    }
    logger().info("Downloading PocketTTS models from HuggingFace...");
    // Fetches into the models folder, and the repository path is returned without being checked
    // again.
    DownloadUtils::downloadRepo(Repo::pocketTts, modelsFolder, std::nullopt, progressHandler, cancellation);
    return repository;
}

PocketTtsConstantsBundle PocketTtsResourceDownloader::ensureConstants(const std::filesystem::path& repoDirectory)
{
    return PocketTtsConstantsLoader::load(repoDirectory);
}

bool PocketTtsResourceDownloader::holdsMimiEncoder(const std::filesystem::path& encoder)
{
    std::error_code error;
    if (!existsAtPath(encoder)) {
        return false;
    }
    // Anything that is not a folder counts as the encoder; a folder counts only when it holds at
    // least one entry.
    return !std::filesystem::is_directory(encoder, error) || !std::filesystem::is_empty(encoder, error);
}

std::filesystem::path PocketTtsResourceDownloader::ensureMimiEncoder(
    const std::optional<std::filesystem::path>& directory, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path repository = ensureModels(directory, {}, cancellation);
    const std::filesystem::path encoder = repository / ModelNames::PocketTTS::mimiEncoderFile;
    if (holdsMimiEncoder(encoder)) {
        logger().info("Mimi encoder found in cache");
        return encoder;
    }
    std::error_code error;
    // Clears a leftover empty folder at the path before the staging folder is renamed there; the
    // error is ignored.
    std::filesystem::remove(encoder, error);
    logger().info("Downloading Mimi encoder for voice cloning...");
    downloadMimiEncoder(repository, cancellation);
    // A final check after the download; a folder that is still missing becomes downloadFailed.
    if (!existsAtPath(encoder)) {
        throw PocketTTSError::downloadFailed("Failed to download Mimi encoder model");
    }
    return encoder;
}

void PocketTtsResourceDownloader::downloadMimiEncoder(
    const std::filesystem::path& repoDirectory, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path encoder = repoDirectory / ModelNames::PocketTTS::mimiEncoderFile;
    // Staging sits beside the final folder in R. Files from an earlier failed run stay in it and
    // are skipped below.
    const std::filesystem::path staging = repoDirectory / (ModelNames::PocketTTS::mimiEncoderFile + ".partial");
    std::filesystem::create_directories(staging);
    // The listing is fetched on every call, even when staging already holds files.
    const std::vector<MimiEncoderListing::ListedFile> files = MimiEncoderListing::collect(cancellation);
    logger().info("Found " + std::to_string(files.size()) + " files in Mimi encoder");
    if (files.empty()) {
        throw PocketTTSError::downloadFailed("The Mimi encoder listing holds no files");
    }
    // Computed in full before the loop, so destinations[index] pairs with files[index].
    const std::vector<std::filesystem::path> destinations = encoderDestinations(staging, files);
    for (std::size_t index = 0; index < files.size(); ++index) {
        // A file already in staging is kept as it is, with no size check.
        if (existsAtPath(destinations[index])) {
            continue;
        }
        fetchEncoderFile(files[index], destinations[index], cancellation);
        // The count is the file's place in the list, so files already there
        // still move it on.
        const std::size_t position = index + 1;
        // Logs every fifth position and the last: with 12 files it logs 5, 10 and 12, but only for
        // files fetched on this run that are not empty.
        if (files[index].size != 0 && (position % 5 == 0 || position == files.size())) {
            logger().info(
                "Downloaded " + std::to_string(position) + "/" + std::to_string(files.size()) + " Mimi encoder files");
        }
    }
    // Reached only once every listed file is in staging; the encoder path then receives the whole
    // folder in one step.
    std::filesystem::rename(staging, encoder);
    logger().info("Mimi encoder download complete");
}

std::vector<std::filesystem::path> PocketTtsResourceDownloader::encoderDestinations(
    const std::filesystem::path& encoderFolder, const std::vector<MimiEncoderListing::ListedFile>& files)
{
    // With neither sub-path nor required names the selection's storage rule
    // is the bare safe-relative-path rule.
    const RepoFileSelection anywhere(std::nullopt, {});
    std::vector<std::filesystem::path> destinations;
    destinations.reserve(files.size());
    for (const auto& file : files) {
        // An empty result means the selection refused the path; an accepted path is joined below
        // encoderFolder.
        const auto relative = anywhere.storagePath(encoderRelativePath(file.path));
        if (!relative) {
            throw PocketTTSError::downloadFailed("Refusing unsafe path in the Mimi encoder listing: " + file.path);
        }
        destinations.push_back(encoderFolder / *relative);
    }
    return destinations;
}

void PocketTtsResourceDownloader::fetchEncoderFile(const MimiEncoderListing::ListedFile& file,
    const std::filesystem::path& destination, const Platform::CancellationToken& cancellation)
{
    std::filesystem::create_directories(destination.parent_path());
    // A file listed with zero size is written empty, with no request.
    if (file.size == 0) {
        Platform::AtomicFileWriter::write(destination, {});
        return;
    }
    Platform::net::HttpRequest request;
    request.url
        = ModelRegistry::resolveModel(pocketTtsRepoId(), Platform::net::Url::percentEncodePath(file.path)).string();
    request.timeoutInterval = pocketTtsHubTimeout;
    // The hub answers file requests with redirects to its storage.
    request.followRedirects = true;
    // The temporary file is removed on every exit from this function, including a failed status, a
    // size mismatch or an exception.
    const EncoderDownloadFile download(destination);
    const Platform::net::HttpResponse response
        = DownloadUtils::sharedSession().download(request, download.path(), {}, cancellation);
    if (!response.isSuccess()) {
        throw PocketTTSError::downloadFailed("Failed to download " + file.path);
    }
    const std::uintmax_t received = std::filesystem::file_size(download.path());
    // Only a positive listed size is compared; any other non-zero size accepts whatever was
    // received.
    if (file.size > 0 && received != static_cast<std::uintmax_t>(file.size)) {
        throw PocketTTSError::downloadFailed("Failed to download " + file.path + ": received "
            + std::to_string(received) + " bytes, listed " + std::to_string(file.size));
    }
    // Moved only after the status and size checks, so a file that failed them never reaches its
    // destination.
    AssetDownloader::defaultFileMover(download.path(), destination);
}

PocketTtsVoiceData PocketTtsResourceDownloader::ensureVoice(const std::string& voice,
    const std::filesystem::path& repoDirectory, const Platform::CancellationToken& cancellation)
{
    // The sanitised name builds the file name and the URL, while loadVoice still gets the voice as
    // given.
    const std::string name = PocketTtsConstantsLoader::sanitizedVoiceName(voice);
    if (name.empty()) {
        throw PocketTTSError::processingFailed("Invalid voice name: " + voice);
    }
    const std::string fileName = name + "_audio_prompt.bin";
    const std::filesystem::path file = repoDirectory / ModelNames::PocketTTS::constantsBinDir / fileName;
    // A prompt already on disk is loaded with no request; voice "x" looks for
    // constants_bin/x_audio_prompt.bin.
    if (existsAtPath(file)) {
        return PocketTtsConstantsLoader::loadVoice(voice, repoDirectory);
    }
    logger().info("Downloading voice '" + name + "' from HuggingFace...");
    const Platform::net::Url url
        = ModelRegistry::resolveModel(pocketTtsRepoId(), ModelNames::PocketTTS::constantsBinDir + "/" + fileName);
    const std::string bytes = AssetDownloader::fetchData(
        url, name + " voice prompt", DownloadUtils::sharedSession(), logger(), cancellation);
    // Checked before it is written: a file on disk is never fetched again.
    PocketTtsConstantsLoader::voicePrompt(name, bytes);
    Platform::AtomicFileWriter::write(
        file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Whole KB by integer division, so 2047 bytes log as 1 KB.
    logger().info("Downloaded voice '" + name + "' (" + std::to_string(bytes.size() / 1024) + " KB)");
    // Loads from the file just written, so a fetched voice and a cached one take the same path
    // through the loader.
    return PocketTtsConstantsLoader::loadVoice(voice, repoDirectory);
}

} // namespace Murmuro

/*
 * Fetches Kokoro lexicon and voice-embedding files from the Kokoro repository into the cache
 * root's Models/kokoro folder, and skips any file that is already present. Voice ids are validated
 * before they reach a URL or a path. A fetch failure other than cancellation is rethrown as
 * TTSError::modelNotFound carrying the underlying message, while a cancellation propagates
 * unchanged.
 */
#include "Murmuro/kokoro/TtsResourceDownloader.h"

#include "Murmuro/kokoro/KokoroVoiceIdentifier.h"
#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/shared/AssetDownloader.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelRegistry.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/AtomicFileWriter.h"

#include <cstdint>
#include <span>
#include <system_error>

namespace Murmuro {

namespace {

std::filesystem::path kokoroFolder()
{
    return TtsModels::getCacheDirectory() / TtsConstants::defaultModelsSubdirectory / "kokoro";
}

bool fileExists(const std::filesystem::path& path)
{
    // The error_code overload turns a failing existence check into false instead of a throw, so a
    // path that cannot be checked is treated as missing and fetched.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void requireValidVoice(const std::string& voice)
{
    if (!KokoroVoiceIdentifier::isValid(voice)) {
        throw TTSError::modelNotFound("Voice embedding JSON unavailable for " + voice + ": invalid voice identifier");
    }
}

} // namespace

std::filesystem::path TtsResourceDownloader::ensureLexiconFile(
    const std::string& name, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path folder = kokoroFolder();
    // Made before the existence check so the download has a destination; this throws
    // filesystem_error when the folder cannot be created.
    std::filesystem::create_directories(folder);
    const std::filesystem::path local = folder / name;
    if (fileExists(local)) {
        return local;
    }
    const AssetDownloader::Descriptor descriptor {
        .description = name,
        .remoteURL = ModelRegistry::resolveModel(TtsConstants::defaultRepository, name),
        .destinationURL = local,
        .skipIfExists = true,
        .transferMode = AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter),
    };
    try {
        AssetDownloader::ensure(descriptor, DownloadUtils::sharedSession(), logger(), cancellation);
    } catch (const Platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw TTSError::modelNotFound("Failed to download " + name + ": " + error.what());
    }
    return local;
}

std::string TtsResourceDownloader::downloadVoiceEmbedding(
    const std::string& voice, const Platform::CancellationToken& cancellation)
{
    requireValidVoice(voice);
    const Platform::net::Url remote
        = ModelRegistry::resolveModel(TtsConstants::defaultRepository, "voices/" + voice + ".json");
    try {
        std::string bytes = AssetDownloader::fetchData(
            remote, voice + " voice embedding JSON", DownloadUtils::sharedSession(), logger(), cancellation);
        logger().info("Downloaded voice embedding JSON for " + voice);
        return bytes;
    } catch (const Platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw TTSError::modelNotFound("Voice embedding JSON unavailable for " + voice + ": " + error.what());
    }
}

void TtsResourceDownloader::ensureVoiceEmbedding(
    const std::string& voice, const Platform::CancellationToken& cancellation)
{
    // Checked before any folder is made: the id becomes part of a path.
    requireValidVoice(voice);
    const std::filesystem::path folder = kokoroFolder() / "voices";
    std::filesystem::create_directories(folder);
    const std::filesystem::path local = folder / (voice + ".json");
    if (fileExists(local)) {
        return;
    }
    const std::string bytes = downloadVoiceEmbedding(voice, cancellation);
    // The fetched string's bytes are passed as a uint8_t span over the same buffer, so the write
    // makes no extra copy.
    Platform::AtomicFileWriter::write(
        local, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    logger().info("Voice embedding cached: " + voice);
}

const AppLogger& TtsResourceDownloader::logger()
{
    static const AppLogger instance("TtsResourceDownloader");
    return instance;
}

} // namespace Murmuro

#pragma once

#include "Murmuro/pockettts/MimiEncoderListing.h"
#include "Murmuro/pockettts/PocketTtsConstantsBundle.h"
#include "Murmuro/pockettts/PocketTtsVoiceData.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Platform/CancellationToken.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// Puts the PocketTTS files on disk before anything loads them, below a cache
// root (by default "<home>/.cache/murmuro"): the repository folder R is
// root/Models/pocket-tts. Every operation looks at the disk first: anything
// at a resource's path counts as present and is not fetched again. So a
// fetched resource reaches its path only once it is whole and has passed its
// checks; a failure leaves nothing there, and the next call fetches again.
// The operations block the calling thread, keep no state and may run at the
// same time; a cancelled token ends them with CancellationError.
struct PocketTtsResourceDownloader {
    PocketTtsResourceDownloader() = delete;

    // R, after downloading the model repository when one of its five required
    // items is missing (nothing is checked after the download). Errors: the
    // cache root's filesystem_error and those of DownloadUtils::downloadRepo.
    static std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory,
        const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation = {});

    // The constants of R; downloads nothing. Errors: PocketTtsConstantsLoader's.
    static PocketTtsConstantsBundle ensureConstants(const std::filesystem::path& repoDirectory);

    // R/mimi_encoder.mlmodelc, after making sure of the model repository and
    // then fetching the encoder's files when the folder is missing. Errors:
    // those of ensureModels; PocketTTSError::downloadFailed (a refused,
    // unusable or empty listing, a file answered outside 200 to 299 or of
    // another size than listed, the folder still missing);
    // ModelRegistry::Error, network, JSON and filesystem errors.
    // Whether the Mimi encoder is at `encoder`: something is there and it is
    // not an empty folder, which an earlier version left behind after a
    // failed download and which holds no model.
    static bool holdsMimiEncoder(const std::filesystem::path& encoder);

    static std::filesystem::path ensureMimiEncoder(
        const std::optional<std::filesystem::path>& directory, const Platform::CancellationToken& cancellation = {});

    // The voice's prompt from R/constants_bin, fetched first when missing and
    // written atomically once it has passed the loader's checks (a prompt
    // that fails them is not written). Errors:
    // PocketTTSError::processingFailed for a name without letters, numbers or
    // "_" (nothing is requested), ModelRegistry::Error, AssetDownloader::Error,
    // network and filesystem errors, PocketTtsConstantsLoader::LoadError.
    static PocketTtsVoiceData ensureVoice(const std::string& voice, const std::filesystem::path& repoDirectory,
        const Platform::CancellationToken& cancellation = {});

    // Fetches the encoder's listed files into the staging folder
    // R/mimi_encoder.mlmodelc.partial (created first), keeping the files
    // already there, then renames it to R/mimi_encoder.mlmodelc, where
    // nothing may be but an empty folder. Every listed path is checked before
    // anything is written, and every file against its listed size before it
    // joins the staging folder; a failure keeps what was fetched there for
    // the next try. An empty listing fails. Errors: as ensureMimiEncoder,
    // less those of ensureModels.
    static void downloadMimiEncoder(
        const std::filesystem::path& repoDirectory, const Platform::CancellationToken& cancellation = {});

    // Category "PocketTtsResourceDownloader".
    static const AppLogger& logger();

private:
    static std::filesystem::path cacheDirectory();
    // Where each listed file lands below `encoderFolder`; every path is
    // checked before anything is written.
    static std::vector<std::filesystem::path> encoderDestinations(
        const std::filesystem::path& encoderFolder, const std::vector<MimiEncoderListing::ListedFile>& files);
    static void fetchEncoderFile(const MimiEncoderListing::ListedFile& file, const std::filesystem::path& destination,
        const Platform::CancellationToken& cancellation);
};

} // namespace Murmuro

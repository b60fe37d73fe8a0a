/*
 * Builds an OfflineDiarizerModels from a models folder. load fetches three models on all compute
 * units and the fbank model on the CPU only, through a replaceable fetch function, and requires
 * each result by file name. It then reads the PLDA psi vector and records the elapsed time as
 * compilationDuration. loadPLDAPsi takes the first existing parameters file among three locations,
 * pulls the Base64 text out of its JSON, decodes it, and widens each little-endian float to a
 * double.
 */
#include "Murmuro/offline-diarization/OfflineDiarizerModels.h"

#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ModelNames.h"
#include "Platform/DefaultsBase64.h"
#include "Platform/Paths.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/text/FixedDecimal.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <chrono>
#include <cstring>

namespace Murmuro {

namespace {

using OfflineNames = ModelNames::OfflineDiarizer;

const AppLogger& offlineModelsLogger()
{
    // A function-local static is built once, on first use, and its initialization is thread-safe.
    static const AppLogger instance("OfflineDiarizerModels");
    return instance;
}

DownloadUtils::LoadedModels fetchFromDiarizerRepository(const std::vector<std::string>& modelNames,
    const std::filesystem::path& root, Platform::ml::ComputeUnits computeUnits,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    // The default fetch, used when load is given an empty ModelFetch.
    return DownloadUtils::loadModels(
        Repo::diarizer, modelNames, root, computeUnits, std::string("offline"), progressHandler, cancellation);
}

std::shared_ptr<const Platform::ml::Model> requireOfflineModel(
    const DownloadUtils::LoadedModels& loaded, const std::string& fileName, const std::string& shortName)
{
    const auto found = loaded.find(fileName);
    // A missing entry and a null model both raise modelNotLoaded with the short name, which tells
    // the caller which model failed.
    if (found == loaded.end() || !found->second) {
        throw OfflineDiarizationError::modelNotLoaded(shortName);
    }
    return found->second;
}

bool isBase64Character(char c)
{
    // Padding '=' is kept. Anything else, such as line breaks or spaces, is dropped before
    // decoding.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
        || c == '=';
}

// The Base64 text of tensors.psi.data_base64, or none when the document has
// another shape.
std::optional<std::string> psiBase64Text(const nlohmann::json& document)
{
    // Each level is type-checked, so an unexpected shape yields nullopt instead of an exception
    // from the JSON accessors.
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto tensors = document.find("tensors");
    if (tensors == document.end() || !tensors->is_object()) {
        return std::nullopt;
    }
    const auto psi = tensors->find("psi");
    if (psi == tensors->end() || !psi->is_object()) {
        return std::nullopt;
    }
    const auto data = psi->find("data_base64");
    if (data == psi->end() || !data->is_string()) {
        return std::nullopt;
    }
    return data->get<std::string>();
}

} // namespace

std::filesystem::path OfflineDiarizerModels::defaultModelsDirectory()
{
    return Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models";
}

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<std::filesystem::path>& directory,
    const std::optional<Platform::ml::ModelConfiguration>& configuration,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation,
    const ModelFetch& fetch)
{
    (void)configuration;
    // An empty fetch falls back to the repository loader, so tests can pass their own function.
    const ModelFetch& fetchModels = fetch ? fetch : ModelFetch(fetchFromDiarizerRepository);
    // Unlike prepareModels, the path is used as given, without normalization.
    const std::filesystem::path root = directory.value_or(defaultModelsDirectory());
    offlineModelsLogger().info("Loading offline diarization models from " + root.string());
    const auto start = std::chrono::steady_clock::now();

    // The fbank model is fetched in a separate call because it runs on the CPU only, while these
    // three use every compute unit.
    const auto group
        = fetchModels({ OfflineNames::segmentationPath, OfflineNames::embeddingPath, OfflineNames::pldaRhoPath }, root,
            Platform::ml::ComputeUnits::all, progressHandler, cancellation);
    OfflineDiarizerModels models;
    models.segmentationModel = requireOfflineModel(group, OfflineNames::segmentationPath, OfflineNames::segmentation);
    models.embeddingModel = requireOfflineModel(group, OfflineNames::embeddingPath, OfflineNames::embedding);
    models.pldaRhoModel = requireOfflineModel(group, OfflineNames::pldaRhoPath, OfflineNames::pldaRho);

    const auto fbank = fetchModels(
        { OfflineNames::fbankPath }, root, Platform::ml::ComputeUnits::cpuOnly, progressHandler, cancellation);
    models.fbankModel = requireOfflineModel(fbank, OfflineNames::fbankPath, OfflineNames::fbank);

    models.pldaPsi = loadPLDAPsi(root);
    // The duration covers both fetches and reading psi.
    models.compilationDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    offlineModelsLogger().info(
        "Offline diarization models ready (compile: " + Platform::text::fixedDecimal(models.compilationDuration, 3)
        + "s, computeUnits: segmentation/embedding/plda=.all, fbank=.cpuOnly)");
    return models;
}

std::vector<double> OfflineDiarizerModels::loadPLDAPsi(const std::filesystem::path& root)
{
    const std::filesystem::path candidates[] = {
        root / "plda-parameters.json",
        root / "speaker-diarization-coreml" / "plda-parameters.json",
        root / "speaker-diarization-offline" / "plda-parameters.json",
    };
    const std::filesystem::path* chosen = nullptr;
    for (const auto& candidate : candidates) {
        std::error_code error;
        // With an error code, a path whose status cannot be read counts as absent. A symbolic link
        // counts as present whether or not its target exists.
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
            chosen = &candidate;
            break;
        }
    }
    if (!chosen) {
        throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + root.string());
    }
    // Malformed JSON throws the library's parse error, not an OfflineDiarizationError.
    const nlohmann::json document = nlohmann::json::parse(Platform::readWholeFile(*chosen));
    const auto text = psiBase64Text(document);
    if (!text) {
        throw OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters");
    }
    // The file may wrap its Base64 in lines; the decoder takes only the alphabet.
    std::string alphabetOnly;
    alphabetOnly.reserve(text->size());
    for (const char c : *text) {
        if (isBase64Character(c)) {
            alphabetOnly.push_back(c);
        }
    }
    const auto bytes = Platform::DefaultsBase64::decode(alphabetOnly);
    if (!bytes) {
        throw OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters");
    }
    // At least one float is required. Division floors, so trailing bytes are ignored: 10 bytes
    // give 2 values and leave 2 bytes unread.
    if (bytes->size() < sizeof(float)) {
        throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");
    }
    static_assert(std::endian::native == std::endian::little, "psi is stored little-endian");
    std::vector<double> psi(bytes->size() / sizeof(float));
    for (std::size_t i = 0; i < psi.size(); ++i) {
        float value = 0;
        // memcpy reads each float without any alignment requirement on the decoded buffer.
        std::memcpy(&value, bytes->data() + i * sizeof(float), sizeof(float));
        psi[i] = value;
    }
    return psi;
}

} // namespace Murmuro

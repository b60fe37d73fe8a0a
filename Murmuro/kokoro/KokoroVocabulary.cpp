/*
 * Loads the Kokoro phoneme-to-id map. getVocabulary returns the cached copy or calls
 * loadVocabulary. loadVocabulary downloads the JSON file into the cache when it is absent, then
 * reads and parses it and installs the result under the lock. Parsing accepts only an object with
 * a "vocab" object whose numeric values fit 32-bit ids. Failures become TTSError, while
 * cancellation passes through unchanged.
 */
#include "Murmuro/kokoro/KokoroVocabulary.h"

#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/shared/AssetDownloader.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelRegistry.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/ReadWholeFile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace Murmuro {

namespace {

const char* const kVocabularyFileName = "vocab_index.json";

// Used only for the log line: 5 and 5.0 count as integral, while 5.5 and non-numbers do not.
bool isIntegralNumber(const nlohmann::json& value)
{
    if (value.is_number_integer()) {
        return true;
    }
    if (!value.is_number_float()) {
        return false;
    }
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number;
}

// The number as an id, truncated toward zero; none when it does not fit in 32
// bits (or is not finite), which would silently become another token's id.
std::optional<std::int32_t> tokenId(const nlohmann::json& value)
{
    // Checked first because an unsigned value above the int64 range would not convert in the
    // signed branch; 2147483648 is rejected here.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            ? std::optional(static_cast<std::int32_t>(number))
            : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()
            ? std::optional(static_cast<std::int32_t>(number))
            : std::nullopt;
    }
    // Reached only for floating values, since the caller skips non-numbers: 3.7 becomes 3 and -2.5
    // becomes -2.
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || number < std::numeric_limits<std::int32_t>::min()
        || number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

} // namespace

KokoroVocabulary& KokoroVocabulary::shared()
{
    // A function-local static, built on the first call. C++ guarantees it is initialized once even
    // when first calls overlap.
    static KokoroVocabulary instance;
    return instance;
}

KokoroVocabulary::Vocabulary KokoroVocabulary::getVocabulary(const Platform::CancellationToken& cancellation)
{
    {
        std::lock_guard lock(mutex_);
        if (isLoaded_) {
            // Returns a copy, so callers never see the map change under them.
            return vocabulary_;
        }
    }
    return loadVocabulary(cancellation);
}

KokoroVocabulary::Vocabulary KokoroVocabulary::loadVocabulary(const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path root = TtsModels::getCacheDirectory();
    const std::filesystem::path file = root / TtsConstants::defaultModelsSubdirectory / "kokoro" / kVocabularyFileName;
    std::error_code existsError;
    // An error from exists counts as missing, so a download is tried and any lasting problem
    // surfaces when the file is read.
    if (!std::filesystem::exists(file, existsError)) {
        logger_.info("Vocabulary file not found in cache, downloading...");
        downloadVocabularyFile(root, cancellation);
    }
    std::string bytes;
    try {
        bytes = Platform::readWholeFile(file);
    } catch (const std::exception& error) {
        logger_.error("Failed to read vocabulary at " + file.string() + ": " + error.what());
        // Read failures become processingFailed, keeping the cause text.
        throw TTSError::processingFailed(std::string("Failed to read Kokoro vocabulary: ") + error.what());
    }
    // Parsing happens outside the lock. A throw here installs nothing and leaves isLoaded_ false.
    Vocabulary parsed = parseVocabulary(bytes);
    std::lock_guard lock(mutex_);
    vocabulary_ = parsed;
    isLoaded_ = true;
    return parsed;
}

void KokoroVocabulary::downloadVocabularyFile(
    const std::filesystem::path& cacheRoot, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path folder = cacheRoot / TtsConstants::defaultModelsSubdirectory / "kokoro";
    // Creates the same folder that loadVocabulary reads from; its filesystem_error is not
    // converted.
    std::filesystem::create_directories(folder);
    const AssetDownloader::Descriptor descriptor {
        .description = kVocabularyFileName,
        .remoteURL = ModelRegistry::resolveModel(TtsConstants::defaultRepository, kVocabularyFileName),
        .destinationURL = folder / kVocabularyFileName,
        .skipIfExists = true,
        .transferMode = AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter),
    };
    try {
        AssetDownloader::ensure(descriptor, DownloadUtils::sharedSession(), logger_, cancellation);
    } catch (const Platform::CancellationError&) {
        // Cancellation is rethrown unchanged so it is not reported as a download failure.
        throw;
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to download vocabulary: ") + error.what());
        throw TTSError::downloadFailed(std::string("Failed to obtain Kokoro vocabulary: ") + error.what());
    }
}

KokoroVocabulary::Vocabulary KokoroVocabulary::parseVocabulary(const std::string& bytes) const
{
    // Parsing with exceptions off yields a discarded value on malformed input, which the check
    // below handles.
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        logger_.error("Unexpected vocabulary JSON structure");
        throw TTSError::processingFailed("Unexpected Kokoro vocabulary format");
    }
    const auto vocab = document.find("vocab");
    if (vocab == document.end() || !vocab->is_object()) {
        logger_.error("Missing 'vocab' key in vocabulary JSON");
        throw TTSError::processingFailed("Missing 'vocab' key in Kokoro vocabulary");
    }
    const bool integerMap = std::all_of(vocab->begin(), vocab->end(), isIntegralNumber);
    Vocabulary vocabulary;
    for (const auto& [symbol, value] : vocab->items()) {
        // Non-numeric values, such as a string, are skipped without error; they only make
        // integerMap false.
        if (!value.is_number()) {
            continue;
        }
        const std::optional<std::int32_t> id = tokenId(value);
        // One out-of-range id aborts the whole load rather than dropping only that symbol.
        if (!id) {
            logger_.error("Vocabulary id of '" + symbol + "' does not fit in 32 bits");
            throw TTSError::processingFailed("Kokoro vocabulary id out of range for '" + symbol + "'");
        }
        vocabulary[symbol] = *id;
    }
    logger_.info("Loaded " + std::to_string(vocabulary.size()) + " vocabulary entries from "
        + (integerMap ? "integer map" : "generic map"));
    return vocabulary;
}

} // namespace Murmuro

/*
 * Maps each repository and model variant to the file names it needs. getRequiredModelNames picks a
 * family's fixed set by repository. For sortformer and kokoro it builds the set from the variant
 * tables, where each Variant's fileName feeds both requiredModels and bundle. Sortformer's
 * configuration lookup walks allCases in order and asks each variant's preset whether it accepts
 * the configuration.
 */
#include "Murmuro/shared/ModelNames.h"

namespace Murmuro {

namespace {

const std::string kCompiledModelSuffix = ".mlmodelc";
const std::string kOfflineDiarizerVariant = "offline";

// Takes `names` by value, so the caller's set is left alone and the union is returned; a name in
// both sets appears once.
std::set<std::string> united(std::set<std::string> names, const std::set<std::string>& more)
{
    names.insert(more.begin(), more.end());
    return names;
}

} // namespace

std::set<std::string> ModelNames::getRequiredModelNames(Repo repo, std::optional<std::string> variant)
{
    // Casting to Repo::Case lets the switch cover the enumeration. Every listed case returns, so
    // the empty set below is reached only for a value outside it.
    switch (static_cast<Repo::Case>(repo)) {
    case Repo::vad:
        return VAD::requiredModels;
    case Repo::parakeet:
    case Repo::parakeetV2:
        return ASR::requiredModels;
    case Repo::parakeetCtc110m:
    case Repo::parakeetCtc06b:
        return CTC::requiredModels;
    case Repo::parakeetEou160:
    case Repo::parakeetEou320:
        return ParakeetEOU::requiredModels;
    case Repo::diarizer:
        // Only the exact text "offline" selects the offline set; an absent variant or any other
        // text, such as "Offline", gives the online diarizer set.
        return variant == kOfflineDiarizerVariant ? OfflineDiarizer::requiredModels : Diarizer::requiredModels;
    case Repo::kokoro:
        // The G2P names are always added. With variant "kokoro_21_5s.mlmodelc" the result is four
        // names: that file plus G2PEncoder.mlmodelc, G2PDecoder.mlmodelc and g2p_vocab.json.
        // Without a variant it is five names: both Kokoro files plus the three G2P names.
        return united(variant ? std::set<std::string> { *variant } : TTS::requiredModels(), G2P::requiredModels);
    case Repo::sortformer:
        // A given variant replaces the whole set with that single name.
        return variant ? std::set<std::string> { *variant } : Sortformer::requiredModels();
    case Repo::pocketTts:
        return PocketTTS::requiredModels;
    case Repo::qwen3Asr:
    case Repo::qwen3AsrInt8:
        // Both precisions share requiredModelsFull rather than requiredModels.
        return Qwen3ASR::requiredModelsFull;
    case Repo::multilingualG2p:
        return MultilingualG2P::requiredModels;
    }
    return {};
}

std::string ModelNames::ASR::vocabulary(Repo)
{
    // The repository argument is ignored.
    return vocabularyFile;
}

const std::array<ModelNames::Sortformer::Variant, 3>& ModelNames::Sortformer::Variant::allCases()
{
    // Built once on first call. Its order decides which variant bundle(configuration) prefers.
    static const std::array<Variant, 3> cases { Variant::default_, Variant::nvidiaLowLatency,
        Variant::nvidiaHighLatency };
    return cases;
}

std::string ModelNames::Sortformer::Variant::name() const
{
    switch (value_) {
    case default_:
        return "SortformerV2";
    case nvidiaLowLatency:
        return "SortformerNvidiaLowV2";
    case nvidiaHighLatency:
        return "SortformerNvidiaHighV2";
    }
    // Reached only for a value outside the three cases.
    return {};
}

std::string ModelNames::Sortformer::Variant::fileName() const
{
    return name() + kCompiledModelSuffix;
}

const SortformerConfig& ModelNames::Sortformer::Variant::defaultConfiguration() const
{
    switch (value_) {
    case nvidiaLowLatency:
        return SortformerConfig::nvidiaLowLatency();
    case nvidiaHighLatency:
        return SortformerConfig::nvidiaHighLatency();
    // default_ shares the final return with any unlisted value, so an unknown case still yields
    // the default preset.
    case default_:
        break;
    }
    return SortformerConfig::defaultConfig();
}

bool ModelNames::Sortformer::Variant::isCompatible(const SortformerConfig& configuration) const
{
    return defaultConfiguration().isCompatible(configuration);
}

std::set<std::string> ModelNames::Sortformer::requiredModels()
{
    std::set<std::string> names;
    // For the three variants this yields SortformerV2.mlmodelc, SortformerNvidiaLowV2.mlmodelc and
    // SortformerNvidiaHighV2.mlmodelc.
    for (const Variant variant : Variant::allCases()) {
        names.insert(variant.fileName());
    }
    return names;
}

std::string ModelNames::Sortformer::bundle(Variant variant)
{
    return variant.fileName();
}

std::optional<std::string> ModelNames::Sortformer::bundle(const SortformerConfig& configuration)
{
    // If the default preset accepts the configuration, SortformerV2.mlmodelc is returned even when
    // a latency preset would also accept it.
    for (const Variant variant : Variant::allCases()) {
        if (variant.isCompatible(configuration)) {
            return variant.fileName();
        }
    }
    return std::nullopt;
}

const std::array<ModelNames::TTS::Variant, 2>& ModelNames::TTS::Variant::allCases()
{
    static const std::array<Variant, 2> cases { Variant::fiveSecond, Variant::fifteenSecond };
    return cases;
}

std::string ModelNames::TTS::Variant::fileName() const
{
    // Any value other than fiveSecond gives the 15-second file, matching maxDurationSeconds below.
    return value_ == fiveSecond ? "kokoro_21_5s.mlmodelc" : "kokoro_21_15s.mlmodelc";
}

int ModelNames::TTS::Variant::maxDurationSeconds() const
{
    return value_ == fiveSecond ? 5 : 15;
}

std::set<std::string> ModelNames::TTS::requiredModels()
{
    std::set<std::string> names;
    for (const Variant variant : Variant::allCases()) {
        names.insert(variant.fileName());
    }
    return names;
}

std::string ModelNames::TTS::bundle(Variant variant)
{
    return variant.fileName();
}

} // namespace Murmuro

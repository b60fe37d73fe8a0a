/*
 * Backs each Repo case with a row of a fixed table holding the hub id, the local folder name and
 * an optional sub-path. The accessors read that row by indexing with the case's enum value. name
 * and remotePath derive their text from the id, by trimming the owner prefix or the trailing
 * sub-path.
 */
#include "Murmuro/shared/Repo.h"

namespace Murmuro {

namespace {

const char* const kOwnerPrefix = "Ondaria/";

struct Entry {
    Repo::Case repo;
    const char* rawValue;
    const char* folderName;
    // Null for repositories whose files sit at the repository root.
    const char* subPath;
};

// Row order must match Repo::Case, because entry() indexes by case value; a reordered row would
// give a case another repository's names.
const std::array<Entry, 14> kEntries { {
    { Repo::vad, "Ondaria/silero-vad-coreml", "silero-vad-coreml", nullptr },
    { Repo::parakeet, "Ondaria/parakeet-tdt-0.6b-v3-coreml", "parakeet-tdt-0.6b-v3-coreml", nullptr },
    { Repo::parakeetV2, "Ondaria/parakeet-tdt-0.6b-v2-coreml", "parakeet-tdt-0.6b-v2-coreml", nullptr },
    { Repo::parakeetCtc110m, "Ondaria/parakeet-ctc-110m-coreml", "parakeet-ctc-110m-coreml", nullptr },
    { Repo::parakeetCtc06b, "Ondaria/parakeet-ctc-0.6b-coreml", "parakeet-ctc-0.6b-coreml", nullptr },
    { Repo::parakeetEou160, "Ondaria/parakeet-realtime-eou-120m-coreml/160ms", "parakeet-eou-streaming/160ms",
        "160ms" },
    { Repo::parakeetEou320, "Ondaria/parakeet-realtime-eou-120m-coreml/320ms", "parakeet-eou-streaming/320ms",
        "320ms" },
    { Repo::diarizer, "Ondaria/speaker-diarization-coreml", "speaker-diarization-coreml", nullptr },
    { Repo::kokoro, "Ondaria/kokoro-82m-coreml", "kokoro", nullptr },
    { Repo::sortformer, "Ondaria/diar-streaming-sortformer-coreml", "sortformer", nullptr },
    { Repo::pocketTts, "Ondaria/pocket-tts-coreml", "pocket-tts", nullptr },
    { Repo::qwen3Asr, "Ondaria/qwen3-asr-0.6b-coreml/f32", "qwen3-asr-0.6b-coreml/f32", "f32" },
    { Repo::qwen3AsrInt8, "Ondaria/qwen3-asr-0.6b-coreml/int8", "qwen3-asr-0.6b-coreml/int8", "int8" },
    { Repo::multilingualG2p, "Ondaria/charsiu-g2p-byt5-coreml", "charsiu-g2p-byt5", nullptr },
} };

const Entry& entry(Repo::Case repo)
{
    return kEntries[static_cast<std::size_t>(repo)];
}

} // namespace

const std::array<Repo, 14>& Repo::allCases()
{
    // Same order as the enumeration and the table.
    static const std::array<Repo, 14> cases { Repo::vad, Repo::parakeet, Repo::parakeetV2, Repo::parakeetCtc110m,
        Repo::parakeetCtc06b, Repo::parakeetEou160, Repo::parakeetEou320, Repo::diarizer, Repo::kokoro,
        Repo::sortformer, Repo::pocketTts, Repo::qwen3Asr, Repo::qwen3AsrInt8, Repo::multilingualG2p };
    return cases;
}

std::string Repo::rawValue() const
{
    return entry(value_).rawValue;
}

std::optional<Repo> Repo::fromRawValue(const std::string& rawValue)
{
    // Linear search over the fourteen rows, comparing whole ids.
    for (const Entry& candidate : kEntries) {
        if (rawValue == candidate.rawValue) {
            return candidate.repo;
        }
    }
    return std::nullopt;
}

std::string Repo::name() const
{
    // Drops as many leading characters as the prefix has without checking them; every id in the
    // table starts with it.
    return rawValue().substr(std::string(kOwnerPrefix).size());
}

std::string Repo::remotePath() const
{
    const std::string raw = rawValue();
    const auto sub = subPath();
    if (!sub) {
        return raw;
    }
    // Removes the sub-path and the slash before it. For example,
    // "Ondaria/qwen3-asr-0.6b-coreml/f32" loses "/f32" and becomes
    // "Ondaria/qwen3-asr-0.6b-coreml".
    return raw.substr(0, raw.size() - sub->size() - 1);
}

std::optional<std::string> Repo::subPath() const
{
    const char* sub = entry(value_).subPath;
    // A null table pointer becomes none.
    return sub ? std::optional<std::string>(sub) : std::nullopt;
}

std::string Repo::folderName() const
{
    return entry(value_).folderName;
}

} // namespace Murmuro

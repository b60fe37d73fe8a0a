#pragma once

#include <array>
#include <optional>
#include <string>

namespace Murmuro {

// The model-hub repositories the engine knows. The raw value is the hub
// repository id; `allCases` keeps the declaration order. A small value class
// around the case enumeration, so a case can be used as `Repo::kokoro` and
// asked `repo.folderName()`.
class Repo {
public:
    enum Case {
        vad,
        parakeet,
        parakeetV2,
        parakeetCtc110m,
        parakeetCtc06b,
        parakeetEou160,
        parakeetEou320,
        diarizer,
        kokoro,
        sortformer,
        pocketTts,
        qwen3Asr,
        qwen3AsrInt8,
        multilingualG2p,
    };

    constexpr Repo(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    static const std::array<Repo, 14>& allCases();

    std::string rawValue() const;
    // Exactly one of the fourteen raw values, case-sensitive; nothing else.
    static std::optional<Repo> fromRawValue(const std::string& rawValue);

    // The raw value without the owner prefix "Ondaria/".
    std::string name() const;
    // The hub repository path used in URLs: the raw value without its sub-path.
    std::string remotePath() const;
    // The folder inside the hub repository holding this entry's files.
    std::optional<std::string> subPath() const;
    // The local cache folder; may contain "/" (a nested folder).
    std::string folderName() const;

private:
    Case value_;
};

} // namespace Murmuro

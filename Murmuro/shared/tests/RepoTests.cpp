/*
 * Checks Repo's value table: for each listed repository the name, remote path, optional sub-path
 * and local folder name. It also checks that fromRawValue exactly inverts rawValue for all 14
 * cases and rejects near misses such as a different letter case, a missing owner or a trailing
 * slash.
 */
#include "Murmuro/shared/Repo.h"

#include <gtest/gtest.h>

using namespace Murmuro;

TEST(Repo, NamesPathsAndFoldersOfSubPathRepositories)
{
    // Repositories that share one remote path differ by sub-path; their name appends it, and
    // folderName can differ from the name.
    const struct {
        Repo repo;
        const char* name;
        const char* remotePath;
        std::optional<std::string> subPath;
        const char* folderName;
    } cases[] = {
        { Repo::parakeet, "parakeet-tdt-0.6b-v3-coreml", "Ondaria/parakeet-tdt-0.6b-v3-coreml", std::nullopt,
            "parakeet-tdt-0.6b-v3-coreml" },
        { Repo::parakeetEou160, "parakeet-realtime-eou-120m-coreml/160ms", "Ondaria/parakeet-realtime-eou-120m-coreml",
            "160ms", "parakeet-eou-streaming/160ms" },
        { Repo::parakeetEou320, "parakeet-realtime-eou-120m-coreml/320ms", "Ondaria/parakeet-realtime-eou-120m-coreml",
            "320ms", "parakeet-eou-streaming/320ms" },
        { Repo::qwen3Asr, "qwen3-asr-0.6b-coreml/f32", "Ondaria/qwen3-asr-0.6b-coreml", "f32",
            "qwen3-asr-0.6b-coreml/f32" },
        { Repo::qwen3AsrInt8, "qwen3-asr-0.6b-coreml/int8", "Ondaria/qwen3-asr-0.6b-coreml", "int8",
            "qwen3-asr-0.6b-coreml/int8" },
        { Repo::kokoro, "kokoro-82m-coreml", "Ondaria/kokoro-82m-coreml", std::nullopt, "kokoro" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.repo.name(), c.name);
        EXPECT_EQ(c.repo.remotePath(), c.remotePath);
        EXPECT_EQ(c.repo.subPath(), c.subPath);
        EXPECT_EQ(c.repo.folderName(), c.folderName);
    }
}

TEST(Repo, RawValuesRoundTripExactlyAndNothingElseParses)
{
    const auto& all = Repo::allCases();
    // The count and the first and last entries pin both the size and the order of allCases.
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all.front(), Repo::vad);
    EXPECT_EQ(all.back(), Repo::multilingualG2p);
    for (const Repo repo : all) {
        EXPECT_EQ(Repo::fromRawValue(repo.rawValue()), repo);
    }
    EXPECT_EQ(Repo::fromRawValue("Ondaria/kokoro-82m-coreml"), Repo::kokoro);
    // Matching is exact: neither a case change, a bare repository name nor a trailing slash
    // parses.
    for (const char* other :
        { "ondaria/kokoro-82m-coreml", "kokoro-82m-coreml", "kokoro", "", "Ondaria/kokoro-82m-coreml/" }) {
        EXPECT_FALSE(Repo::fromRawValue(other).has_value()) << other;
    }
}

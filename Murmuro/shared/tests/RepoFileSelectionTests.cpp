/*
 * Pins down how RepoFileSelection picks remote entries to fetch and where each one is stored. Each
 * test builds a selection from an optional sub-path and a set of required names, then checks
 * prefixes, entersDirectory, selectsFile, storagePath and the static isSafeDirectory against
 * expected results, mostly from tables whose failing row SCOPED_TRACE names. Together the cases
 * fix the rules: a sub-path confines the walk and is stripped from stored paths, while without one
 * the walk reaches only required directories and their parents. Paths with empty, "." or ".."
 * segments, a leading slash or an embedded NUL are refused, and for directories this also holds
 * after percent-decoding.
 */
#include "Murmuro/shared/RepoFileSelection.h"

#include <gtest/gtest.h>

using Murmuro::RepoFileSelection;

namespace {

// Required names as they sit below a sub-path: lower-case model directories plus one plain file,
// vocab.json.
const std::set<std::string> kEouNames { "streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc",
    "vocab.json" };
// Required names used with no sub-path, where the names alone decide how far the walk goes.
const std::set<std::string> kAsrNames { "Encoder.mlmodelc", "Decoder.mlmodelc" };

} // namespace

TEST(RepoFileSelection, PrefixesCarryTheSubPath)
{
    // A prefix is the sub-path, the name and a trailing slash; with no sub-path it is just the
    // name and the slash.
    EXPECT_EQ(RepoFileSelection("160ms", { "decoder.mlmodelc" }).prefixes(),
        std::vector<std::string> { "160ms/decoder.mlmodelc/" });
    EXPECT_EQ(RepoFileSelection(std::nullopt, { "Encoder.mlmodelc" }).prefixes(),
        std::vector<std::string> { "Encoder.mlmodelc/" });
}

TEST(RepoFileSelection, DirectoryAndFileRulesAsATable)
{
    // Kind decides which method a row exercises, so one table covers both directory and file
    // rules.
    enum Kind { directory, file };
    const struct {
        std::optional<std::string> subPath;
        std::set<std::string> names;
        Kind kind;
        const char* path;
        bool taken;
    } cases[] = {
        // With a sub-path: the sub-path and everything below it is walked.
        { "160ms", kEouNames, directory, "160ms", true },
        { "160ms", kEouNames, directory, "160ms/extra", true },
        { "160ms", kEouNames, directory, "160ms/decoder.mlmodelc/weights", true },
        { "160ms", kEouNames, directory, "320ms", false },
        { "160ms", kEouNames, directory, "160msx", false },
        { "160ms", {}, directory, "160ms/anything", true },
        { "160ms", {}, directory, "other", false },
        // With a sub-path: .json and .model anywhere below it, .bin too,
        // the rest only inside a required directory.
        { "160ms", kEouNames, file, "160ms/config.json", true },
        { "160ms", kEouNames, file, "160ms/deep/tokenizer.model", true },
        { "160ms", kEouNames, file, "160ms/extra/weight.bin", true },
        { "160ms", kEouNames, file, "160ms/decoder.mlmodelc/model.pt", true },
        { "160ms", kEouNames, file, "160ms/extra/model.pt", false },
        { "160ms", kEouNames, file, "160ms/readme.txt", false },
        { "160ms", kEouNames, file, "320ms/config.json", false },
        { "160ms", kEouNames, file, "config.json", false },
        { "160ms", {}, file, "160ms/readme.txt", true },
        { "160ms", {}, file, "outside.bin", false },
        // Without a sub-path: required directories and their parents are
        // walked, .json and .txt taken wherever the walk reaches.
        { std::nullopt, kAsrNames, directory, "Encoder.mlmodelc", true },
        { std::nullopt, kAsrNames, directory, "Encoder.mlmodelc/weights", true },
        { std::nullopt, kAsrNames, directory, "Other.mlmodelc", false },
        { std::nullopt, kAsrNames, directory, "Encoder", false },
        { std::nullopt, { "nested/Model.mlmodelc" }, directory, "nested", true },
        { std::nullopt, {}, directory, "anything/at/all", true },
        { std::nullopt, kAsrNames, file, "Encoder.mlmodelc/weights/weight.bin", true },
        { std::nullopt, kAsrNames, file, "vocab.txt", true },
        { std::nullopt, kAsrNames, file, "config.json", true },
        { std::nullopt, kAsrNames, file, "tokenizer.model", false },
        { std::nullopt, kAsrNames, file, "weights.bin", false },
        { std::nullopt, kAsrNames, file, "Encoder.mlmodelcX/model.pt", false },
        { std::nullopt, kAsrNames, file, "Config.JSON", false },
        { std::nullopt, {}, file, "tokenizer.model", true },
    };
    // Each row gets a fresh selection, so no row depends on state left by another.
    for (const auto& c : cases) {
        // The trace reads, for example, "160ms/extra under 160ms" or "vocab.txt under (root)".
        SCOPED_TRACE(std::string(c.path) + " under " + c.subPath.value_or("(root)"));
        const RepoFileSelection selection(c.subPath, c.names);
        // Directory rows go through entersDirectory and file rows through selectsFile; both return
        // a plain bool compared with the row's expectation.
        EXPECT_EQ(c.kind == directory ? selection.entersDirectory(c.path) : selection.selectsFile(c.path), c.taken);
    }
}

TEST(RepoFileSelection, StoragePathDropsTheSubPathAndRefusesPathsThatCouldLeaveTheFolder)
{
    const RepoFileSelection eou("160ms", kEouNames);
    // The stored path loses the leading "160ms/", so files land directly in the repository's local
    // folder.
    EXPECT_EQ(eou.storagePath("160ms/config.json"), "config.json");
    EXPECT_EQ(eou.storagePath("160ms/extra/weight.bin"), "extra/weight.bin");
    const RepoFileSelection asr(std::nullopt, kAsrNames);
    EXPECT_EQ(asr.storagePath("Encoder.mlmodelc/model.pt"), "Encoder.mlmodelc/model.pt");
    // A segment that only contains dots, such as "..hidden", is kept: refusal is by whole segment,
    // not by substring.
    EXPECT_EQ(asr.storagePath("..hidden/x..json"), "..hidden/x..json");

    // Each rejected path is tried bare on the root selection and again after "160ms/", so a valid
    // sub-path prefix cannot hide a bad remainder.
    for (const std::string& unsafe :
        std::vector<std::string> { "", "/etc/passwd", "../escape.json", "a/../../escape.json", "a/..", "a//b.json",
            "a/b/", "./config.json", "a/./b.json", std::string("a\0b.json", 8) }) {
        SCOPED_TRACE(unsafe);
        EXPECT_FALSE(asr.storagePath(unsafe));
        EXPECT_FALSE(eou.storagePath("160ms/" + unsafe));
    }
    // The sub-path followed by a bare slash leaves an empty remainder, which has no usable stored
    // path.
    EXPECT_FALSE(eou.storagePath("160ms/"));
}

TEST(RepoFileSelection, ADirectoryIsSafeToRequestOnlyWhenNoSegmentIsEmptyOrADotEvenOnceDecoded)
{
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        { "Encoder.mlmodelc", true },
        { "160ms/decoder.mlmodelc/weights", true },
        { "..hidden/x..y", true },
        { "a%20b", true },
        { "100%", true },
        { "%zz", true },
        { "", false },
        { "/etc", false },
        { "..", false },
        { "a/../b", false },
        { "a/.", false },
        { "a//b", false },
        { "a/", false },
        { "%2e%2e", false },
        { "a/%2E", false },
        { "a/.%2e/b", false },
        { "a%2f..%2fb", false },
        { "a%2F%2Fb", false },
        { "%2fetc", false },
        { "a%00b", false },
        { std::string("a\0b", 3), false },
    };
    // "%zz" and "100%" are accepted because they decode to nothing forbidden, while "%2e%2e" and
    // "a%2f..%2fb" decode to ".." and "a/../b" and are refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RepoFileSelection::isSafeDirectory(c.path), c.safe);
    }
}

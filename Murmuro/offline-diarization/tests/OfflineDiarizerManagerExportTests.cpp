/*
 * Checks how the manager writes embeddings to JSON and how it removes the cached diarizer
 * repository. Each export test starts from a file holding "old", so a failing export can be shown
 * to leave it untouched and to log nothing, while a successful one is compared character for
 * character against a compact array with one object per embedding and its cluster. The purge test
 * sets up a repository holding a symlink that points out of it, next to a sibling folder, to show
 * how far removal reaches.
 */
#include "Murmuro/offline-diarization/tests/OfflineDiarizerManagerTestAccess.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace OfflineDiarizerManagerExportTests {

using Access = Murmuro::OfflineDiarizerManagerTestAccess;
using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineDiarizerManager;
using Murmuro::TimedEmbedding;
using Murmuro::testing::SystemLogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Fills TimedEmbedding in member order: chunk, speaker, start and end frame 0, an empty member,
// then start time 2.0 and end time 2.0169, which the export writes as 2 and 2.0169.
TimedEmbedding embedding(std::int64_t chunk, std::int64_t speaker, std::vector<float> values, std::vector<double> rho)
{
    return { chunk, speaker, 0, 0, {}, 2.0, 2.0169, std::move(values), std::move(rho) };
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// An export file that already holds "old".
class OfflineDiarizerManagerExport : public ::testing::Test {
protected:
    // Written before each test so that reading back "old" proves a failed export did not replace
    // the file.
    OfflineDiarizerManagerExport() { writeFile(path, "old"); }

    ScratchDirectory scratch;
    const std::string path = scratch / "embeddings.json";
    // Collects the "OfflineDiarizer" log messages emitted while the fixture lives, so each test
    // sees only its own.
    SystemLogRecorder log { "OfflineDiarizer" };
    const OfflineDiarizerManager manager { OfflineDiarizerConfig::defaultConfig() };
};

TEST_F(OfflineDiarizerManagerExport, WritesOneCompactObjectPerEmbeddingInKeyOrderAndLogsTheCount)
{
    // Clusters {3, 0} pair with the two embeddings by position and land as each object's last key.
    Access::exportEmbeddings(
        manager, { embedding(1, 2, { 0.1f, -2 }, { 0.5, 1.0 / 3 }), embedding(4, 0, {}, {}) }, { 3, 0 }, path);

    // Floats in their own shortest form, doubles in theirs.
    EXPECT_EQ(Platform::readWholeFile(path),
        R"([{"chunkIndex":1,"speakerIndex":2,"startFrame":0,"endFrame":0,"startTime":2,"endTime":2.0169,)"
        R"("embedding256":[0.1,-2],"rho128":[0.5,0.3333333333333333],"cluster":3},)"
        R"({"chunkIndex":4,"speakerIndex":0,"startFrame":0,"endFrame":0,"startTime":2,"endTime":2.0169,)"
        R"("embedding256":[],"rho128":[],"cluster":0}])");
    EXPECT_THAT(log.messages(), ElementsAre("Exported 2 embeddings to " + path));
}

TEST_F(OfflineDiarizerManagerExport, FailsBeforeWritingForNumbersJsonCannotHoldOrAMissingFolder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The NaN float, the infinite double in rho and a cluster list shorter than the embeddings
    // each throw before the file is written, which the "old" check below confirms.
    EXPECT_THROW(Access::exportEmbeddings(manager, { embedding(0, 0, { 1, nan }, {}) }, { 0 }, path),
        Platform::json::EncodingError);
    EXPECT_THROW(Access::exportEmbeddings(
                     manager, { embedding(0, 0, {}, { std::numeric_limits<double>::infinity() }) }, { 0 }, path),
        Platform::json::EncodingError);
    EXPECT_THROW(Access::exportEmbeddings(manager, { embedding(0, 0, {}, {}) }, {}, path), std::invalid_argument);
    EXPECT_EQ(Platform::readWholeFile(path), "old");

    const fs::path missing = scratch / "missing";
    // The export does not create missing parent folders; the write fails with a filesystem error
    // and leaves no folder behind.
    EXPECT_THROW(Access::exportEmbeddings(manager, { embedding(0, 0, {}, {}) }, { 0 }, (missing / "e.json").string()),
        fs::filesystem_error);
    EXPECT_FALSE(fs::exists(missing));
    // Nothing is logged for any of the failed exports.
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(OfflineDiarizerManagerModels, PurgeRemovesOnlyTheDiarizerFolderAndNeverFollowsItsLinks)
{
    ScratchDirectory scratch;
    const fs::path repo = scratch / "speaker-diarization-coreml";
    fs::create_directories(repo / "Segmentation.mlmodelc");
    writeFile(repo / "Segmentation.mlmodelc" / "model.pt", "weights");
    fs::create_directories(scratch / "bundled");
    writeFile(scratch / "bundled" / "model.pt", "bundled weights");
    // Embedding.mlmodelc is a link to a folder outside the repository; the purge must remove the
    // link without deleting what it points to.
    fs::create_directory_symlink(scratch / "bundled", repo / "Embedding.mlmodelc");
    fs::create_directories(scratch / "parakeet");

    Access::purgeDiarizerRepo(scratch.path());

    EXPECT_FALSE(fs::exists(repo));
    EXPECT_EQ(Platform::readWholeFile(scratch / "bundled" / "model.pt"), "bundled weights");
    // Only speaker-diarization-coreml goes; the sibling parakeet folder stays.
    EXPECT_TRUE(fs::exists(scratch / "parakeet"));
    // Purging when the repository is already gone does not throw.
    EXPECT_NO_THROW(Access::purgeDiarizerRepo(scratch.path()));
}

} // namespace OfflineDiarizerManagerExportTests

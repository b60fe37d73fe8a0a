#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/testing/CtcTestModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/RescoringTestAudio.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Murmuro/vocabulary/CustomVocabularyContext.h"

#include <gtest/gtest.h>

using namespace Murmuro;
using Murmuro::testing::CtcTestModels;
using Murmuro::testing::RescoringTestAudio;
using Murmuro::testing::TransducerTestModels;

namespace {

constexpr std::int64_t kSamples = 96000;

// "▁kuber" ends just before the CTC stretch of 2 to 4 s and "netis" starts
// right after it, so the CTC evidence lies inside the word.
const std::vector<TransducerTestModels::PlantedToken> kTranscript { { 3, 1 }, { 10, 2 }, { 24, 3 }, { 50, 4 },
    { 60, 5 } };

std::map<int, std::string> transcriptVocabulary()
{
    return { { 1, "\u2581I" }, { 2, "\u2581use" }, { 3, "\u2581kuber" }, { 4, "netis" }, { 5, "\u2581daily" } };
}

std::vector<CtcTestModels::PlantedToken> spelledFromFrame18(const std::vector<int>& ids)
{
    std::vector<CtcTestModels::PlantedToken> tokens;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        tokens.push_back({ 18 + static_cast<std::int64_t>(i), ids[i] });
    }
    return tokens;
}

// The recogniser with its own boosting services, a vocabulary loaded with the
// generated CTC pair from the model cache, and generated transducer models
// that read the transcript's words.
class VocabularyRescoringEndToEndTest : public Murmuro::testing::ModelHubTest {
protected:
    VocabularyRescoringEndToEndTest()
        : ModelHubTest("rescoring-e2e")
    {
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
        CtcTestModels::write(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m));
        Murmuro::testing::writeFile(sandbox_ / "terms.txt", "Kubernetes\n");
        loaded
            = CustomVocabularyContext::loadWithCtcTokens((sandbox_ / "terms.txt").string(), CtcModelVariant::ctc110m);
        manager.initialize(
            TransducerTestModels::torchScript(sandbox_ / "transducer", AsrModelVersion::v3, transcriptVocabulary()));
        manager.configureVocabularyBoosting(loaded.vocab, loaded.models);
    }
    ~VocabularyRescoringEndToEndTest() override { EXPECT_TRUE(hub_.requestedPaths().empty()); }

    ASRResult transcribeWithCtcSpelling(const std::vector<int>& ctcIds)
    {
        return manager.transcribe(
            RescoringTestAudio::make(kSamples, kTranscript, spelledFromFrame18(ctcIds)), AudioSource::system);
    }

    CustomVocabularyContext::WithCtcModels loaded;
    AsrManager manager;
};

} // namespace

TEST_F(VocabularyRescoringEndToEndTest, CtcEvidenceForATermCorrectsTheTranscript)
{
    ASSERT_EQ(loaded.vocab.terms.size(), 1u);
    const auto result = transcribeWithCtcSpelling(*loaded.vocab.terms[0].ctcTokenIds);
    EXPECT_EQ(result.text, "I use Kubernetes daily");
    EXPECT_EQ(result.ctcDetectedTerms, (std::vector<std::string> { "Kubernetes" }));
    EXPECT_EQ(result.ctcAppliedTerms, (std::vector<std::string> { "Kubernetes" }));
}

TEST_F(VocabularyRescoringEndToEndTest, CtcEvidenceForTheTranscriptsOwnWordsKeepsThem)
{
    // Two of the term's tokens have no frame of their own here, which outweighs
    // the bonus.
    const auto result = transcribeWithCtcSpelling(CtcTestModels::idsOf("kubernetis"));
    EXPECT_EQ(result.text, "I use kubernetis daily");
    EXPECT_EQ(result.ctcDetectedTerms, std::nullopt);
    EXPECT_EQ(result.ctcAppliedTerms, std::nullopt);
}

/*
 * Exercises PLDATransform: it sends 256-value embeddings to a PldaRho model and returns 128-value
 * rho rows. Each transform call runs one single-embedding warm-up and then batches of at most 32.
 * RecordingRho logs every batch size and by default computes rho[j] = 2·e[j] − e[128 + j], which
 * expectedRho repeats on the host so every row can be checked. The other tests cover length
 * checks, warm-up failures, malformed rho outputs, cancellation, the cosine score, and a script
 * model loaded from disk.
 */
#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/PLDATransform.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace {

using Murmuro::OfflineDiarizationError;
using Murmuro::PLDATransform;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::SystemLogRecorder;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Kind = Murmuro::OfflineDiarizationErrorKind;

// Embedding i: value i everywhere, plus the position in the second half, so
// a row out of order or a misplaced half shows in the rho.
std::vector<std::vector<float>> embeddings(int count)
{
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(count), std::vector<float>(256));
    for (int i = 0; i < count; ++i) {
        for (int d = 0; d < 256; ++d) {
            // For example, row 2 at d = 130 holds 2 + 2/256.
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(d)]
                = static_cast<float>(i) + (d >= 128 ? static_cast<float>(d - 128) / 256.0f : 0.0f);
        }
    }
    return rows;
}

// What both test models compute: rho[j] = 2·e[j] − e[128 + j].
std::vector<double> expectedRho(const std::vector<float>& embedding)
{
    std::vector<double> rho(128);
    for (std::size_t j = 0; j < 128; ++j) {
        // For embedding i this works out to i − j/256, since both halves carry i.
        rho[j] = 2.0 * static_cast<double>(embedding[j]) - static_cast<double>(embedding[128 + j]);
    }
    return rho;
}

// A scripted PldaRho that records the batch size of every prediction.
class RecordingRho {
public:
    using Output = std::function<FeatureMap(std::int64_t batch, const MultiArray& input)>;

    explicit RecordingRho(Output output = computeRho)
        : model_(std::make_shared<ScriptedModel>([this, output](const FeatureProvider& input) {
            // The input arrives as [batch, 256] under "embeddings", and dimension 0 is the batch
            // size.
            const MultiArray array = input.featureValue("embeddings")->multiArrayValue();
            const std::int64_t batch = array.shape().at(0);
            {
                // The size is recorded under mutex_, before output runs, so a prediction that
                // throws still appears in batches().
                std::lock_guard lock(mutex_);
                batches_.push_back(batch);
            }
            return output(batch, array);
        }))
    {
    }

    static FeatureMap computeRho(std::int64_t batch, const MultiArray& input)
    {
        // The output is a float32 [batch, 128] array named "rho", the type and width the transform
        // accepts.
        MultiArray rho({ batch, 128 }, DataType::float32);
        for (std::int64_t b = 0; b < batch; ++b) {
            for (std::int64_t j = 0; j < 128; ++j) {
                rho.setValue({ b, j }, 2.0 * input.value({ b, j }) - input.value({ b, 128 + j }));
            }
        }
        return { { "rho", FeatureValue::withMultiArray(rho) } };
    }

    std::shared_ptr<ScriptedModel> model() const { return model_; }
    std::vector<std::int64_t> batches() const
    {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::int64_t> batches_;
    std::shared_ptr<ScriptedModel> model_;
};

template <typename Call> OfflineDiarizationError offlineError(Call call)
{
    // Returns the caught error so a test can check its kind and text. If call returns normally,
    // the logic_error makes the test fail, and other exceptions pass through.
    try {
        call();
    } catch (const OfflineDiarizationError& error) {
        return error;
    }
    throw std::logic_error("no OfflineDiarizationError");
}

TEST(PLDATransform, BatchesOfAtMost32FollowOneWarmUpPerCall)
{
    struct Case {
        int count;
        std::vector<std::int64_t> batches;
    };
    // The first batch is always the warm-up of 1. The rest split the embeddings into blocks of 32
    // and a remainder: 65 gives 32, 32, 1.
    const Case cases[] = {
        { 32, { 1, 32 } },
        { 33, { 1, 32, 1 } },
        { 65, { 1, 32, 32, 1 } },
    };
    for (const auto& c : cases) {
        RecordingRho rho;
        const PLDATransform transform(rho.model(), {});
        const auto input = embeddings(c.count);
        const auto rows = transform.transform(input);
        EXPECT_EQ(rho.batches(), c.batches) << c.count;
        ASSERT_EQ(rows.size(), input.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i], expectedRho(input[i])) << c.count << " row " << i;
        }
    }

    RecordingRho twice;
    const PLDATransform transform(twice.model(), {});
    transform.transform(embeddings(2));
    transform.transform(embeddings(1).front());
    // Each call warms up again: 1 then 2 for the list, and 1 then 1 for the single-embedding
    // overload.
    EXPECT_THAT(twice.batches(), ElementsAre(1, 2, 1, 1));
}

TEST(PLDATransform, NothingRunsForAnEmptyListOrAnEmbeddingOfTheWrongLength)
{
    RecordingRho rho;
    const PLDATransform transform(rho.model(), {});
    EXPECT_TRUE(transform.transform(std::vector<std::vector<float>> {}).empty());

    auto input = embeddings(8);
    // A single 255-value row rejects the whole list before the warm-up. The list error says
    // "embeddings", the single one "embedding".
    input[4].pop_back();
    auto error = offlineError([&] { transform.transform(input); });
    EXPECT_EQ(error.kind(), Kind::invalidConfiguration);
    EXPECT_EQ(error.errorDescription(), "Invalid configuration: Expected 256-dim embeddings, got 255");

    error = offlineError([&] { transform.transform(input[4]); });
    EXPECT_EQ(error.errorDescription(), "Invalid configuration: Expected 256-dim embedding, got 255");
    // Neither the empty list nor the two rejected calls reached the model.
    EXPECT_EQ(rho.model()->predictionCount(), 0);
}

TEST(PLDATransform, AFailingWarmUpIsLoggedAndTheBatchesStillRun)
{
    SystemLogRecorder log("OfflinePLDA");
    bool first = true;
    // Only the first prediction, the warm-up, throws.
    RecordingRho rho([&first](std::int64_t batch, const MultiArray& input) {
        if (std::exchange(first, false)) {
            throw std::runtime_error("warm-up refused");
        }
        return RecordingRho::computeRho(batch, input);
    });
    const PLDATransform transform(rho.model(), {});
    const auto input = embeddings(3);
    const auto rows = transform.transform(input);
    EXPECT_EQ(rows.at(2), expectedRho(input[2]));
    // The warm-up still counts as a prediction of size 1, and the batch of 3 then runs as usual.
    EXPECT_THAT(rho.batches(), ElementsAre(1, 3));
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line {
            Murmuro::AppLogger::SystemLogType::debug, "PLDA warmup skipped due to error: warm-up refused" }));
}

TEST(PLDATransform, ARhoThatIsMissingShortOrNotFloat32FailsWithoutBeingRead)
{
    // A missing rho, one of 127 columns, and a float16 one: all three give the same
    // processingFailed message.
    const std::function<FeatureMap(std::int64_t)> outputs[] = {
        [](std::int64_t) { return FeatureMap {}; },
        [](std::int64_t batch) {
            return FeatureMap { { "rho",
                FeatureValue::withMultiArray(MultiArray({ batch, 127 }, DataType::float32)) } };
        },
        [](std::int64_t batch) {
            return FeatureMap { { "rho",
                FeatureValue::withMultiArray(MultiArray({ batch, 128 }, DataType::float16)) } };
        },
    };
    for (const auto& output : outputs) {
        RecordingRho rho([&output](std::int64_t batch, const MultiArray&) { return output(batch); });
        const PLDATransform transform(rho.model(), {});
        const auto error = offlineError([&] { transform.transform(embeddings(2)); });
        EXPECT_EQ(error.kind(), Kind::processingFailed);
        EXPECT_EQ(error.errorDescription(), "Processing failed: PldaRho model did not produce rho output");
    }
}

TEST(PLDATransform, CancellationIsSeenBeforeTheFirstBatch)
{
    RecordingRho rho;
    const PLDATransform transform(rho.model(), {});
    Platform::CancellationSource source;
    source.cancel();
    // Cancelling in advance does not stop the warm-up, but it does stop the first batch of 32.
    EXPECT_THROW(transform.transform(embeddings(40), source.token()), Platform::CancellationError);
    EXPECT_THAT(rho.batches(), ElementsAre(1));
}

TEST(PLDATransform, ScoreIsTheCosineOfTwo128ValueVectors)
{
    std::vector<double> a(128), unit(128, 0.0), zero(128, 0.0);
    double squaredNorm = 0;
    for (std::size_t i = 0; i < 128; ++i) {
        a[i] = std::sin(static_cast<double>(i) + 1.0);
        squaredNorm += a[i] * a[i];
    }
    unit[0] = 1.0;
    EXPECT_NEAR(PLDATransform::score(a, a), 1.0, 1e-12);
    EXPECT_NEAR(PLDATransform::score(a, unit), a[0] / std::sqrt(squaredNorm), 1e-12);
    // A zero vector scores 0, and so does any pair whose length is not 128, even two identical
    // vectors of 127.
    EXPECT_EQ(PLDATransform::score(a, zero), 0.0);
    EXPECT_EQ(PLDATransform::score(std::vector<double>(127, 1.0), std::vector<double>(127, 1.0)), 0.0);
    EXPECT_EQ(PLDATransform::score(a, std::vector<double>(129, 1.0)), 0.0);
}

TEST(PLDATransform, PhiParametersArePsiAsGiven)
{
    // phiParameters does not use the model, so a null one is enough here.
    const PLDATransform transform(nullptr, { 0.5, 2.0, 3.0 });
    EXPECT_THAT(transform.phiParameters(), ElementsAre(0.5, 2.0, 3.0));
}

TEST(PLDATransform, RunsATorchScriptPldaRhoModel)
{
    ScratchDirectory scratch;
    // A script model written into a scratch folder, whose forward computes the same rho as
    // computeRho.
    const auto folder = scratch / "PldaRho.mlmodelc";
    Platform::ml::ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    e = inputs["embeddings"]
    return {"rho": e[:, 0:128] * 2.0 - e[:, 128:256]}
)");
    const PLDATransform transform(Platform::ml::Model::load(folder), {});
    const auto input = embeddings(33);
    // 33 embeddings run as a warm-up, a batch of 32 and a batch of 1, so the first and last rows
    // come from different batches.
    const auto rows = transform.transform(input);
    ASSERT_EQ(rows.size(), 33u);
    EXPECT_THAT(rows.front(), ElementsAreArray(expectedRho(input.front())));
    EXPECT_THAT(rows.back(), ElementsAreArray(expectedRho(input.back())));
}

} // namespace

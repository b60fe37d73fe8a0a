/*
 * Tests for OfflineDiarizerModels::load: which compute units each model gets, the order of compile
 * progress reports, how a model absent from a fetch is reported, where the PLDA psi parameters are
 * read from, and what each decoding failure says. Most cases pass a FakeFetch as the last argument
 * in place of real model loading. The only disk input those cases have is the plda-parameters.json
 * file they write into a ScratchDirectory. The first test instead writes a full generated set with
 * OfflineDiarizerTestModels and uses load's default fetch with a progress recorder.
 */
#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/OfflineDiarizerModels.h"
#include "Murmuro/testing/DownloadProgressRecorder.h"
#include "Murmuro/testing/OfflineDiarizationErrorThrown.h"
#include "Murmuro/testing/OfflineDiarizerTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace offline_models_tests {

using Murmuro::DownloadUtils;
using Murmuro::OfflineDiarizationError;
using Murmuro::OfflineDiarizerModels;
using Murmuro::testing::offlineDiarizationErrorThrownBy;
using Murmuro::testing::OfflineDiarizerTestModels;
using Murmuro::testing::ScriptedModel;
using Platform::ml::ComputeUnits;
using ::testing::ElementsAre;
using Kind = Murmuro::OfflineDiarizationErrorKind;

// Prediction returns an empty feature map for any input; these tests only check that a model is
// present and never look at its output.
std::shared_ptr<ScriptedModel> idleModel()
{
    return std::make_shared<ScriptedModel>([](const auto&) { return Platform::ml::FeatureMap {}; });
}

// A fetch that answers from memory with every requested model except those
// named in `missing`, and notes each request.
struct FakeFetch {
    // File names the fetch leaves out of its result, so load finds them absent.
    std::vector<std::string> missing;
    // One entry per fetch call, in call order: the requested names and the compute units passed
    // with them.
    std::vector<std::pair<std::vector<std::string>, ComputeUnits>> requests;

    OfflineDiarizerModels::ModelFetch fetch()
    {
        // The lambda captures this, so the FakeFetch must outlive every load that uses the
        // returned function.
        return [this](const std::vector<std::string>& names, const std::filesystem::path&, ComputeUnits units,
                   const DownloadUtils::ProgressHandler&, const Platform::CancellationToken&) {
            requests.emplace_back(names, units);
            DownloadUtils::LoadedModels models;
            for (const auto& name : names) {
                // A missing name is left out of the map entirely; it is not mapped to a null
                // model.
                if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
                    models[name] = idleModel();
                }
            }
            return models;
        };
    }
};

TEST(OfflineDiarizerModels, LoadsAGeneratedSetFromACompleteCacheWithFixedComputeUnits)
{
    ScratchDirectory root;
    OfflineDiarizerTestModels::write(root / "speaker-diarization-coreml");
    Murmuro::testing::DownloadProgressRecorder progress;
    const Platform::ml::ModelConfiguration cpuOnly { ComputeUnits::cpuOnly, false };

    const auto models = OfflineDiarizerModels::load(root.path(), cpuOnly, progress.handler());

    // The requested cpuOnly setting does not carry over. The three-model group comes back with all
    // units and FBank with cpuOnly, the same split the second test sees with a default
    // configuration.
    EXPECT_EQ(models.segmentationModel->configuration().computeUnits, ComputeUnits::all);
    EXPECT_EQ(models.embeddingModel->configuration().computeUnits, ComputeUnits::all);
    EXPECT_EQ(models.pldaRhoModel->configuration().computeUnits, ComputeUnits::all);
    EXPECT_EQ(models.fbankModel->configuration().computeUnits, ComputeUnits::cpuOnly);
    // The generated set's psi is 128 values of 1.0, widened to double.
    EXPECT_EQ(models.pldaPsi, std::vector<double>(128, 1.0));
    EXPECT_GE(models.compilationDuration, 0.0);
    // Both fetches report to the one handler, the three-model group first.
    std::vector<std::string> compiled;
    for (const auto& report : progress.reports()) {
        // Only compiling reports that name a model are counted; a compiling report with an empty
        // name is skipped.
        if (report.phase.kind == DownloadUtils::DownloadPhase::Kind::compiling && !report.phase.modelName.empty()) {
            compiled.push_back(report.phase.modelName);
        }
    }
    EXPECT_THAT(
        compiled, ElementsAre("Segmentation.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc", "FBank.mlmodelc"));
}

TEST(OfflineDiarizerModels, AModelTheFetchDidNotGiveIsNamedByItsShortName)
{
    const struct {
        std::vector<std::string> missing;
        std::string named;
    } cases[] = {
        { { "FBank.mlmodelc" }, "FBank" },
        { { "PldaRho.mlmodelc" }, "PldaRho" },
        { { "Embedding.mlmodelc", "PldaRho.mlmodelc" }, "Embedding" },
        { { "Segmentation.mlmodelc", "FBank.mlmodelc" }, "Segmentation" },
    };
    ScratchDirectory root;
    // No parameters file exists while these cases run, so a missing model is reported before psi
    // is looked for.
    for (const auto& c : cases) {
        FakeFetch fake { c.missing, {} };
        const auto error = offlineDiarizationErrorThrownBy(
            [&] { OfflineDiarizerModels::load(root.path(), {}, {}, {}, fake.fetch()); });
        // When two models are missing, the one named comes first in the order Segmentation,
        // Embedding, PldaRho, FBank. So Embedding wins over PldaRho, and Segmentation wins over
        // FBank.
        EXPECT_EQ(error.kind(), Kind::modelNotLoaded) << c.named;
        EXPECT_EQ(error.errorDescription(), "Model not loaded: " + c.named);
    }

    FakeFetch complete;
    // The complete load also needs psi, so a parameters file is written only now, after the
    // failure cases.
    OfflineDiarizerTestModels::writePldaParameters(root / "plda-parameters.json", "AACAPw==");
    OfflineDiarizerModels::load(root.path(), {}, {}, {}, complete.fetch());
    // There are exactly two fetches: the three-model group with all units, then FBank alone with
    // cpuOnly.
    ASSERT_EQ(complete.requests.size(), 2u);
    EXPECT_THAT(
        complete.requests[0].first, ElementsAre("Segmentation.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc"));
    EXPECT_EQ(complete.requests[0].second, ComputeUnits::all);
    EXPECT_THAT(complete.requests[1].first, ElementsAre("FBank.mlmodelc"));
    EXPECT_EQ(complete.requests[1].second, ComputeUnits::cpuOnly);
}

// Each case lays out a models root; psi is read from it with every model present.
TEST(OfflineDiarizerModels, PsiIsReadFromTheFirstParametersFileFound)
{
    using Files = std::vector<std::pair<std::string, std::string>>;
    const auto quarter = OfflineDiarizerTestModels::base64Floats({ 0.25f, -2.0f });
    const auto half = OfflineDiarizerTestModels::base64Floats({ 0.5f });
    // The inserted "\\r\\n" is backslash text inside the JSON string, which the parser turns into
    // CR and LF characters. Decoding must skip these and the space.
    const std::string wrapped = quarter.substr(0, 4) + "\\r\\n" + quarter.substr(4, 3) + " \\n" + quarter.substr(7);
    const struct {
        const char* name;
        Files files; // base64 text per parameters file, by path under the root
        std::vector<double> psi;
    } cases[] = {
        { "top level wins",
            { { "plda-parameters.json", quarter }, { "speaker-diarization-coreml/plda-parameters.json", half } },
            { 0.25, -2.0 } },
        { "repository folder", { { "speaker-diarization-coreml/plda-parameters.json", half } }, { 0.5 } },
        { "offline folder last", { { "speaker-diarization-offline/plda-parameters.json", quarter } }, { 0.25, -2.0 } },
        { "line breaks and spaces skipped", { { "plda-parameters.json", wrapped } }, { 0.25, -2.0 } },
        // 5, 6 and 7 bytes: the trailing bytes are ignored.
        { "5 bytes", { { "plda-parameters.json", "AACAPwE=" } }, { 1.0 } },
        { "6 bytes", { { "plda-parameters.json", "AACAPwEC" } }, { 1.0 } },
        { "7 bytes", { { "plda-parameters.json", "AACAPwECAw==" } }, { 1.0 } },
    };
    // Each case gets a fresh root, so a file from one case can never win a later one.
    for (const auto& c : cases) {
        ScratchDirectory root;
        for (const auto& [path, text] : c.files) {
            OfflineDiarizerTestModels::writePldaParameters(root / path, text);
        }
        FakeFetch fake;
        EXPECT_EQ(OfflineDiarizerModels::load(root.path(), {}, {}, {}, fake.fetch()).pldaPsi, c.psi) << c.name;
    }
}

TEST(OfflineDiarizerModels, PsiFailuresSayWhatIsWrong)
{
    // Three decoded bytes hold no whole 4-byte float, so they give the same "empty" message as
    // empty text. A non-string value, a missing psi key, a non-object document and malformed
    // Base64 all share the decode message.
    const struct {
        const char* name;
        std::string document; // the file's whole text; empty for no file at all
        std::string message;
    } cases[] = {
        { "three bytes", R"({"tensors": {"psi": {"data_base64": "AQID"}}})", "PLDA psi tensor is empty" },
        { "empty text", R"({"tensors": {"psi": {"data_base64": ""}}})", "PLDA psi tensor is empty" },
        { "a number", R"({"tensors": {"psi": {"data_base64": 12}}})", "Failed to decode PLDA psi parameters" },
        { "no psi", R"({"tensors": {"phi": {"data_base64": "AACAPw=="}}})", "Failed to decode PLDA psi parameters" },
        { "not an object", R"([1, 2])", "Failed to decode PLDA psi parameters" },
        { "not Base64", R"({"tensors": {"psi": {"data_base64": "AACAP"}}})", "Failed to decode PLDA psi parameters" },
    };
    for (const auto& c : cases) {
        ScratchDirectory root;
        // The file is written at the top level, which wins the search, so every case reaches
        // decoding.
        std::ofstream(root / "plda-parameters.json") << c.document;
        FakeFetch fake;
        const auto error = offlineDiarizationErrorThrownBy(
            [&] { OfflineDiarizerModels::load(root.path(), {}, {}, {}, fake.fetch()); });
        EXPECT_EQ(error.kind(), Kind::processingFailed) << c.name;
        EXPECT_EQ(error.detail(), c.message) << c.name;
    }

    ScratchDirectory empty;
    FakeFetch fake;
    // With no file in any searched place, the message names the root that was searched.
    EXPECT_EQ(offlineDiarizationErrorThrownBy([&] {
        OfflineDiarizerModels::load(empty.path(), {}, {}, {}, fake.fetch());
    }).detail(),
        "PLDA parameters file not found in " + empty.path().string());

    std::ofstream(empty / "plda-parameters.json") << "{not json";
    // Text that is not JSON is not turned into an OfflineDiarizationError; the parser's own
    // parse_error reaches the caller.
    EXPECT_THROW(OfflineDiarizerModels::load(empty.path(), {}, {}, {}, fake.fetch()), nlohmann::json::parse_error);
}

} // namespace offline_models_tests

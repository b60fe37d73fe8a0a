#include "Platform/ml/ModelAdmission.h"

#include "Platform/CallWithStack.h"
#include "Platform/Environment.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/MappedModule.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/testing/ArchiveCode.h"
#include "Platform/ml/testing/CraftedModelWriter.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/SmallestThreadStack.h"
#include "Platform/testing/BuildFolderPath.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using Platform::CallWithStack;
using Platform::PlatformError;
using namespace Platform::ml;

namespace {

namespace fs = std::filesystem;

const char* const kAddsWeights = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] + self.w}
)";

MultiArray filled(const std::vector<std::int64_t>& shape, DataType type, double value)
{
    MultiArray array(shape, type);
    for (std::int64_t i = 0; i < array.count(); ++i) {
        array.setValue(i, value);
    }
    return array;
}

// The output `name` of a prediction on "x" = [1, 1, 1, 1].
std::vector<double> predicted(const Model& model, const std::string& name)
{
    const auto outputs = model.prediction(
        DictionaryFeatureProvider({ { "x", FeatureValue::withMultiArray(filled({ 4 }, DataType::float32, 1)) } }));
    const MultiArray y = outputs->featureValue(name)->multiArrayValue();
    std::vector<double> values;
    for (std::int64_t i = 0; i < y.count(); ++i) {
        values.push_back(y.value(i));
    }
    return values;
}

// A prediction on zeros of every input the model declares.
std::shared_ptr<FeatureProvider> predictedOnZeros(const Model& model)
{
    FeatureMap inputs;
    for (const auto& [name, feature] : model.modelDescription().inputDescriptionsByName) {
        inputs.emplace(name, FeatureValue::withMultiArray(filled(feature.shape, feature.dataType, 0)));
    }
    return model.prediction(DictionaryFeatureProvider(std::move(inputs)));
}

class ModelAdmissionTest : public ::testing::Test {
protected:
    // A model adding its weights `w` (4 values) to "x", by `source`.
    fs::path writeWeighted(const std::string& name, float weight, const std::string& source = kAddsWeights)
    {
        const fs::path folder = scratch_ / (name + ".mlmodelc");
        ScriptModelWriter::write(folder, source, { { "w", { { 4 }, { weight, weight, weight, weight } } } });
        return folder;
    }

    // The file the process's admission last tried, if any.
    static fs::path lastTried()
    {
        const auto trial = ModelAdmission::shared().lastTrial();
        return trial ? trial->file : fs::path();
    }

    ScratchDirectory scratch_;
    // Admitted archives go in a store of the test's own, empty at first.
    Platform::Environment::ScopedOverride cache_ { "XDG_CACHE_HOME", (scratch_ / "cache").string() };
    const fs::path trialProgram_ = buildFolderPath("Platform/corvale-model-trial");
};

} // namespace

// A check of an archive's code as a whole took each of these for hostile; each
// is a model scripted from an ordinary module tree, which stock libtorch loads.
TEST_F(ModelAdmissionTest, SoundArchivesOfManyClassesOrDeepContainersLoadAndPredictFromASmallStack)
{
    const fs::path script = sourceFolder() / "Platform/ml/testing/tools/write-sound-archives.py";
    if (std::system("/usr/bin/python3 -c 'import torch' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Debian's python3-torch is missing: scripts/install-deps model-writer";
    }
    const fs::path log = scratch_ / "writer.log";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + scratch_.path().string() + "' >'"
                  + log.string() + "' 2>&1")
                              .c_str()),
        0)
        << std::ifstream(log).rdbuf();
    struct Case {
        const char* folder;
        std::function<void(const Model&)> check;
    };
    const auto kokoroSpeaks = [](const Model& model) {
        const auto outputs = predictedOnZeros(model);
        EXPECT_NE(outputs->featureValue("audio"), std::nullopt);
        EXPECT_NE(outputs->featureValue("audio_length_samples"), std::nullopt);
    };
    const Case cases[] = {
        { "many-classes.mlmodelc",
            [](const Model& model) { EXPECT_EQ(predicted(model, "y"), std::vector<double>(4, 1 + 159 * 160 / 2)); } },
        { "nested-sequential.mlmodelc",
            [](const Model& model) { EXPECT_EQ(predicted(model, "y"), std::vector<double>(4, 2)); } },
        { "kokoro.mlmodelc", kokoroSpeaks },
        { "kokoro-int8.mlmodelc", kokoroSpeaks },
    };
    for (const Case& c : cases) {
        const fs::path folder = scratch_ / c.folder;
        CallWithStack::run(kSmallestThreadStack, [&] {
            try {
                c.check(*Model::load(folder));
            } catch (const PlatformError& error) {
                ADD_FAILURE() << c.folder << ": " << error.what();
            }
        });
        EXPECT_EQ(lastTried(), folder / "model.pt") << c.folder << " was not tried";
    }
}

// An archive is known by what libtorch parses of it: the same code with other
// weights is the same archive, and one admitted once, here or by an earlier
// run, loads without a trial.
TEST_F(ModelAdmissionTest, AnArchiveIsTriedOnceByWhatItParsesNotByItsFileOrWeights)
{
    const fs::path first = writeWeighted("First", 1);
    EXPECT_EQ(predicted(*Model::load(first), "y"), std::vector<double>(4, 2));
    EXPECT_EQ(lastTried(), first / "model.pt");

    const fs::path otherWeights = writeWeighted("OtherWeights", 5);
    EXPECT_EQ(predicted(*Model::load(otherWeights), "y"), std::vector<double>(4, 6));
    EXPECT_EQ(lastTried(), first / "model.pt") << "the same code was tried again";

    const fs::path otherCode = writeWeighted("OtherCode", 1, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] - self.w}
)");
    EXPECT_EQ(predicted(*Model::load(otherCode), "y"), std::vector<double>(4, 0));
    EXPECT_EQ(lastTried(), otherCode / "model.pt");

    // Another run finds both in the store.
    ModelAdmission later(trialProgram_);
    for (const fs::path& folder : { first, otherCode }) {
        const MappedModule archive(folder / "model.pt");
        later.admit(folder / "model.pt", archive.digest(), ModelAdmission::limitsFor(archive.fileBytes(), 0));
    }
    EXPECT_FALSE(later.lastTrial().has_value());
}

// Where no store can be written, what a process admitted stays admitted for it.
TEST_F(ModelAdmissionTest, WithoutAStoreAnArchiveIsTriedOncePerProcess)
{
    const fs::path blocking = scratch_ / "not-a-folder";
    std::ofstream(blocking) << "a file where the cache folder would be";
    const Platform::Environment::ScopedOverride cache("XDG_CACHE_HOME", blocking.string());
    ModelAdmission admission(trialProgram_);
    const fs::path folder = writeWeighted("Unstored", 1);
    const MappedModule archive(folder / "model.pt");
    const auto limits = ModelAdmission::limitsFor(archive.fileBytes(), 0);

    admission.admit(folder / "model.pt", archive.digest(), limits);
    ASSERT_TRUE(admission.lastTrial().has_value());
    const double tried = admission.lastTrial()->verdict.wallSeconds;
    admission.admit(folder / "model.pt", archive.digest(), limits);

    EXPECT_EQ(admission.lastTrial()->verdict.wallSeconds, tried) << "tried again";
}

// The trial reads the file itself: when it parsed other bytes than the
// loader hashed (the file changed between the two), nothing is admitted.
TEST_F(ModelAdmissionTest, ATrialThatParsedOtherBytesAdmitsNothing)
{
    ModelAdmission admission(trialProgram_);
    const fs::path file = writeWeighted("Changed", 1) / "model.pt";
    const MappedModule archive(file);
    const auto limits = ModelAdmission::limitsFor(archive.fileBytes(), 0);

    try {
        admission.admit(file, std::string(64, '0'), limits);
        ADD_FAILURE() << "admitted";
    } catch (const PlatformError& error) {
        EXPECT_NE(
            std::string(error.what()).find(file.string() + ": the file changed while it was tried"), std::string::npos)
            << error.what();
    }
    const double refusedAt = admission.lastTrial()->verdict.wallSeconds;
    admission.admit(file, archive.digest(), limits);
    EXPECT_NE(admission.lastTrial()->verdict.wallSeconds, refusedAt) << "not tried again";
}

// A trial that never ends is stopped by its limits: by its processor time,
// or on a machine too busy to give it that, by the clock. The loader's own
// limits for an archive without large weights stop it within a minute; the
// test gives it two seconds.
TEST_F(ModelAdmissionTest, ATrialThatNeverEndsIsStopped)
{
    const ModelTrialLimits loaders = ModelAdmission::limitsFor(1 << 20, 0);
    EXPECT_LE(loaders.processorTime, std::chrono::seconds(20));
    EXPECT_LE(loaders.wallTime, std::chrono::seconds(60));

    const fs::path folder = scratch_ / "Endless.mlmodelc";
    CraftedModelWriter::write(folder, CraftedModelWriter::Place::setStateArgument);
    std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
    const std::string signature = "state: Tensor) -> NoneType:\n";
    ASSERT_NE(code.find(signature), std::string::npos) << code;
    code.insert(code.find(signature) + signature.size(), "    while True:\n      state.add_(1.)\n");
    CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
    const fs::path file = folder / "model.pt";
    const MappedModule archive(file);
    ModelAdmission admission(trialProgram_);
    const ModelTrialLimits limits { std::chrono::seconds(2), std::chrono::seconds(6), loaders.memoryBytes };

    CallWithStack::run(kSmallestThreadStack, [&] {
        try {
            admission.admit(file, archive.digest(), limits);
            ADD_FAILURE() << "admitted";
        } catch (const PlatformError& error) {
            EXPECT_NE(std::string(error.what()).find(file.string() + ": its trial load did not end within"),
                std::string::npos)
                << error.what();
        }
    });
    EXPECT_LE(admission.lastTrial()->verdict.processorSeconds, 3.0);
}

TEST_F(ModelAdmissionTest, WithoutItsTrialProgramNoNewArchiveIsAdmitted)
{
    ModelAdmission admission(scratch_ / "no-such-program");
    const fs::path file = writeWeighted("Untried", 1) / "model.pt";
    const MappedModule archive(file);

    try {
        admission.admit(file, archive.digest(), ModelAdmission::limitsFor(archive.fileBytes(), 0));
        ADD_FAILURE() << "admitted";
    } catch (const PlatformError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.domain(), "MLModel");
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find("cannot start the model trial program"), std::string::npos) << message;
    }
}

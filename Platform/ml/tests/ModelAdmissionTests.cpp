#include "Platform/ml/ModelAdmission.h"

#include "Platform/CallWithStack.h"
#include "Platform/Environment.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/MappedModule.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/testing/ArchiveCode.h"
#include "Platform/ml/testing/CraftedModelWriter.h"
#include "Platform/ml/testing/LoadCost.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/SmallestThreadStack.h"
#include "Platform/testing/BuildFolderPath.h"
#include "Platform/testing/FileContent.h"
#include "Platform/testing/Sanitized.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

    // The crafted model whose submodule's __setstate__ runs `statements`
    // (each line indented by four spaces) before it takes its state;
    // loaded, it adds [1, 2, 3, 4] to "x" if they leave the state as it was.
    fs::path writeSettingState(const std::string& name, const std::string& statements)
    {
        const fs::path folder = scratch_ / (name + ".mlmodelc");
        CraftedModelWriter::write(folder, CraftedModelWriter::Place::setStateArgument);
        std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
        const std::string signature = "state: Tensor) -> NoneType:\n";
        code.insert(code.find(signature) + signature.size(), statements);
        CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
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
    // A test run writes them once, for this test and the operator check;
    // run alone, the test writes its own.
    fs::path archives;
    if (const auto written = Platform::Environment::value("CORVALE_SOUND_ARCHIVES")) {
        archives = *written;
    } else {
        archives = scratch_.path();
        const fs::path script = sourceFolder() / "Platform/ml/testing/tools/write-sound-archives.py";
        const fs::path log = scratch_ / "writer.log";
        const int status = std::system(
            ("/usr/bin/python3 '" + script.string() + "' '" + archives.string() + "' >'" + log.string() + "' 2>&1")
                .c_str());
        // 77: skipped, without python3-torch.
        ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 77))
            << std::ifstream(log).rdbuf();
    }
    if (!fs::exists(archives / "many-classes.mlmodelc")) {
        GTEST_SKIP() << "no sound archives in " << archives << ": Debian's python3-torch is missing "
                     << "(scripts/install-deps model-writer)";
    }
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
        { "sequential-nested-127-deep.mlmodelc",
            [](const Model& model) { EXPECT_EQ(predicted(model, "y"), std::vector<double>(4, 2)); } },
        { "sequential-nested-200-deep.mlmodelc",
            [](const Model& model) { EXPECT_EQ(predicted(model, "y"), std::vector<double>(4, 2)); } },
        { "kokoro.mlmodelc", kokoroSpeaks },
        { "kokoro-int8.mlmodelc", kokoroSpeaks },
    };
    for (const Case& c : cases) {
        const fs::path folder = archives / c.folder;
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
// or by the clock, whichever comes first (a trial that waits takes no
// processor time; one on a machine too busy to give it that takes little).
// The loader's own limits for an archive without large weights stop it
// within a minute; the test gives it seconds.
TEST_F(ModelAdmissionTest, ATrialThatNeverEndsIsStoppedByWhicheverLimitComesFirst)
{
    const ModelTrialLimits loaders = ModelAdmission::limitsFor(1 << 20, 0);
    EXPECT_LE(loaders.processorTime, std::chrono::seconds(20 * ModelAdmission::slowdown));
    EXPECT_LE(loaders.wallTime, std::chrono::seconds(60 * ModelAdmission::slowdown));

    const fs::path folder = writeSettingState("Endless", "    while True:\n      state.add_(1.)\n");
    const fs::path file = folder / "model.pt";
    const MappedModule archive(file);
    struct Case {
        const char* name;
        ModelTrialLimits limits;
        // What the refusal says besides the file's name.
        std::string says;
    };
    const Case cases[] = {
        { "processor time first", { std::chrono::seconds(2), std::chrono::seconds(60), loaders.memoryBytes },
            "its trial load did not end within" },
        { "the clock first", { std::chrono::seconds(600), std::chrono::seconds(3), loaders.memoryBytes },
            "its trial load did not end within 3 s\n" },
    };
    for (const Case& c : cases) {
        ModelAdmission admission(trialProgram_);
        CallWithStack::run(kSmallestThreadStack, [&] {
            try {
                admission.admit(file, archive.digest(), c.limits);
                ADD_FAILURE() << c.name << ": admitted";
            } catch (const PlatformError& error) {
                EXPECT_NE((std::string(error.what()) + "\n").find(file.string() + ": " + c.says), std::string::npos)
                    << c.name << ": " << error.what();
            }
        });
        const ModelTrialVerdict verdict = admission.lastTrial()->verdict;
        EXPECT_LE(verdict.processorSeconds,
            static_cast<double>(std::min(c.limits.processorTime, c.limits.wallTime).count()) + 1)
            << c.name;
        EXPECT_FALSE(admission.admitted(archive.digest())) << c.name;
    }
}

// A trial's memory counts every mapping, the archive's among them: the
// limit holds what the largest models' trials were measured to take, with
// room to spare (the converted Parakeet encoders: int8, a file of 612 MB
// whose weights are repacked, refused at 1,400 MB and admitted at 1,500;
// fp32, a file of 2,437 MB, admitted at 2,500 MB).
TEST_F(ModelAdmissionTest, TheMemoryLimitHoldsWhatTheLargestModelsTrialsTake)
{
    constexpr std::uint64_t megabyte = 1 << 20;
    struct Case {
        const char* name;
        std::uint64_t fileBytes;
        std::uint64_t tensorBytes;
        std::uint64_t measuredNeed;
    };
    const Case cases[] = {
        { "int8 encoder", 612338493, 611408000, 1500 * megabyte },
        { "fp32 encoder", 2436830873, 2435930000, 2500 * megabyte },
    };
    for (const Case& c : cases) {
        EXPECT_GE(ModelAdmission::limitsFor(c.fileBytes, c.tensorBytes).memoryBytes, c.measuredNeed * 3 / 2) << c.name;
    }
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
        EXPECT_EQ(error.code(), ModelLoadFailure::trialUnavailableCode) << "taken for the file's fault";
    }
}

namespace {

// The model of CraftedModelWriter::Place::attribute with a constant in its
// class's body, which libtorch's parser reads past: loaded untried, it can
// end the program.
fs::path writeCrashing(const fs::path& folder)
{
    CraftedModelWriter::write(folder, CraftedModelWriter::Place::attribute);
    std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
    code.insert(code.find("  __parameters__"), "  x = 1\n");
    CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
    return folder;
}

} // namespace

// Archives crafted to act outside their values, tried as any new archive
// is; a suite of its own, which runs as a CTest entry of its own.
using ModelCodeTest = ModelAdmissionTest;

// A model file is code, and its code may only compute on its values: code
// that would write the user's files or the loader's store, fill memory
// shared beyond the process, flood an answer or an output, or set the
// process's state is refused before it runs, in the trial as in the program;
// code whose draws decide whether it ends loads as its trial found; and
// nothing of an archive is read unbounded before its trial. Each load is
// from a 2 MB thread, and takes less than a minute and a gigabyte across
// every process it starts.
TEST_F(ModelCodeTest, AModelsCodeMayOnlyComputeOnItsValues)
{
    const fs::path notes = scratch_ / "notes.txt";
    std::ofstream(notes) << "the user's notes";
    const fs::path store = scratch_ / "cache" / "corvale" / "admitted-models";
    const fs::path crashing = writeCrashing(scratch_ / "Crashing.mlmodelc");
    const std::string crashingDigest = MappedModule(crashing / "model.pt").digest();
    const std::string sharedName = "corvale-test-" + std::to_string(getpid());
    const std::vector<double> untouched { 2, 3, 4, 5 };
    struct Case {
        const char* name;
        std::function<fs::path()> write;
        // What the refusal says besides the file's name; empty when it loads
        // and adds [1, 2, 3, 4] to "x".
        std::string says;
    };
    const auto settingState = [&](const char* name, std::string statements) {
        return [=, this] { return writeSettingState(name, statements); };
    };
    const std::string onlyComputes = "which a model may not: a model's code may only compute on its values";
    const Case cases[] = {
        { "a __setstate__ saving over a file of the user's",
            settingState("Saving", "    torch.save(state, \"" + notes.string() + "\")\n"),
            "its code runs aten::save (in __torch__.Holder.__setstate__), " + onlyComputes },
        { "a __setstate__ writing the digest of a crashing archive into the store",
            settingState("Admitting", "    torch.save(\"\\n" + crashingDigest + "\\n\", \"" + store.string() + "\")\n"),
            "its code runs aten::save (in __torch__.Holder.__setstate__)" },
        { "a __setstate__ filling a shared mapping",
            settingState("Sharing",
                "    state = state + torch.from_file(\"/dev/shm/" + sharedName
                    + "\", True, 300000000).fill_(1.)[0:4] * 0.\n"),
            "its code runs aten::from_file (in __torch__.Holder.__setstate__)" },
        { "a __setstate__ flooding its trial's answer",
            settingState("Answering", "    while True:\n      torch.save(state, \"/proc/self/fd/3\")\n"),
            "its code runs aten::save (in __torch__.Holder.__setstate__)" },
        { "a __setstate__ printing without end", settingState("Printing", "    while True:\n      print(state)\n"),
            "its code runs prim::Print (in __torch__.Holder.__setstate__)" },
        { "a __setstate__ seeding the process's generator", settingState("Seeding", "    torch.manual_seed(1)\n"),
            "its code runs aten::manual_seed (in __torch__.Holder.__setstate__)" },
        // Other threads draw from the same generator: a draw at load may
        // differ from its trial's.
        { "a __setstate__ that ends only when its draw says so",
            settingState("Spinning", "    if float(torch.rand(1)) < 0.5:\n      while True:\n        state.add_(1.)\n"),
            "its code draws random numbers as it loads (aten::rand in __torch__.Holder.__setstate__" },
        { "a __setstate__ calling a method that draws",
            [this] {
                const fs::path folder = writeSettingState("CallingADraw", "    state = state + self.draw()\n");
                std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
                code.insert(code.find("  def __setstate__"),
                    "  def draw(self: __torch__.Holder) -> Tensor:\n    return torch.randn([4])\n");
                CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
                return folder;
            },
            "its code draws random numbers as it loads (aten::randn in __torch__.Holder.draw, run by "
            "__torch__.Holder.__setstate__)" },
        // Its attributes would be read at the other class's indices.
        { "a __setstate__ taking its object for another class's",
            [this] {
                const fs::path folder = writeSettingState(
                    "Casting", "    other = unchecked_cast(__torch__.Other, self)\n    state = state + other.h\n");
                std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
                code.insert(code.find("class Holder"),
                    "class Other(Module):\n  __parameters__ = []\n  __buffers__ = []\n  training : bool\n"
                    "  g : Tensor\n  h : Tensor\n");
                CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
                return folder;
            },
            "its code takes a __torch__.Holder for a __torch__.Other unchecked" },
        { "a __setstate__ making text of its object",
            settingState("Addressing", "    if \"{}\".format(self) == \"\":\n      state = state + 1.\n"),
            "its code makes text of an object's address" },
        // libtorch's reader would inflate it before anything else.
        { "a deflated format version of 256 MB",
            [this] {
                const fs::path folder = writeWeighted("DeflatedVersion", 1);
                CraftedModelWriter::addRecord(folder, ".data/version",
                    "3" + std::string(std::size_t { 256 } << 20, '\n'), CraftedModelWriter::Storage::deflated);
                return folder;
            },
            "its entry model/.data/version is not a format version TorchScript writes" },
        { "an entry of 512 MB that libtorch never reads",
            [this] {
                const fs::path folder = writeSettingState("Padded", "");
                CraftedModelWriter::addRecord(folder, "padding.pkl", std::string(std::size_t { 512 } << 20, 'p'));
                return folder;
            },
            "" },
    };
    for (const Case& c : cases) {
        const fs::path folder = c.write();
        const LoadCost cost = LoadCost::of(folder, [&] {
            try {
                const auto model = Model::load(folder);
                EXPECT_TRUE(c.says.empty()) << c.name << ": loaded";
                EXPECT_EQ(predicted(*model, "y"), untouched) << c.name;
            } catch (const PlatformError& error) {
                const std::string message = error.what();
                EXPECT_FALSE(c.says.empty()) << c.name << ": " << message;
                EXPECT_EQ(error.code(), ModelLoadFailure::refusedCode) << c.name;
                EXPECT_NE(message.find((folder / "model.pt").string() + ": " + c.says), std::string::npos)
                    << c.name << ": " << message;
            }
        });
        if (cost.trial) {
            EXPECT_LE(cost.trial->limits.wallTime, std::chrono::seconds(60 * ModelAdmission::slowdown)) << c.name;
        }
        if (!kSanitized) {
            EXPECT_LT(cost.memoryBytes(), std::int64_t { 1 } << 30) << c.name;
        }
        EXPECT_EQ(fileContent(notes), "the user's notes") << c.name;
        EXPECT_FALSE(fs::exists("/dev/shm/" + sharedName)) << c.name;
        fs::remove_all(folder);
    }
    // The store holds no line another model's code wrote: the crashing
    // archive is tried, and refused, rather than loaded untried.
    EXPECT_EQ(fileContent(store).find(crashingDigest), std::string::npos);
    try {
        Model::load(crashing);
        ADD_FAILURE() << "the crashing archive loaded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(lastTried(), crashing / "model.pt") << error.what();
    }
}

// What a model's trial admits is written to the store by the admission
// alone, in a folder of the user's alone; a store that is not a regular file
// is never read or written, so a FIFO there holds no load up.
TEST_F(ModelAdmissionTest, TheStoreIsAPrivateRegularFileOrNothing)
{
    const fs::path folder = writeWeighted("Stored", 1);
    EXPECT_EQ(predicted(*Model::load(folder), "y"), std::vector<double>(4, 2));
    const fs::path storeFolder = scratch_ / "cache" / "corvale";
    EXPECT_EQ(fs::status(storeFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(fileContent(storeFolder / "admitted-models").find(MappedModule(folder / "model.pt").digest() + "\n"),
        std::string::npos);

    const fs::path fifoCache = scratch_ / "fifo-cache";
    fs::create_directories(fifoCache / "corvale");
    ASSERT_EQ(mkfifo((fifoCache / "corvale" / "admitted-models").c_str(), 0600), 0);
    const Platform::Environment::ScopedOverride cache("XDG_CACHE_HOME", fifoCache.string());
    ModelAdmission admission(trialProgram_);
    const fs::path other = writeWeighted("BesideAFifo", 1, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] * self.w}
)");
    const MappedModule archive(other / "model.pt");
    admission.admit(other / "model.pt", archive.digest(), ModelAdmission::limitsFor(archive.fileBytes(), 0));
    EXPECT_TRUE(admission.admitted(archive.digest()));
    EXPECT_TRUE(fs::is_fifo(fifoCache / "corvale" / "admitted-models"));
}

// A trial that refuses an archive admits nothing: the next load of it is
// tried again, and refused again.
TEST_F(ModelAdmissionTest, AnArchiveItsTrialRefusedIsNotAdmitted)
{
    ModelAdmission admission(trialProgram_);
    const fs::path file = writeSettingState("Refused", "    torch.manual_seed(1)\n") / "model.pt";
    const MappedModule archive(file);
    const auto limits = ModelAdmission::limitsFor(archive.fileBytes(), 0);
    std::vector<double> triedAt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(admission.admit(file, archive.digest(), limits), PlatformError);
        ASSERT_TRUE(admission.lastTrial().has_value());
        triedAt.push_back(admission.lastTrial()->verdict.wallSeconds);
        EXPECT_FALSE(admission.admitted(archive.digest()));
    }
    EXPECT_NE(triedAt[0], triedAt[1]) << "not tried again";
    EXPECT_FALSE(ModelAdmission(trialProgram_).admitted(archive.digest()));
}

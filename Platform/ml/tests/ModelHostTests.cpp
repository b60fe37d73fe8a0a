#include "Platform/ml/HostedModel.h"

#include "Platform/CallWithStack.h"
#include "Platform/Environment.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelHostConnection.h"
#include "Platform/ml/ModelHostStart.h"
#include "Platform/ml/ModelServerConnection.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/testing/ArchiveCode.h"
#include "Platform/ml/testing/CraftedModelWriter.h"
#include "Platform/ml/testing/LoadCost.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/BuildFolderPath.h"
#include "Platform/testing/FileContent.h"
#include "Platform/testing/HangGuard.h"
#include "Platform/testing/Sanitized.h"
#include "Platform/testing/ScratchDirectory.h"
#include "Platform/testing/SmallestThreadStack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Platform::CallWithStack;
using Platform::CancellationError;
using Platform::CancellationSource;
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
std::vector<double> predicted(
    const Model& model, const std::string& name, const Platform::CancellationToken& token = {})
{
    const auto outputs = model.prediction(
        DictionaryFeatureProvider({ { "x", FeatureValue::withMultiArray(filled({ 4 }, DataType::float32, 1)) } }), {},
        token);
    const MultiArray y = outputs->featureValue(name)->multiArrayValue();
    std::vector<double> values;
    for (std::int64_t i = 0; i < y.count(); ++i) {
        values.push_back(y.value(i));
    }
    return values;
}

// The processor time `process` has taken so far, in clock ticks; none once
// it cannot be read.
std::optional<long> processorTicks(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    // From the state, the third field, to the user time, the fourteenth.
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return fields ? std::optional(user + system) : std::nullopt;
}

// Waits until the model's process `process`, idle once loaded, computes: its
// processor time grows by more than what its load's last steps could take
// after it answered. Whether it did before the wait for a hang gave up.
bool awaitComputing(pid_t process)
{
    constexpr long kTicks = 5;
    const auto idle = processorTicks(process);
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (idle && std::chrono::steady_clock::now() < deadline) {
        const auto now = processorTicks(process);
        if (!now || *now - *idle >= kTicks) {
            return now.has_value();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Gives every thread of `process` the lowest priority. A model left looping
// through the wait after its prediction was cancelled takes a core for that
// long; at the lowest priority it takes only what the other tests of a run
// leave idle.
void leaveTheCoresToOthers(pid_t process)
{
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(std::stol(task.path().filename())), 19);
    }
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

// What a line of /proc/<process>/<file> starting with `label` says after
// it; empty when there is none.
std::string procLine(pid_t process, const std::string& file, const std::string& label)
{
    std::ifstream lines("/proc/" + std::to_string(process) + "/" + file);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(label)) {
            std::istringstream words(line.substr(label.size()));
            std::string first;
            std::string second;
            words >> first >> second;
            return first + (second.empty() ? "" : " " + second);
        }
    }
    return "";
}

// Whether `process` (a pidfd) ends within the wait for a hang.
bool endsInTime(int process)
{
    pollfd watched { process, POLLIN, 0 };
    return poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())) == 1;
}

class ModelHostTest : public ::testing::Test {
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

    // The crafted model whose forward runs `body` (indented by four spaces),
    // with `classes` (of "__torch__") after the model's class.
    fs::path writeRunning(const std::string& name, const std::string& body, const std::string& classes = "")
    {
        const fs::path folder = scratch_ / (name + ".mlmodelc");
        CraftedModelWriter::writeRunning(folder, body);
        const std::string record = "code/__torch__.py";
        CraftedModelWriter::replaceRecord(
            folder, record, ArchiveCode::filesOf(folder / "model.pt").at(record) + classes);
        return folder;
    }

    ScratchDirectory scratch_;
    const fs::path serverProgram_ = buildFolderPath("Platform/corvale-model-server");
};

} // namespace

// A check of an archive's code as a whole took each of these for hostile; each
// is a model scripted from an ordinary module tree, which stock libtorch loads.
TEST_F(ModelHostTest, SoundArchivesOfManyClassesOrDeepContainersLoadAndPredictFromASmallStack)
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
    }
}

// Each load starts a process of its own, and a model's process is the
// model's alone: dropping the model ends it, and a model loaded again runs in
// a new one.
TEST_F(ModelHostTest, EachModelRunsInAProcessOfItsOwnThatEndsWithIt)
{
    const fs::path folder = writeWeighted("Own", 1);
    auto first = std::dynamic_pointer_cast<HostedModel>(Model::load(folder));
    auto second = std::dynamic_pointer_cast<HostedModel>(Model::load(folder));
    ASSERT_TRUE(first && second);
    const pid_t process = first->process();
    EXPECT_NE(process, second->process());
    EXPECT_NE(process, getpid());

    const int ended = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    ASSERT_GE(ended, 0);
    auto function = first->function("forward");
    first.reset();
    pollfd watched { ended, POLLIN, 0 };
    EXPECT_EQ(poll(&watched, 1, 0), 0) << "a function of the model still uses it";
    EXPECT_EQ(predicted(*function, "y"), std::vector<double>(4, 2));
    function.reset();
    EXPECT_EQ(poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())), 1)
        << "its process outlived the model";
    close(ended);
    EXPECT_EQ(predicted(*second, "y"), std::vector<double>(4, 2));
}

// A model's process takes no more of the machine than its share: the kernel
// ends it first when memory runs out, and its tasks are bounded for its
// thread count, as a user the bound binds (never root). Only its load is
// held to a processor time, which the process could not lift itself.
TEST_F(ModelHostTest, AModelsProcessIsHeldToItsShare)
{
    const auto model = std::dynamic_pointer_cast<HostedModel>(Model::load(writeWeighted("Share", 1)));
    ASSERT_TRUE(model);
    const pid_t process = model->process();
    const std::string bound = std::to_string(ModelHostStart::mostTasks(ModelRuntime::threadCount()));
    struct Case {
        const char* name;
        std::string file;
        std::string label;
        std::string expected;
    };
    const Case cases[] = {
        { "ended first when memory runs out", "oom_score_adj", "", "1000" },
        { "its tasks bounded", "limits", "Max processes", bound + " " + bound },
        // Its load's, lifted by the program once loaded.
        { "its processor time unlimited", "limits", "Max cpu time", "unlimited unlimited" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(procLine(process, c.file, c.label), c.expected) << c.name;
    }
    const std::string users = procLine(process, "status", "Uid:");
    EXPECT_FALSE(users.empty() || users.starts_with("0 ") || users.ends_with(" 0")) << "its user and root's: " << users;
    EXPECT_EQ(predicted(*model, "y"), std::vector<double>(4, 2));
}

// The thread budget counts the processor time of this program's models as
// its own (see ThreadBudget), a process that ended too: dropped, it would
// take the program's own computing for another program's load.
TEST_F(ModelHostTest, AModelsProcessorTimeStaysCountedOnceItsProcessEnded)
{
    const fs::path folder = writeWeighted("Timed", 1);
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<HostedModel>&, ModelServerConnection&)> end;
    };
    const Case cases[] = {
        { "its model dropped", [](std::shared_ptr<HostedModel>& model, ModelServerConnection&) { model.reset(); } },
        { "killed and reaped",
            [](std::shared_ptr<HostedModel>& model, ModelServerConnection& server) {
                const pid_t process = model->process();
                kill(process, SIGKILL);
                const int ended = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
                EXPECT_TRUE(ended < 0 || endsInTime(ended));
                close(ended);
                EXPECT_TRUE(server.endOf(process).has_value()) << "reaped by its server";
            } },
    };
    for (const Case& c : cases) {
        ModelServerConnection server(serverProgram_);
        auto model = HostedModel::load(server, folder, {});
        predicted(*model, "y");
        const double computed = server.processorSeconds();
        ASSERT_GT(computed, 0) << c.name;
        c.end(model, server);
        EXPECT_GE(server.processorSeconds(), computed) << c.name;
    }
}

// The model server lives as long as the program that started it: a program
// killed outright (SIGKILL, as the system does when memory runs out) leaves
// neither it nor its models' processes behind.
TEST_F(ModelHostTest, TheModelServerAndItsModelsEndWithAProgramKilledOutright)
{
    const fs::path file = writeWeighted("Orphaned", 1) / "model.pt";
    int pids[2];
    ASSERT_EQ(pipe2(pids, O_CLOEXEC), 0);
    const pid_t program = fork();
    if (program == 0) {
        ModelServerConnection server(serverProgram_);
        const auto started = server.start({ file, ModelHostLimits::forModel(1 << 20), 1 });
        const pid_t both[] = { server.serverProcess(), started.pid };
        [[maybe_unused]] const auto written = write(pids[1], both, sizeof(both));
        // Until it is killed.
        for (;;) {
            pause();
        }
    }
    close(pids[1]);
    pid_t both[2] = { -1, -1 };
    ASSERT_EQ(read(pids[0], both, sizeof(both)), static_cast<ssize_t>(sizeof(both)));
    close(pids[0]);
    const int server = static_cast<int>(syscall(SYS_pidfd_open, both[0], 0));
    const int model = static_cast<int>(syscall(SYS_pidfd_open, both[1], 0));
    ASSERT_GE(server, 0);
    ASSERT_GE(model, 0);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    EXPECT_TRUE(endsInTime(server)) << "the model server outlived its program";
    EXPECT_TRUE(endsInTime(model)) << "a model's process outlived its program";
    // Ended here, should either have outlived it.
    syscall(SYS_pidfd_send_signal, server, SIGKILL, nullptr, 0);
    syscall(SYS_pidfd_send_signal, model, SIGKILL, nullptr, 0);
    close(server);
    close(model);
}

// A load that never ends is stopped by its limits: by its processor time, or
// by the clock, whichever comes first (a load that waits takes no processor
// time; one on a machine too busy to give it that takes little). The
// loader's own limits for a small model stop it within a minute; the test
// gives it seconds, and where the processor time is to come first, the clock
// only at the wait for a hang, which no busy machine reaches first.
TEST_F(ModelHostTest, ALoadThatNeverEndsIsStoppedByWhicheverLimitComesFirst)
{
    const ModelHostLimits loaders = ModelHostLimits::forModel(1 << 20);
    EXPECT_LE(loaders.processorTime, std::chrono::seconds(21 * ModelHostLimits::slowdown));
    EXPECT_LE(loaders.wallTime, std::chrono::seconds(63 * ModelHostLimits::slowdown));

    const fs::path file = writeSettingState("Endless", "    while True:\n      state.add_(1.)\n") / "model.pt";
    struct Case {
        const char* name;
        ModelHostLimits limits;
        // What the refusal says besides the file's name.
        std::string says;
        // The most processor time its process may have taken: the kernel
        // ends it at its processor limit, but the clock's is kept by this
        // program, which a busy machine may wake late, while the load
        // computes (room for three times the clock).
        std::chrono::seconds mostProcessorTime;
    };
    const Case cases[] = {
        { "processor time first", { std::chrono::seconds(1), kHangGuard, loaders.memoryBytes },
            "its load did not end within 1 s of processor time", std::chrono::seconds(1 + 1) },
        { "the clock first", { std::chrono::seconds(600), std::chrono::seconds(1), loaders.memoryBytes },
            "its load did not end within 1 s\n", std::chrono::seconds(1 * 3 + 1) },
    };
    for (const Case& c : cases) {
        ModelServerConnection server(serverProgram_);
        CallWithStack::run(kSmallestThreadStack, [&] {
            try {
                ModelHostConnection connection(file, c.limits, server, server.start({ file, c.limits, 1 }));
                connection.awaitLoad();
                ADD_FAILURE() << c.name << ": loaded";
            } catch (const PlatformError& error) {
                EXPECT_EQ(error.code(), ModelLoadFailure::refusedCode) << c.name;
                EXPECT_NE((std::string(error.what()) + "\n").find(file.string() + ": " + c.says), std::string::npos)
                    << c.name << ": " << error.what();
            }
        });
        const auto end = server.endOf(server.lastProcess());
        ASSERT_TRUE(end.has_value()) << c.name;
        EXPECT_LE(end->processorSeconds, static_cast<double>(c.mostProcessorTime.count())) << c.name;
    }
}

// A model's process's memory counts every mapping, the archive's among them:
// the limit holds what the largest models' loads were measured to take, with
// room to spare (the converted Parakeet encoders: int8, a file of 612 MB
// whose weights are repacked, refused at 1,400 MB and loaded at 1,500; fp32,
// a file of 2,437 MB, loaded at 2,500 MB). Its processor time holds three
// times what the int8 encoder's first load took on a shared machine (12.9 s).
TEST_F(ModelHostTest, TheLimitsHoldWhatTheLargestModelsTake)
{
    constexpr std::uint64_t megabyte = 1 << 20;
    struct Case {
        const char* name;
        std::uint64_t fileBytes;
        std::uint64_t measuredMemory;
        std::chrono::seconds measuredProcessorTime;
    };
    const Case cases[] = {
        { "int8 encoder", 612338493, 1500 * megabyte, std::chrono::seconds(13) },
        { "fp32 encoder", 2436830873, 2500 * megabyte, std::chrono::seconds(10) },
    };
    for (const Case& c : cases) {
        const ModelHostLimits limits = ModelHostLimits::forModel(c.fileBytes);
        EXPECT_GE(limits.memoryBytes, c.measuredMemory * 3 / 2) << c.name;
        EXPECT_GE(limits.processorTime, c.measuredProcessorTime * 3) << c.name;
        EXPECT_EQ(limits.wallTime, limits.processorTime * 3) << c.name;
    }
}

TEST_F(ModelHostTest, WithoutItsServerProgramNoModelLoads)
{
    ModelServerConnection server(scratch_ / "no-such-program");
    const fs::path folder = writeWeighted("Untried", 1);

    try {
        HostedModel::load(server, folder, {});
        ADD_FAILURE() << "loaded";
    } catch (const PlatformError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.domain(), "MLModel");
        EXPECT_NE(message.find((folder / "model.pt").string()), std::string::npos) << message;
        EXPECT_NE(message.find("cannot start the model server program"), std::string::npos) << message;
        EXPECT_EQ(error.code(), ModelLoadFailure::serverUnavailableCode) << "taken for the file's fault";
    }
}

// Archives crafted to act outside their values, each in a process of its
// own; a suite of its own, which runs as a CTest entry of its own.
using ModelCodeTest = ModelHostTest;

// A model file is code, and its code may only compute on its values: code
// that would write the user's files, fill memory shared beyond the process,
// flood an answer or an output, or set the process's state is refused before
// it runs; and nothing of an archive is read unbounded. A refusal arrives
// whole, or cut and marked where it is longer than an answer holds. Each load
// is from a 2 MB thread, and takes less than a gigabyte across every process
// it starts.
TEST_F(ModelCodeTest, AModelsCodeMayOnlyComputeOnItsValues)
{
    const fs::path notes = scratch_ / "notes.txt";
    std::ofstream(notes) << "the user's notes";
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
    // The crafted model whose forward runs `body`, with `classes` after the
    // model's class.
    const auto running = [&](const char* name, std::string body, std::string classes = "") {
        return [=, this] { return writeRunning(name, body, classes); };
    };
    // What a forward that leaves its weights as they are returns.
    const std::string returnsSum = "    return {\"y\": torch.add(inputs[\"x\"], self.w)}\n";
    const std::string onlyComputes = "which a model may not: a model's code may only compute on its values";
    // A model's process answers at most this many characters of why, and
    // marks what it cut with "...".
    constexpr std::size_t longestRefusal = 2048;
    // What follows "<file>: " in the refusal of the file in `folder` for
    // `reason`, as the program gets it.
    const auto arrivingCut = [&](const char* folder, const std::string& reason) {
        const fs::path file = scratch_ / folder / "model.pt";
        const std::size_t prefix = ModelLoadFailure::text(file, "").size();
        return ModelLoadFailure::text(file, reason).substr(prefix, longestRefusal - prefix) + "...";
    };
    const std::string longName(3000, 'N');
    const Case cases[] = {
        { "a __setstate__ saving over a file of the user's",
            settingState("Saving", "    torch.save(state, \"" + notes.string() + "\")\n"),
            "its code runs aten::save (in __torch__.Holder.__setstate__), " + onlyComputes },
        { "a __setstate__ filling a shared mapping",
            settingState("Sharing",
                "    state = state + torch.from_file(\"/dev/shm/" + sharedName
                    + "\", True, 300000000).fill_(1.)[0:4] * 0.\n"),
            "its code runs aten::from_file (in __torch__.Holder.__setstate__)" },
        { "a __setstate__ flooding its process's channel",
            settingState("Answering", "    while True:\n      torch.save(state, \"/proc/self/fd/3\")\n"),
            "its code runs aten::save (in __torch__.Holder.__setstate__)" },
        { "a __setstate__ printing without end", settingState("Printing", "    while True:\n      print(state)\n"),
            "its code runs prim::Print (in __torch__.Holder.__setstate__)" },
        { "a __setstate__ seeding the process's generator", settingState("Seeding", "    torch.manual_seed(1)\n"),
            "its code runs aten::manual_seed (in __torch__.Holder.__setstate__)" },
        // Other threads draw from the same generator.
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
        // Every function is checked before any runs, not only those that run
        // as the archive is read: a forward runs at each prediction.
        { "a forward saving over a file of the user's",
            running("SavingInForward", "    torch.save(inputs[\"x\"], \"" + notes.string() + "\")\n" + returnsSum),
            "its code runs aten::save (in __torch__.Model.forward), " + onlyComputes },
        { "a forward seeding the process's generator",
            running("SeedingInForward", "    torch.manual_seed(1)\n" + returnsSum),
            "its code runs aten::manual_seed (in __torch__.Model.forward)" },
        // An Optional is taken unchecked only for what it holds: B's
        // attribute would be read from an A.
        { "a forward taking an Optional of one class for another class",
            running("CastingAnOptional",
                "    a = annotate(Optional[__torch__.A], None)\n    b = unchecked_cast(__torch__.B, a)\n"
                "    return {\"y\": torch.add(inputs[\"x\"], b.y)}\n",
                "class A:\n  x : int\nclass B:\n  y : Tensor\n"),
            "its code takes a Optional[__torch__.A] for a __torch__.B unchecked (in __torch__.Model.forward)" },
        // Its third value would be read past the tuple's one.
        { "a forward taking a tuple of one for a tuple of three",
            running("CastingATuple",
                "    t = (inputs[\"x\"],)\n    u = unchecked_cast(Tuple[Tensor, Tensor, Tensor], t)\n"
                "    return {\"y\": torch.add(u[2], self.w)}\n"),
            "its code takes a Tuple[Tensor] for a Tuple[Tensor, Tensor, Tensor] unchecked (in "
            "__torch__.Model.forward)" },
        // The call names no function: whichever class's draw the object has
        // runs.
        { "a __setstate__ calling a method that draws through an interface",
            [this] {
                const fs::path folder = writeSettingState("DrawingThroughAnInterface",
                    "    self.sampler = __torch__.Noise()\n    state = state + self.sampler.draw()\n");
                std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
                code.insert(code.find("  def __getstate__"), "  sampler : __torch__.Sampler\n");
                code += "class Sampler(Interface):\n  def draw(self) -> Tensor:\n    pass\n"
                        "class Noise:\n  def __init__(self: __torch__.Noise) -> NoneType:\n    return None\n"
                        "  def draw(self: __torch__.Noise) -> Tensor:\n    return torch.rand([4])\n";
                CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
                return folder;
            },
            "its code draws random numbers as it loads (aten::rand in __torch__.Noise.draw, run by "
            "__torch__.Holder.__setstate__)" },
        // A list of objects is sorted by their __lt__, which the sort names
        // nowhere.
        { "a __setstate__ sorting objects whose comparison draws",
            [this] {
                const fs::path folder = writeSettingState("SortingByDraws",
                    "    items = [__torch__.Noisy(state), __torch__.Noisy(state)]\n    items.sort()\n"
                    "    state = items[0].v\n");
                std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
                code += "class Noisy:\n  v : Tensor\n"
                        "  def __init__(self: __torch__.Noisy, v: Tensor) -> NoneType:\n"
                        "    self.v = v\n    return None\n"
                        "  def __lt__(self: __torch__.Noisy, other: __torch__.Noisy) -> bool:\n"
                        "    return bool(torch.lt(torch.rand([1]), 0.5))\n";
                CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
                return folder;
            },
            "its code draws random numbers as it loads (aten::rand in __torch__.Noisy.__lt__, run by "
            "__torch__.Holder.__setstate__)" },
        // Longer than a refusal may be.
        { "a __setstate__ raising an error of 5,000 characters",
            settingState("RaisingALongError", "    ops.prim.RaiseException(\"" + std::string(5000, 'e') + "\")\n"),
            "The following operation failed in the TorchScript interpreter." },
        { "a __setstate__ taking its object for a class of a 3,000-character name",
            [&, this] {
                const fs::path folder = writeSettingState("NamingALongClass",
                    "    other = unchecked_cast(__torch__." + longName + ", self)\n    state = state + other.h\n");
                std::string code = ArchiveCode::filesOf(folder / "model.pt").at("code/__torch__.py");
                code += "class " + longName + "(Module):\n  __parameters__ = []\n  __buffers__ = []\n"
                    + "  training : bool\n  h : Tensor\n";
                CraftedModelWriter::replaceRecord(folder, "code/__torch__.py", code);
                return folder;
            },
            arrivingCut("NamingALongClass.mlmodelc",
                "its code takes a __torch__.Holder for a __torch__." + longName
                    + " unchecked (in __torch__.Holder.__setstate__), " + onlyComputes) },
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
        const LoadCost cost = LoadCost::of([&] {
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
                EXPECT_TRUE(message.size() <= longestRefusal
                    || (message.size() == longestRefusal + 3 && message.ends_with("...")))
                    << c.name << ": " << message.size() << " characters";
            }
        });
        if (!kSanitized) {
            EXPECT_LT(cost.memoryBytes(), std::int64_t { 1 } << 30) << c.name;
        }
        EXPECT_EQ(fileContent(notes), "the user's notes") << c.name;
        EXPECT_FALSE(fs::exists("/dev/shm/" + sharedName)) << c.name;
        fs::remove_all(folder);
    }
}

// Models whose code passes every check read in front of libtorch, and then
// does harm where it runs: its kernels trust their arguments. Each ends at
// most its own model's process; the program gets a typed error and goes on,
// and a sound model loaded beside them predicts as before. Each is loaded and
// predicted from a 2 MB thread, and takes less than a gigabyte across every
// process.
using HostileModelTest = ModelHostTest;

TEST_F(HostileModelTest, AModelThatDoesHarmEndsAtMostItsOwnProcess)
{
    const auto sound = Model::load(writeWeighted("Sound", 1));
    const std::vector<double> soundOutput = predicted(*sound, "y");
    ASSERT_EQ(soundOutput, std::vector<double>(4, 2));
    // The model's forward returns this when it returns: what it computed,
    // `r`, goes into its output, so that none of it is dead code.
    const std::string returns = "    return {\"y\": torch.add(inputs[\"x\"], r)}\n";
    const std::string inconsistentItem = "class Item:\n  v : int\n"
                                         "  def __init__(self: __torch__.Item, v: int) -> NoneType:\n"
                                         "    self.v = v\n    return None\n"
                                         "  def __lt__(self: __torch__.Item, other: __torch__.Item) -> bool:\n"
                                         "    return True\n";
    enum class Outcome {
        // The prediction's process crashed (the model stopped), or found
        // what the harm did to it and failed.
        harmed,
        // The prediction failed with the model's error; its process goes on.
        failed,
        // Cancelled, and ended since it did not return.
        cancelledAndStopped,
        // Loaded and predicted, or failed to load with the model's error.
        loadedOrRefused,
    };
    struct Case {
        const char* name;
        std::function<fs::path()> write;
        Outcome outcome;
    };
    const Case cases[] = {
        // The kernel writes each repeat's range before it looks at the next,
        // negative one, into a result sized by output_size.
        { "a forward writing past its memory",
            [&] {
                return writeRunning("WritingPast",
                    "    r = torch.sum(torch.repeat_interleave(torch.tensor([1099511627776, -1099511627776]), "
                    "output_size=0))\n"
                        + returns);
            },
            Outcome::harmed },
        // std::sort, given a comparison that always holds, walks past both
        // ends of the list.
        { "a forward sorting objects by an inconsistent __lt__",
            [&] {
                return writeRunning("Sorting",
                    "    items = annotate(List[__torch__.Item], [])\n    for i in range(100000):\n"
                    "      _0 = torch.append(items, __torch__.Item(i))\n    items.sort()\n    r = items[0].v\n"
                        + returns,
                    inconsistentItem);
            },
            Outcome::harmed },
        { "a forward that loops",
            [&] {
                return writeRunning("Looping",
                    "    r = inputs[\"x\"]\n    while bool(torch.gt(torch.sum(r), -1.)):\n      r = torch.add(r, 1.)\n"
                        + returns);
            },
            Outcome::cancelledAndStopped },
        { "a forward that allocates without bound",
            [&] {
                // The loop reads what it keeps, which is then not dead code.
                return writeRunning("Allocating",
                    "    kept = annotate(List[Tensor], [])\n    while torch.len(kept) >= 0:\n"
                    "      _0 = torch.append(kept, torch.ones([33554432]))\n    r = kept[0]\n"
                        + returns);
            },
            Outcome::failed },
        // The sum's rounding depends on how many threads it is split over:
        // loaded twice (once to try it, then to run it) on other threads, it
        // could load in one and not the other. It is loaded once, where it
        // runs.
        { "a __setstate__ whose result depends on the thread count",
            [&] {
                return writeSettingState("Threads",
                    "    s = float(torch.sum(torch.mul(torch.arange(10000000, dtype=6), 0.1)))\n"
                    "    if s != 4999999520768.0:\n      ops.prim.RaiseException(\"the sum is \" + str(s))\n");
            },
            Outcome::loadedOrRefused },
    };
    for (const Case& c : cases) {
        const fs::path folder = c.write();
        const LoadCost cost = LoadCost::of([&] {
            std::shared_ptr<Model> model;
            try {
                model = Model::load(folder);
            } catch (const PlatformError& error) {
                EXPECT_EQ(c.outcome, Outcome::loadedOrRefused) << c.name << ": " << error.what();
                EXPECT_EQ(error.code(), ModelLoadFailure::refusedCode) << c.name << ": " << error.what();
                return;
            }
            CancellationSource cancel;
            std::jthread canceller;
            if (c.outcome == Outcome::cancelledAndStopped) {
                // Once its forward runs: cancelled before the request went,
                // the prediction would not reach the process, which would
                // then loop in the next one.
                const auto hosted = std::dynamic_pointer_cast<HostedModel>(model);
                ASSERT_TRUE(hosted) << c.name;
                canceller = std::jthread([&, process = hosted->process()](std::stop_token) {
                    EXPECT_TRUE(awaitComputing(process)) << c.name << ": its forward never ran";
                    leaveTheCoresToOthers(process);
                    cancel.cancel();
                });
            }
            try {
                predicted(*model, "y", cancel.token());
                EXPECT_EQ(c.outcome, Outcome::loadedOrRefused) << c.name << ": predicted";
            } catch (const CancellationError&) {
                EXPECT_EQ(c.outcome, Outcome::cancelledAndStopped) << c.name << ": cancelled";
            } catch (const PlatformError& error) {
                EXPECT_EQ(error.domain(), "MLModel") << c.name;
                if (c.outcome == Outcome::failed) {
                    EXPECT_EQ(error.code(), ModelLoadFailure::refusedCode) << c.name << ": " << error.what();
                    EXPECT_NE(std::string(error.what()).find("memory"), std::string::npos)
                        << c.name << ": " << error.what();
                } else {
                    EXPECT_EQ(c.outcome, Outcome::harmed) << c.name << ": " << error.what();
                }
            }
            if (c.outcome == Outcome::harmed) {
                EXPECT_THROW(predicted(*model, "y"), PlatformError) << c.name;
            }
            if (c.outcome == Outcome::cancelledAndStopped) {
                try {
                    predicted(*model, "y");
                    ADD_FAILURE() << c.name << ": predicted after its process ended";
                } catch (const PlatformError& error) {
                    EXPECT_EQ(error.code(), ModelLoadFailure::stoppedCode) << c.name << ": " << error.what();
                    EXPECT_NE(std::string(error.what()).find((folder / "model.pt").string()), std::string::npos)
                        << c.name << ": " << error.what();
                }
            }
            if (c.outcome == Outcome::failed) {
                try {
                    predicted(*model, "y");
                    ADD_FAILURE() << c.name << ": predicted";
                } catch (const PlatformError& error) {
                    EXPECT_EQ(error.code(), ModelLoadFailure::refusedCode) << c.name << ": its process did not go on";
                }
            }
        });
        if (!kSanitized) {
            EXPECT_LT(cost.memoryBytes(), std::int64_t { 1 } << 30) << c.name;
        }
        EXPECT_EQ(predicted(*sound, "y"), soundOutput) << "after " << c.name;
        fs::remove_all(folder);
    }
}

#include "CaptureHarness.h"

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace MurmuroModelsTests {

const QString missingModels = QStringLiteral("App 内置语音模型不可用。");

// The transducer's models as the test lays them out, and the preparations
// its worker was asked for.
struct TransducerOnDisk {
    std::atomic<bool> present { false };
    std::atomic<int> looks { 0 };
    std::atomic<bool> lookedOnGuiThread { false };
    std::shared_ptr<std::atomic<int>> preparations = std::make_shared<std::atomic<int>>(0);
    // How a preparation fails: as one over missing files does, unless a test
    // says otherwise.
    std::function<void()> failPreparation
        = [] { throw BundledMurmuroModels::ModelError(BundledMurmuroModels::ModelError::Kind::resourcesMissing); };
    // When set, every preparation succeeds with this recogniser instead.
    ParakeetWorker::Transcriber recognizer;

    // The look the coordinator is given: on the I/O executor, as in the
    // application.
    void install(AppCoordinatorServices& services)
    {
        services.io = &Corvale::testing::executors().io;
        services.findMissingMurmuroModels = [this]() -> std::optional<QString> {
            ++looks;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                lookedOnGuiThread = true;
            }
            return present ? std::nullopt : std::optional(missingModels);
        };
    }

    // A worker whose preparation is counted and fails, or yields
    // `recognizer`.
    std::shared_ptr<MurmuroTranscriptionService> service() const
    {
        return std::make_shared<MurmuroTranscriptionService>(Corvale::testing::executors().engine,
            std::make_shared<ParakeetWorker>(Corvale::testing::executors().engine,
                [preparations = preparations, fail = failPreparation,
                    recognizer = recognizer]() -> ParakeetWorker::Transcriber {
                    ++*preparations;
                    if (recognizer) {
                        return recognizer;
                    }
                    fail();
                    throw std::logic_error("the preparation did not fail");
                }));
    }
};

QCoro::Task<> untilLookedAt(CaptureController& capture, bool (MurmuroModelsStatus::*found)() const)
{
    while (!(capture.murmuroModels().*found)()) {
        co_await NextEmission(&capture, &CaptureController::murmuroModelsChanged);
    }
}

// Whatever the coordinator has queued on the serial engine executor so far
// has run: a preload starts its preparation there in the turn that decides
// on it, so the second pass queues behind it.
void drainEngine()
{
    for (int pass = 0; pass < 2; ++pass) {
        runTask(Platform::qt::runOffThread(Corvale::testing::executors().engine, [] {}));
        QCoreApplication::processEvents();
    }
}

struct Launched {
    TransducerOnDisk disk;
    CaptureWorkday workday;

    AppCoordinator& launch(TranscriptionEngine engine, bool present)
    {
        disk.present = present;
        workday.environment.stores.transcriptionEngine.save(engine);
        workday.environment.murmuro = disk.service();
        workday.adjustServices = [this](AppCoordinatorServices& services) { disk.install(services); };
        AppCoordinator& coordinator = workday.launch();
        runTask(untilLookedAt(
            coordinator.capture(), present ? &MurmuroModelsStatus::isPresent : &MurmuroModelsStatus::isMissing));
        drainEngine();
        return coordinator;
    }
};

TEST(MurmuroModels, TheTransducerIsLoadedAheadOnlyWhenChosenAndItsModelsAreThere)
{
    struct Row {
        const char* name;
        TranscriptionEngine engine;
        bool present;
        int preparations;
    };
    const Row rows[] = {
        { "system engine, models there", TranscriptionEngine::apple, true, 0 },
        { "system engine, no models", TranscriptionEngine::apple, false, 0 },
        { "transducer, no models", TranscriptionEngine::murmuro, false, 0 },
        { "transducer, models there", TranscriptionEngine::murmuro, true, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Launched launched;
        AppCoordinator& coordinator = launched.launch(row.engine, row.present);

        EXPECT_EQ(*launched.disk.preparations, row.preparations);
        EXPECT_EQ(coordinator.murmuroModels(),
            row.present ? MurmuroModelsStatus::present() : MurmuroModelsStatus::missing(missingModels));
        EXPECT_EQ(launched.disk.looks, 1);
        EXPECT_FALSE(launched.disk.lookedOnGuiThread) << "the disk is looked at off the GUI thread";
        EXPECT_EQ(launched.workday.environment.events.count("murmuro_preload_failed"), row.preparations);
    }
}

TEST(MurmuroModels, ChoosingTheTransducerLoadsItsModelsOnce)
{
    Launched launched;
    AppCoordinator& coordinator = launched.launch(TranscriptionEngine::apple, true);
    ReviewSettings& settings = coordinator.reviewSettings();

    settings.setTranscriptionEngine(TranscriptionEngine::murmuro);
    drainEngine();
    EXPECT_EQ(*launched.disk.preparations, 1);

    settings.setTranscriptionEngine(TranscriptionEngine::apple);
    settings.setTranscriptionEngine(TranscriptionEngine::murmuro);
    drainEngine();
    EXPECT_EQ(*launched.disk.preparations, 1) << "already loaded ahead";
}

TEST(MurmuroModels, ModelsMadeWhileRunningAreFoundAtTheNextLook)
{
    Launched launched;
    AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, false);
    ASSERT_TRUE(coordinator.murmuroModels().isMissing());

    launched.disk.present = true;
    coordinator.refreshMurmuroModels();
    runTask(untilLookedAt(coordinator.capture(), &MurmuroModelsStatus::isPresent));
    drainEngine();
    EXPECT_EQ(*launched.disk.preparations, 1) << "the chosen transducer is loaded ahead once found";
    EXPECT_EQ(launched.disk.looks, 2);
}

TEST(MurmuroModels, AChangeOfEngineTakesAwayTheStartErrorOfTheEngineBefore)
{
    const QString hint
        = QStringLiteral("App 内置语音模型不可用。需要先用 scripts/convert-models 生成模型，见 README“Models”。"
                         "也可以在“设置 → 转写方式”中改用系统本机转写。");
    Launched launched;
    AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, false);

    runTask(coordinator.start());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_EQ(coordinator.captureErrorMessage(), hint) << "the failure says what the user can do";

    coordinator.reviewSettings().setTranscriptionEngine(TranscriptionEngine::apple);
    EXPECT_EQ(coordinator.captureErrorMessage(), std::nullopt);

    // A message that has replaced the engine's since stays.
    coordinator.reviewSettings().setTranscriptionEngine(TranscriptionEngine::murmuro);
    runTask(coordinator.start());
    ASSERT_EQ(coordinator.captureErrorMessage(), hint);
    CoordinatorState::setCaptureErrorMessage(coordinator, QStringLiteral("无法加密保存本地转写：磁盘已满。"));
    coordinator.reviewSettings().setTranscriptionEngine(TranscriptionEngine::apple);
    EXPECT_EQ(coordinator.captureErrorMessage(), QStringLiteral("无法加密保存本地转写：磁盘已满。"));
}

// A model the loader refuses (damaged, or crafted to harm the program) is
// there but does not load: the page says so, and what to do. One the loader
// could not load (its server program missing) is no fault of the file's.
TEST(MurmuroModels, AModelTheLoaderRefusesOrCannotTrySaysWhatToDo)
{
    struct Case {
        long code;
        const char* reason;
        QString says;
    };
    const Case cases[] = {
        { Platform::ml::ModelLoadFailure::refusedCode, "its load crashed (SIGSEGV)",
            QStringLiteral(
                "App 内置语音模型无法加载（Failed to load model /m/Encoder.mlmodelc/model.pt: its load "
                "crashed (SIGSEGV)）。模型文件可能已损坏，或不是 scripts/convert-models 生成的，请重新生成，见 "
                "README“Models”。也可以在“设置 → 转写方式”中改用系统本机转写。") },
        { Platform::ml::ModelLoadFailure::trialUnavailableCode,
            "cannot start the model server program /b/corvale-model-trial: No such file or directory",
            QStringLiteral(
                "App 内置语音模型无法加载（Failed to load model /m/Encoder.mlmodelc/model.pt: cannot start "
                "the model server program /b/corvale-model-trial: No such file or directory）。这不是模型文件"
                "的问题：用来加载并运行模型的程序 corvale-model-trial 无法在这台电脑上运行（Corvale 可能安装不"
                "完整，或系统不支持），请重新构建或安装后再试。也可以在“设置 → 转写方式”中改用系统本机转写。") },
    };
    for (const Case& c : cases) {
        Launched launched;
        launched.disk.failPreparation = [&] {
            throw Platform::PlatformError(
                "MLModel", c.code, std::string("Failed to load model /m/Encoder.mlmodelc/model.pt: ") + c.reason);
        };
        AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);

        runTask(coordinator.start());

        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready) << c.reason;
        EXPECT_EQ(coordinator.captureErrorMessage(), c.says) << c.reason;
    }
}

TEST(MurmuroModels, AStartErrorOfTheMicrophoneStaysWhenTheEngineChanges)
{
    Launched launched;
    AppCoordinator& coordinator = launched.launch(TranscriptionEngine::apple, false);
    launched.workday.input->format = std::nullopt;

    runTask(coordinator.start());
    const std::optional<QString> message = coordinator.captureErrorMessage();
    ASSERT_TRUE(message.has_value());
    coordinator.reviewSettings().setTranscriptionEngine(TranscriptionEngine::murmuro);
    EXPECT_EQ(coordinator.captureErrorMessage(), message) << "no engine would open the microphone";
}

// The recogniser's replies in turn, one per chunk; a reply may throw.
struct ScriptedReplies {
    std::vector<std::function<std::string()>> replies;
    std::atomic<std::size_t> next { 0 };

    ParakeetWorker::Transcriber transcriber()
    {
        return [this](const std::vector<float>&, const Platform::CancellationToken&) {
            const std::size_t index = next++;
            return index < replies.size() ? replies[index]() : std::string();
        };
    }
};

// Loud audio whose last 0.2 s are silent: 15 s of it is cut as one chunk,
// less waits for the end of the run.
Platform::audio::PCMBuffer chunkOfSpeech(std::uint32_t frames = 240'000)
{
    Platform::audio::PCMBuffer buffer(captureTestFormat, frames);
    std::int16_t* samples = buffer.int16ChannelData()[0];
    for (std::uint32_t i = 0; i < frames; ++i) {
        samples[i] = i >= frames - 3'200 ? 0 : static_cast<std::int16_t>(i % 2 == 0 ? 1000 : -1000);
    }
    buffer.setFrameLength(frames);
    return buffer;
}

const std::string stoppedReason = "Model /m/Encoder.mlmodelc/model.pt stopped: its process crashed (SIGSEGV)";

const QString stoppedModelMessage
    = QStringLiteral("App 内置语音模型停止运行了（Model /m/Encoder.mlmodelc/model.pt stopped: its process crashed "
                     "(SIGSEGV)）。录音已暂停，已转写的内容都已保留，只是停止前的最后一句可能没有转写。继续录音时会"
                     "重新加载模型。如果模型反复停止运行，模型文件可能已损坏，或不是 scripts/convert-models 生成的，"
                     "请重新生成，见 README“Models”。也可以在“设置 → 转写方式”中改用系统本机转写。");

// The transducer's model process crashes in the middle of the day: what was
// said after it must not vanish while the page shows a running capture. The
// workday pauses with the reason and what to do, keeps every turn, and
// resuming loads the models again.
TEST(MurmuroModels, AModelThatStopsWhileCapturingPausesTheWorkdayAndResumingLoadsItAgain)
{
    const std::string sentence
        = "We agreed to ship the release on Friday after the migration script has been "
          "reviewed by the whole platform team and tested on staging for two full days before the "
          "end of this week.";
    ScriptedReplies script;
    script.replies = {
        [&] { return sentence; },
        [&]() -> std::string {
            throw Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::stoppedCode, stoppedReason);
        },
        [] { return std::string("After the resume."); },
    };
    Launched launched;
    launched.disk.recognizer = script.transcriber();
    AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);
    ASSERT_EQ(*launched.disk.preparations, 1) << "loaded ahead";
    runTask(coordinator.start());
    ASSERT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    MurmuroTranscriptionService& service = *launched.workday.environment.murmuro;

    service.consume(chunkOfSpeech(), {});
    ASSERT_TRUE(processEventsUntil([&] { return coordinator.speechTurnCount() == 1; }));
    service.consume(chunkOfSpeech(), {});
    ASSERT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::paused; }));
    launched.workday.settleStorage();

    EXPECT_EQ(coordinator.captureErrorMessage(), stoppedModelMessage);
    EXPECT_FALSE(launched.workday.inputRunning()) << "the microphone is off while nothing is transcribed";
    const QStringList events = launched.workday.environment.events.codes();
    EXPECT_EQ(events.count("murmuro_chunk_failed"), 1);
    EXPECT_EQ(events.count("capture_recognizer_stopped"), 1);
    EXPECT_EQ(events.count("capture_paused"), 1);
    const std::optional<PersistedWorkdaySession> saved = launched.workday.checkpoint();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->turns().size(), 1u);
    EXPECT_EQ(saved->turns()[0].text, QString::fromStdString(sentence));
    EXPECT_EQ(*launched.disk.preparations, 1) << "nothing is loaded again behind the user's back";

    launched.workday.environment.clock.advance(std::chrono::minutes(1));
    runTask(coordinator.resume());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    EXPECT_EQ(*launched.disk.preparations, 2) << "resuming loads the models again";
    EXPECT_EQ(coordinator.captureErrorMessage(), std::nullopt);
    service.consume(chunkOfSpeech(), {});
    runTask(coordinator.pause());
    const std::vector<SpeechTurn> turns = coordinator.currentTranscriptTurns();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].text, QString::fromStdString(sentence));
    EXPECT_EQ(turns[1].text, QStringLiteral("After the resume."));
}

// The model stops on the last words of a run the user is ending: a pause
// ends as asked and still says why those words may be missing; a finish
// moves on to the turns, where a paused workday's words would not fit.
TEST(MurmuroModels, AModelThatStopsOnTheLastWordsOfAPauseIsToldButNotOfAFinish)
{
    struct Row {
        const char* name;
        QCoro::Task<> (AppCoordinator::*ending)();
        WorkdayState endsIn;
        std::optional<QString> message;
    };
    const Row rows[] = {
        { "pause", &AppCoordinator::pause, WorkdayState::paused, stoppedModelMessage },
        { "finish", &AppCoordinator::finish, WorkdayState::selectingTurns, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedReplies script;
        script.replies = { []() -> std::string {
            throw Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::stoppedCode, stoppedReason);
        } };
        Launched launched;
        launched.disk.recognizer = script.transcriber();
        AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);
        runTask(coordinator.start());
        launched.workday.environment.murmuro->consume(chunkOfSpeech(20'000), {});

        runTask((coordinator.*row.ending)());
        launched.workday.settleStorage();

        EXPECT_EQ(coordinator.workdayState(), row.endsIn);
        EXPECT_EQ(coordinator.captureErrorMessage(), row.message);
        const QStringList events = launched.workday.environment.events.codes();
        EXPECT_EQ(events.count("capture_recognizer_stopped"), 1);
        EXPECT_EQ(events.count("capture_paused"), row.endsIn == WorkdayState::paused ? 1 : 0);

        // Like a failed start's, the message is the engine's: choosing the
        // other engine takes it away.
        coordinator.reviewSettings().setTranscriptionEngine(TranscriptionEngine::apple);
        EXPECT_EQ(coordinator.captureErrorMessage(), std::nullopt);
    }
}

} // namespace MurmuroModelsTests

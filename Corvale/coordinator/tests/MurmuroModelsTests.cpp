#include "CaptureHarness.h"

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/testing/HeldBounds.h"
#include "Corvale/testing/HeldRecognition.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvale;
using namespace Corvale::coordinator_testing;
using namespace std::chrono_literals;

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
    // From this preparation on, preparations fail again (0: never).
    int failingFrom = 0;
    // Where recognition bounds are waited out and limits kept; null: on the
    // real clocks.
    Corvale::testing::HeldBounds* bounds = nullptr;
    // How long loading the models again takes, on the bounds' clock.
    std::chrono::seconds reloadTime { 0 };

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
            std::make_shared<ParakeetWorker>(
                Corvale::testing::executors().engine,
                [preparations = preparations, fail = failPreparation, recognizer = recognizer,
                    failingFrom = failingFrom, bounds = bounds,
                    reloadTime = reloadTime]() -> ParakeetWorker::Transcriber {
                    const int preparation = ++*preparations;
                    if (bounds && preparation > 1) {
                        bounds->clock.advance(reloadTime);
                    }
                    if (recognizer && (failingFrom == 0 || preparation < failingFrom)) {
                        return recognizer;
                    }
                    fail();
                    throw std::logic_error("the preparation did not fail");
                },
                bounds ? static_cast<Platform::Sleeper&>(*bounds) : Platform::Sleeper::system(),
                bounds ? static_cast<const Platform::ContinuousClock&>(bounds->clock)
                       : Platform::BootTimeClock::shared()));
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
// The loader's words name the model by its folder, on one line; the log has
// them in full.
TEST(MurmuroModels, AModelTheLoaderRefusesOrCannotTrySaysWhatToDo)
{
    const QString refused = QStringLiteral(
        "。模型文件可能已损坏，或不是 scripts/convert-models 生成的，请重新生成，见 README“Models”。也可以在“设置 → "
        "转写方式”中改用系统本机转写。");
    std::string traceback = "Failed to load model /m/Joint.mlmodelc/model.pt: Traceback (most recent call last):\n";
    for (int frame = 0; frame < 40; ++frame) {
        traceback += "  File \"code/__torch__.py\", line " + std::to_string(frame) + ", in forward\n";
    }
    traceback += "RuntimeError: the joint's weights are not the shape its code expects";
    struct Case {
        long code;
        std::string words;
        QString says;
    };
    const Case cases[] = {
        { Platform::ml::ModelLoadFailure::refusedCode,
            "Failed to load model /m/Encoder.mlmodelc/model.pt: its load crashed (SIGSEGV)",
            QStringLiteral("App 内置语音模型无法加载（Encoder.mlmodelc：its load crashed (SIGSEGV)）") + refused },
        { Platform::ml::ModelLoadFailure::refusedCode, "Model file not found: /home/u/models/Decoder.mlmodelc/model.pt",
            QStringLiteral("App 内置语音模型无法加载（Decoder.mlmodelc：Model file not found）") + refused },
        { Platform::ml::ModelLoadFailure::refusedCode, traceback,
            QStringLiteral("App 内置语音模型无法加载（Joint.mlmodelc：Traceback (most recent call last): File "
                           "\"code/__torch__.py\", line 0, in forward File \"code/__torch__.py\", line 1, in forward "
                           "... RuntimeError: the joint's weights are not the shape its code expects）")
                + refused },
        { Platform::ml::ModelLoadFailure::serverUnavailableCode,
            "Failed to load model /m/Encoder.mlmodelc/model.pt: cannot start the model server program "
            "/b/corvale-model-server: No such file or directory",
            QStringLiteral(
                "App 内置语音模型无法加载（Encoder.mlmodelc：cannot start the model server program "
                "/b/corvale-model-server: No such file or directory）。这不是模型文件的问题：用来加载并运行模型的"
                "程序 corvale-model-server 无法在这台电脑上运行（Corvale 可能安装不完整，或系统不支持），请重新构建"
                "或安装后再试。也可以在“设置 → 转写方式”中改用系统本机转写。") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        Launched launched;
        launched.disk.failPreparation = [&] { throw Platform::PlatformError("MLModel", c.code, c.words); };
        AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);

        runTask(coordinator.start());

        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
        EXPECT_EQ(coordinator.captureErrorMessage().value_or(QString()).toStdString(), c.says.toStdString());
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
    using Reply = std::function<std::string(const Platform::CancellationToken&)>;
    std::vector<Reply> replies;
    std::atomic<std::size_t> next { 0 };

    ParakeetWorker::Transcriber transcriber()
    {
        return [this](const std::vector<float>&, const Platform::CancellationToken& cancellation) {
            const std::size_t index = next++;
            return index < replies.size() ? replies[index](cancellation) : std::string();
        };
    }

    static Reply text(std::string words)
    {
        return [words = std::move(words)](const Platform::CancellationToken&) { return words; };
    }

    template <typename Error> static Reply failure(Error error)
    {
        return [error](const Platform::CancellationToken&) -> std::string { throw error; };
    }

    // Never answers (HeldBounds::neverAnswer).
    static Reply hang(Corvale::testing::HeldBounds& bounds)
    {
        return [&bounds](const Platform::CancellationToken& cancellation) { return bounds.neverAnswer(cancellation); };
    }

    // Never answers; the test lets its bound pass, and once cancelled it
    // takes as long to end as the model runtime gives it (HeldBounds::hang).
    static Reply hangHeld(Corvale::testing::HeldBounds& bounds)
    {
        return [&bounds](const Platform::CancellationToken& cancellation) {
            return bounds.hang(cancellation, ParakeetWorker::cancellationGrace);
        };
    }

    // Answers once the test lets it go, `took` later on the bounds' clock: a
    // sound model on a slow machine.
    static Reply answerLate(std::shared_ptr<std::binary_semaphore> letGo, Corvale::testing::HeldBounds& bounds,
        std::chrono::seconds took, std::string words)
    {
        return [letGo, &bounds, took, words = std::move(words)](const Platform::CancellationToken&) {
            (void)letGo->try_acquire_for(kHangGuard);
            bounds.clock.advance(took);
            return words;
        };
    }
};

// Loud audio whose last 0.2 s are silent: 15 s of it (25 s at most) is cut
// as one chunk, less waits for the end of the run.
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
const Platform::PlatformError stoppedModel("MLModel", Platform::ml::ModelLoadFailure::stoppedCode, stoppedReason);
const Platform::PlatformError refusedChunk("MLModel", -1, "RuntimeError: the decoder raised");

// A Decoder raising in its code, its error naming the index of the call.
Platform::PlatformError raisedAt(int index)
{
    return Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::refusedCode,
        "Model /m/Decoder.mlmodelc/model.pt failed: RuntimeError: index " + std::to_string(index)
            + " is out of bounds");
}

const QString repeatedFailureAdvice
    = QStringLiteral("如果反复出现这种情况，模型文件可能已损坏，或不是 scripts/convert-models 生成的，请重新生成，见 "
                     "README“Models”。也可以在“设置 → 转写方式”中改用系统本机转写。");

QString keptAudioSays(const QString& length)
{
    return QStringLiteral(
        "还有 %1录音没有转写，已保留：继续录音时会重新加载模型，先转写这段录音；开始复盘时也会再试一次。")
        .arg(length);
}

const QString stoppedSays = QStringLiteral("App 内置语音模型停止运行了（Encoder.mlmodelc：its process crashed "
                                           "(SIGSEGV)）。录音已暂停，已转写的内容都已保留。");

// Waited for only what a pause's or finish's wait had left: the user waited
// longer than any number the recognition's own wait could give.
const QString noAnswerInTimeSays
    = QStringLiteral("App 内置语音模型没能在等待的时间内给出转写结果，已被停止，可能是这台电脑太忙了。");

QString noAnswerSays(int seconds)
{
    return QStringLiteral("App 内置语音模型在 %1 秒内没有给出转写结果，已被停止，可能是这台电脑太忙了。录音已暂停，"
                          "已转写的内容都已保留。")
        .arg(seconds);
}

// The sentence each chunk of the day is recognised as, once.
std::string sentence(int chunk)
{
    return "We agreed in meeting number " + std::to_string(chunk)
        + " to ship the release on Friday after the migration script has been reviewed by the whole platform team "
          "and tested on staging for two full days.";
}

// A recogniser given up on in the middle of the day must not leave the page
// showing a running capture while what is said goes nowhere: the workday
// pauses, the page says why and how long a stretch waits to be transcribed
// (or was lost, for chunks a failing model refused), every turn is kept,
// and resuming loads the models again and transcribes that stretch first,
// at its own time in the day, before the new one.
TEST(MurmuroModels, ARecognizerGivenUpOnWhileCapturingPausesTheWorkdayAndResumingTranscribesWhatItLeft)
{
    Corvale::testing::HeldBounds bounds;
    const ScriptedReplies::Reply refuse = ScriptedReplies::failure(refusedChunk);
    struct Row {
        const char* name;
        std::vector<ScriptedReplies::Reply> firstReplies;
        // The chunks (of three) the first run transcribed and kept.
        std::vector<int> transcribed;
        std::vector<int> kept;
        QString says;
        int refused;
    };
    const std::vector<Row> rows {
        { "its model stops on the second chunk",
            { ScriptedReplies::text(sentence(0)), ScriptedReplies::failure(stoppedModel) }, { 0 }, { 1, 2 },
            stoppedSays + keptAudioSays(QStringLiteral("30 秒")) + repeatedFailureAdvice, 0 },
        { "it never answers the second chunk", { ScriptedReplies::text(sentence(0)), ScriptedReplies::hang(bounds) },
            { 0 }, { 1, 2 }, noAnswerSays(60) + keptAudioSays(QStringLiteral("30 秒")), 0 },
        { "it refuses every chunk", { refuse, refuse, refuse }, {}, {},
            QStringLiteral("App 内置语音模型连续 3 段转写都失败了（RuntimeError: the decoder raised），这 3 段共 45 "
                           "秒录音没有转写。录音已暂停，已转写的内容都已保留。继续录音时会重新加载模型。")
                + repeatedFailureAdvice,
            3 },
        { "it refuses every chunk, each with an error of its own",
            { ScriptedReplies::failure(raisedAt(40)), ScriptedReplies::failure(raisedAt(41)),
                ScriptedReplies::failure(raisedAt(42)) },
            {}, {},
            QStringLiteral("App 内置语音模型连续 3 段转写都失败了（Decoder.mlmodelc：RuntimeError: index 42 is out of "
                           "bounds），这 3 段共 45 秒录音没有转写。录音已暂停，已转写的内容都已保留。继续录音时会重新加"
                           "载模型。")
                + repeatedFailureAdvice,
            3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedReplies script;
        script.replies = row.firstReplies;
        for (const int chunk : row.kept) {
            script.replies.push_back(ScriptedReplies::text(sentence(chunk)));
        }
        script.replies.push_back(ScriptedReplies::text("After the resume."));
        Launched launched;
        launched.disk.recognizer = script.transcriber();
        launched.disk.bounds = &bounds;
        AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);
        ASSERT_EQ(*launched.disk.preparations, 1) << "loaded ahead";
        const Platform::json::Date startedAt = launched.workday.environment.clock.now();
        runTask(coordinator.start());
        ASSERT_EQ(coordinator.workdayState(), WorkdayState::capturing);
        MurmuroTranscriptionService& service = *launched.workday.environment.murmuro;

        for (int chunk = 0; chunk < 3; ++chunk) {
            service.consume(chunkOfSpeech(), {});
        }
        ASSERT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::paused; }));
        launched.workday.settleStorage();

        EXPECT_EQ(coordinator.captureErrorMessage(), row.says);
        EXPECT_FALSE(launched.workday.inputRunning()) << "the microphone is off while nothing is transcribed";
        EXPECT_EQ(coordinator.capture().untranscribedAudio(), static_cast<int>(row.kept.size()) * 15'000ms);
        const QStringList events = launched.workday.environment.events.codes();
        EXPECT_EQ(events.count("murmuro_chunk_failed"), row.refused);
        EXPECT_EQ(events.count("capture_recognizer_stopped"), 1);
        EXPECT_EQ(events.count("capture_paused"), 1);
        const std::optional<PersistedWorkdaySession> saved = launched.workday.checkpoint();
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->turns().size(), row.transcribed.size());
        EXPECT_EQ(*launched.disk.preparations, 1) << "nothing is loaded again behind the user's back";

        launched.workday.environment.clock.advance(std::chrono::minutes(5));
        runTask(coordinator.resume());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
        EXPECT_EQ(*launched.disk.preparations, 2) << "resuming loads the models again";
        EXPECT_EQ(coordinator.captureErrorMessage(), std::nullopt);
        EXPECT_EQ(coordinator.capture().untranscribedAudio(), 0ms);
        EXPECT_EQ(coordinator.capture().keptAudioTranscription(), std::nullopt);
        launched.workday.settleStorage();
        const std::optional<PersistedWorkdaySession> resumed = launched.workday.checkpoint();
        ASSERT_TRUE(resumed.has_value());
        EXPECT_EQ(resumed->turns().size(), row.transcribed.size() + row.kept.size())
            << "what the kept audio held is saved as capture resumes";
        service.consume(chunkOfSpeech(), {});
        runTask(coordinator.pause());

        std::vector<std::pair<QString, Platform::json::Date>> expected;
        for (const int chunk : row.transcribed) {
            expected.emplace_back(QString::fromStdString(sentence(chunk)), startedAt + chunk * 15s);
        }
        for (const int chunk : row.kept) {
            expected.emplace_back(QString::fromStdString(sentence(chunk)), startedAt + chunk * 15s);
        }
        expected.emplace_back(QStringLiteral("After the resume."), startedAt + 5min);
        std::vector<std::pair<QString, Platform::json::Date>> turns;
        for (const SpeechTurn& turn : coordinator.currentTranscriptTurns()) {
            turns.emplace_back(turn.text, turn.startedAt);
        }
        EXPECT_EQ(turns, expected) << "each turn once, in order, at the time it was said";
    }
}

// The user's own pause or finish ends within two minutes of the click
// whatever the model does: a pause keeps the last words and says how long
// they are; a finish loads the models once more for them before the turns
// are offered, and when even that fails, says how long a stretch is missing
// from them. The wait for the live recognition and the one for the kept
// audio share one limit, so a model that did not answer the first is not
// waited for in full again: a 25-second chunk's own bound is 80 s, and a
// model that does not return is ended 10 s after it, so a finish waits 110 s
// for the two, not 180. Time here is the bounds' (HeldBounds::clock), which
// moves only as the row lets a bound pass and a cancelled model ends.
TEST(MurmuroModels, APauseOrFinishEndsWithinItsLimitAndKeepsOrTellsOfTheLastWords)
{
    Corvale::testing::HeldBounds bounds;
    struct Row {
        const char* name;
        QCoro::Task<> (AppCoordinator::*ending)();
        std::vector<ScriptedReplies::Reply> replies;
        // The buffers of the last words, in samples.
        std::vector<std::uint32_t> lastWords;
        // Bounds the row lets pass once the ending has begun.
        int passes;
        // Let go once the ending has begun: the reply answerLate() holds.
        std::shared_ptr<std::binary_semaphore> letGo;
        // The preparation from which the models no longer load (0: never),
        // and how long loading them again takes.
        int failingFrom;
        std::chrono::seconds reloadTime;
        WorkdayState endsIn;
        std::optional<QString> message;
        std::vector<QString> turns;
        std::optional<QString> notice;
        // The time from the click to the end; the untranscribed audio left.
        std::chrono::milliseconds waited;
        std::chrono::milliseconds kept;
        const char* lost;
    };
    const QString seeYou = QStringLiteral("See you tomorrow.");
    const auto slowAnswer = std::make_shared<std::binary_semaphore>(0);
    const std::vector<Row> rows {
        { "a pause over a stopped model", &AppCoordinator::pause,
            { ScriptedReplies::failure(stoppedModel), ScriptedReplies::text("See you tomorrow.") }, { 20'000 }, 0,
            nullptr, 0, 0s, WorkdayState::paused,
            stoppedSays + keptAudioSays(QStringLiteral("1 秒")) + repeatedFailureAdvice, {}, std::nullopt, 0ms, 1'250ms,
            nullptr },
        { "a pause over a model that never answers", &AppCoordinator::pause,
            { ScriptedReplies::hangHeld(bounds), ScriptedReplies::text("See you tomorrow.") }, { 20'000 }, 1, nullptr,
            0, 0s, WorkdayState::paused, noAnswerSays(33) + keptAudioSays(QStringLiteral("1 秒")), {}, std::nullopt,
            42'500ms, 1'250ms, nullptr },
        { "a pause over 25-second chunks queued behind a slow model", &AppCoordinator::pause,
            { ScriptedReplies::answerLate(slowAnswer, bounds, 70s, sentence(0)), ScriptedReplies::hangHeld(bounds) },
            { 400'000, 400'000, 400'000 }, 1, slowAnswer, 0, 0s, WorkdayState::paused,
            noAnswerInTimeSays + QStringLiteral("录音已暂停，已转写的内容都已保留。")
                + keptAudioSays(QStringLiteral("50 秒")),
            {}, std::nullopt, 110s, 50s, nullptr },
        { "a finish whose models load again", &AppCoordinator::finish,
            { ScriptedReplies::failure(stoppedModel), ScriptedReplies::text("See you tomorrow.") }, { 20'000 }, 0,
            nullptr, 0, 0s, WorkdayState::selectingTurns, std::nullopt, { seeYou }, std::nullopt, 0ms, 0ms, nullptr },
        { "a finish whose models no longer load", &AppCoordinator::finish,
            { ScriptedReplies::hangHeld(bounds), ScriptedReplies::text("See you tomorrow.") }, { 20'000 }, 1, nullptr,
            2, 0s, WorkdayState::selectingTurns, std::nullopt, {},
            QStringLiteral("App 内置语音模型不可用。之前有 1 秒录音因此没能转写，这段录音已放弃。"), 42'500ms, 0ms,
            "murmuro_kept_audio_lost_1" },
        { "a finish over a model that never answers a 25-second chunk", &AppCoordinator::finish,
            { ScriptedReplies::hangHeld(bounds), ScriptedReplies::hangHeld(bounds) }, { 400'000 }, 2, nullptr, 0, 0s,
            WorkdayState::selectingTurns, std::nullopt, {},
            noAnswerInTimeSays + QStringLiteral("之前有 25 秒录音因此没能转写，这段录音已放弃。"), 110s, 0ms,
            "murmuro_kept_audio_lost_25" },
        { "the same, its models taking 45 s to load again", &AppCoordinator::finish,
            { ScriptedReplies::hangHeld(bounds), ScriptedReplies::hangHeld(bounds) }, { 400'000 }, 2, nullptr, 0, 45s,
            WorkdayState::selectingTurns, std::nullopt, {},
            noAnswerInTimeSays + QStringLiteral("之前有 25 秒录音因此没能转写，这段录音已放弃。"), 155s, 0ms,
            "murmuro_kept_audio_lost_25" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedReplies script;
        script.replies = row.replies;
        Launched launched;
        launched.disk.recognizer = script.transcriber();
        launched.disk.bounds = &bounds;
        launched.disk.failingFrom = row.failingFrom;
        launched.disk.reloadTime = row.reloadTime;
        AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);
        runTask(coordinator.start());
        for (const std::uint32_t samples : row.lastWords) {
            launched.workday.environment.murmuro->consume(chunkOfSpeech(samples), {});
        }

        const Platform::ContinuousClock::Instant clicked = bounds.clock.now();
        QCoro::Task<> ending = (coordinator.*row.ending)();
        if (row.letGo) {
            row.letGo->release();
            // The slow answer in: the pass below is for the chunk after it,
            // not for the bound of the one it ends.
            ASSERT_TRUE(processEventsUntil([&] { return script.next >= 2; }));
        }
        for (int pass = 0; pass < row.passes; ++pass) {
            bounds.letOnePass();
        }
        runTask(std::move(ending));
        launched.workday.settleStorage();

        EXPECT_EQ(bounds.clock.now() - clicked, row.waited);
        EXPECT_LE(bounds.clock.now() - clicked - row.reloadTime, CaptureController::lastResultsBound)
            << "the models' answers are waited for at most this long";
        EXPECT_EQ(coordinator.workdayState(), row.endsIn);
        EXPECT_EQ(coordinator.captureErrorMessage(), row.message);
        const QStringList events = launched.workday.environment.events.codes();
        EXPECT_GE(events.count("capture_recognizer_stopped"), 1);
        EXPECT_EQ(events.count("capture_paused"), row.endsIn == WorkdayState::paused ? 1 : 0);
        if (row.lost) {
            EXPECT_EQ(events.count(row.lost), 1);
        }
        EXPECT_EQ(coordinator.capture().untranscribedAudio(), row.kept);
        EXPECT_EQ(coordinator.capture().keptAudioTranscription(), std::nullopt);
        if (row.endsIn == WorkdayState::selectingTurns) {
            std::vector<QString> offered;
            for (const SpeechTurn& turn : coordinator.turnsForReview()) {
                offered.push_back(turn.text);
            }
            EXPECT_EQ(offered, row.turns);
            EXPECT_EQ(coordinator.reviewSelectionNotice(), row.notice);
        } else {
            // Still true whichever engine the user picks: the transducer
            // transcribes what it kept at the next resume or the finish.
            coordinator.reviewSettings().setTranscriptionEngine(TranscriptionEngine::apple);
            EXPECT_EQ(coordinator.captureErrorMessage(), row.message);
        }
    }
}

// The models loaded again refuse the audio the page said was kept (their
// code raises): it is never dropped without a word. A resume stays paused
// and keeps it, saying why and how long it is, and the next one tries
// again; a finish offers the turns without it and says how long a stretch is
// missing and why. A Decoder that raises at every try is given up on after
// three in a row, and the audio still waits, 15 s, not counted again.
TEST(MurmuroModels, KeptAudioTheReloadedModelRefusesIsKeptByAResumeAndToldOfByAFinish)
{
    const auto refusedSays = [](int index) {
        return QStringLiteral("App 内置语音模型没能转写之前保留的录音（Decoder.mlmodelc：RuntimeError: index %1 is out "
                              "of bounds）。")
            .arg(index);
    };
    const auto keptSays = [&](int index) {
        return refusedSays(index) + QStringLiteral("还有 15 秒录音没有转写，已保留：下次继续录音或开始复盘时会再试。")
            + repeatedFailureAdvice;
    };
    const auto lostSays = [&](int index) {
        return refusedSays(index) + QStringLiteral("之前有 15 秒录音因此没能转写，这段录音已放弃。");
    };
    struct Step {
        QCoro::Task<> (AppCoordinator::*action)();
        WorkdayState endsIn;
        // On the page (a resume) or over the turns offered (a finish).
        std::optional<QString> says;
        std::chrono::milliseconds kept;
    };
    const auto resume = &AppCoordinator::resume;
    const auto finish = &AppCoordinator::finish;
    std::vector<ScriptedReplies::Reply> everyCall;
    for (int index = 601; index <= 604; ++index) {
        everyCall.push_back(ScriptedReplies::failure(raisedAt(index)));
    }
    struct Row {
        const char* name;
        // The replies after the first chunk's, which stops the model.
        std::vector<ScriptedReplies::Reply> replies;
        std::vector<Step> steps;
        std::vector<QString> turns;
    };
    const std::vector<Row> rows {
        { "继续, the Decoder raising once",
            { ScriptedReplies::failure(raisedAt(601)), ScriptedReplies::text(sentence(0)) },
            { { resume, WorkdayState::paused, keptSays(601), 15s },
                { resume, WorkdayState::capturing, std::nullopt, 0s } },
            { QString::fromStdString(sentence(0)) } },
        { "开始复盘, the Decoder raising at every call", everyCall,
            { { finish, WorkdayState::selectingTurns, lostSays(601), 0s } }, {} },
        { "继续 again and again, then 开始复盘, the Decoder raising at every call", everyCall,
            { { resume, WorkdayState::paused, keptSays(601), 15s },
                { resume, WorkdayState::paused, keptSays(602), 15s },
                { resume, WorkdayState::paused, keptSays(603), 15s },
                { finish, WorkdayState::selectingTurns, lostSays(604), 0s } },
            {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedReplies script;
        script.replies = { ScriptedReplies::failure(stoppedModel) };
        script.replies.insert(script.replies.end(), row.replies.begin(), row.replies.end());
        Launched launched;
        launched.disk.recognizer = script.transcriber();
        AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);
        const Platform::json::Date startedAt = launched.workday.environment.clock.now();
        runTask(coordinator.start());
        launched.workday.environment.murmuro->consume(chunkOfSpeech(), {});
        ASSERT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::paused; }));
        ASSERT_EQ(coordinator.capture().untranscribedAudio(), 15s);

        for (const Step& step : row.steps) {
            runTask((coordinator.*step.action)());
            launched.workday.settleStorage();
            EXPECT_EQ(coordinator.workdayState(), step.endsIn);
            const std::optional<QString> said = step.endsIn == WorkdayState::selectingTurns
                ? coordinator.reviewSelectionNotice()
                : coordinator.captureErrorMessage();
            EXPECT_EQ(said.value_or(QString()).toStdString(), step.says.value_or(QString()).toStdString());
            EXPECT_EQ(coordinator.capture().untranscribedAudio(), step.kept);
        }
        std::vector<QString> turns;
        for (const SpeechTurn& turn : coordinator.currentTranscriptTurns()) {
            turns.push_back(turn.text);
            EXPECT_EQ(turn.startedAt, startedAt) << "at the time it was said";
        }
        EXPECT_EQ(turns, row.turns);
        const QStringList events = launched.workday.environment.events.codes();
        EXPECT_EQ(
            events.count("murmuro_kept_audio_lost_15"), row.steps.back().endsIn == WorkdayState::selectingTurns ? 1 : 0)
            << "given up only where the turns are offered, and said so";
    }
}

// While a finish loads the models again for the kept audio and transcribes
// it, the page says so and how long it is, and the user may give it up
// instead of waiting: the turns are offered without it, and the recognition
// under way is cancelled, not left to run on to its bound.
TEST(MurmuroModels, AFinishSaysItTranscribesTheKeptAudioAndTheUserMayGiveItUp)
{
    Corvale::testing::HeldBounds bounds;
    ScriptedReplies script;
    Corvale::testing::HeldRecognition kept(bounds, ParakeetWorker::cancellationGrace);
    script.replies = { ScriptedReplies::failure(stoppedModel),
        [&kept](const Platform::CancellationToken& cancellation) { return kept(cancellation); } };
    Launched launched;
    launched.disk.recognizer = script.transcriber();
    launched.disk.bounds = &bounds;
    AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);
    runTask(coordinator.start());
    launched.workday.environment.murmuro->consume(chunkOfSpeech(), {});
    ASSERT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::paused; }));
    std::vector<std::optional<KeptAudioTranscription>> said;
    QObject::connect(&coordinator.capture(), &CaptureController::keptAudioTranscriptionChanged, &coordinator.capture(),
        [&] { said.push_back(coordinator.capture().keptAudioTranscription()); });

    QCoro::Task<> finishing = coordinator.finish();
    ASSERT_TRUE(processEventsUntil([&] { return kept.began(); })) << "the kept chunk is being transcribed";
    const Platform::ContinuousClock::Instant gaveUp = bounds.clock.now();
    coordinator.capture().giveUpKeptAudio();
    const bool cancelledAtOnce = kept.isCancelled();
    // Whatever the give-up did, the recognition ends before the test does.
    launched.workday.environment.murmuro->stop();
    EXPECT_TRUE(cancelledAtOnce) << "its recognition is cancelled at once, not left to run on to its bound";
    runTask(std::move(finishing));
    EXPECT_TRUE(processEventsUntil([&] { return kept.hasEnded(); }));
    EXPECT_EQ(bounds.clock.now() - gaveUp, ParakeetWorker::cancellationGrace) << "no bound passed meanwhile";

    using Step = KeptAudioTranscription::Step;
    EXPECT_EQ(said,
        (std::vector<std::optional<KeptAudioTranscription>> { KeptAudioTranscription { Step::loadingModels, 15s, true },
            KeptAudioTranscription { Step::transcribing, 15s, true }, std::nullopt }));
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
    EXPECT_EQ(coordinator.reviewSelectionNotice(), std::nullopt) << "the user decided";
    EXPECT_EQ(coordinator.capture().untranscribedAudio(), 0ms);
    EXPECT_EQ(launched.workday.environment.events.codes().count("murmuro_kept_audio_lost_15"), 1);
}

// Resuming with the other engine first has the transducer transcribe what it
// kept, into the segment it was said in, and saves it at once: a resume that
// fails after that keeps it in the file. When the models do not load, the
// resume fails and keeps the audio: the page says how long it is, and the
// next resume or the finish tries again.
TEST(MurmuroModels, ResumingWithTheOtherEngineFirstTranscribesWhatTheTransducerKept)
{
    const QString otherEngineFails = QStringLiteral("The recogniser is not installed.");
    struct Row {
        const char* name;
        bool modelsLoad;
        bool otherEngineStarts;
        WorkdayState endsIn;
        std::vector<QString> turns;
        std::size_t saved;
        std::chrono::milliseconds kept;
        std::optional<QString> message;
    };
    const Row rows[] = {
        { "its models load again", true, true, WorkdayState::capturing, { QStringLiteral("Kept words.") }, 1, 0ms,
            std::nullopt },
        { "its models load again, the other engine does not start", true, false, WorkdayState::paused,
            { QStringLiteral("Kept words.") }, 1, 0ms, otherEngineFails },
        { "its models no longer load", false, true, WorkdayState::paused, {}, 0, 15'000ms,
            QStringLiteral(
                "App 内置语音模型不可用。需要先用 scripts/convert-models 生成模型，见 README“Models”。也可以在"
                "“设置 → 转写方式”中改用系统本机转写。还有 15 秒录音没有转写，已保留：下次继续录音或开始"
                "复盘时会再试。") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedReplies script;
        script.replies = { ScriptedReplies::failure(stoppedModel), ScriptedReplies::text("Kept words.") };
        Launched launched;
        launched.disk.recognizer = script.transcriber();
        launched.disk.failingFrom = row.modelsLoad ? 0 : 2;
        AppCoordinator& coordinator = launched.launch(TranscriptionEngine::murmuro, true);
        const Platform::json::Date startedAt = launched.workday.environment.clock.now();
        runTask(coordinator.start());
        launched.workday.environment.murmuro->consume(chunkOfSpeech(), {});
        ASSERT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::paused; }));

        coordinator.reviewSettings().setTranscriptionEngine(TranscriptionEngine::apple);
        if (!row.otherEngineStarts) {
            launched.workday.nextStartError
                = std::make_exception_ptr(std::runtime_error(otherEngineFails.toStdString()));
        }
        launched.workday.environment.clock.advance(std::chrono::minutes(5));
        runTask(coordinator.resume());
        launched.workday.settleStorage();

        EXPECT_EQ(coordinator.workdayState(), row.endsIn);
        EXPECT_EQ(coordinator.capture().untranscribedAudio(), row.kept);
        EXPECT_EQ(coordinator.captureErrorMessage(), row.message);
        std::vector<QString> turns;
        for (const SpeechTurn& turn : coordinator.currentTranscriptTurns()) {
            turns.push_back(turn.text);
            EXPECT_EQ(turn.startedAt, startedAt) << "in the segment it was said in";
        }
        EXPECT_EQ(turns, row.turns);
        const std::optional<PersistedWorkdaySession> file = launched.workday.checkpoint();
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->turns().size(), row.saved);
        EXPECT_EQ(launched.workday.environment.events.codes().count("murmuro_kept_audio_lost_15"), 0)
            << "kept audio is given up only with the user's word";
    }
}

} // namespace MurmuroModelsTests

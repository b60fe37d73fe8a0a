/*
 * Exercises MurmuroTranscriptionService, which buffers 16 kHz audio between start() and finish(),
 * cuts it into chunks (15 s, or earlier at a silence, as the tests expect) and hands each to a
 * ParakeetWorker on the engine executor. It then delivers the recognised text as transcript
 * updates on the service's thread. Most tests go through the Transcription fixture, which runs the
 * service over a ScriptedTranscriber, counts preparations and records every update and every
 * recognizerStopped report. Others use a transcriber of their own, the level-coded test models, or
 * a recogniser that holds its chunk. Audio a recogniser was given up on stays kept and is
 * recognised, at its own times, before the next run's audio.
 */
#include "Corvale/capture/MurmuroTranscriptionService.h"

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/capture/KeptAudioRefusedError.h"
#include "Corvale/capture/RecognizerStoppedError.h"
#include "Corvale/capture/tests/ScriptedTranscriber.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/RecordedEvents.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/Clock.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/testing/PreloadedModels.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <semaphore>
#include <utility>

namespace Corvale {
namespace {

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;
using namespace std::chrono;

// Amplitude of tone(). Converted to floats, it reaches the recogniser as 1000 / 32767, as the
// padding test checks.
constexpr std::int16_t loudLevel = 1000;

using testing::RecordedEvents;

// Alternates +loudLevel and -loudLevel sample by sample, so it has no silent samples at all. Its
// length over 16,000 gives seconds; for example, 20,000 samples are 1.25 s.
std::vector<std::int16_t> tone(std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? loudLevel : -loudLevel);
    }
    return samples;
}

// Loud audio whose newest 0.2 s are silent: consumed in one buffer once
// 15 s are buffered, it is cut whole.
std::vector<std::int16_t> chunkEndingInSilence(std::size_t count = 240'000)
{
    std::vector<std::int16_t> samples = tone(count);
    // 3,200 samples at 16 kHz are the silent 0.2 s. With the default 240,000 samples (15 s), each
    // such chunk is recognised whole, so its words start at a multiple of 15,000 ms.
    std::fill(samples.end() - 3'200, samples.end(), 0);
    return samples;
}

// One sentence long enough to leave the assembler as a paragraph at once.
std::string paragraph(const std::string& word)
{
    std::string text;
    // Gives 31 copies of the word separated by single spaces, then one closing full stop.
    for (int i = 0; i < 31; ++i) {
        text += (i == 0 ? "" : " ") + word;
    }
    return text + ".";
}

PCMBuffer int16Buffer(const std::vector<std::int16_t>& interleaved, std::uint32_t channels = 1)
{
    const auto frames = static_cast<std::uint32_t>(interleaved.size() / channels);
    // The capacity is at least 1 frame, so an empty vector still makes a valid buffer whose frame
    // length is 0.
    PCMBuffer buffer(
        AudioFormat(CommonFormat::pcmFormatInt16, 16000, channels, true), std::max<std::uint32_t>(frames, 1));
    // Copies the interleaved samples of every channel, starting at the first channel's data
    // pointer.
    std::copy(interleaved.begin(), interleaved.end(), buffer.int16ChannelData()[0]);
    buffer.setFrameLength(frames);
    return buffer;
}

// A service over a scripted recogniser, with what it delivers and reports.
struct Transcription {
    RecordedEvents events;
    testing::HeldBounds bounds;
    fakes::ScriptedTranscriber recognizer;
    // Counted each time the worker prepares a recogniser, so tests can tell whether it was loaded
    // again.
    std::atomic<int> preparations { 0 };
    std::function<void()> failPreparation;
    // Destroyed after the service and the worker: it waits for their work.
    Platform::qt::Executor engine { QStringLiteral("test-engine"), 1 };
    // The preparation runs failPreparation first, so a test can make it throw or block. Otherwise
    // it hands out the scripted recogniser's transcriber. The held bounds and their clock go to
    // the worker as well.
    std::shared_ptr<ParakeetWorker> worker = std::make_shared<ParakeetWorker>(
        engine,
        [this] {
            ++preparations;
            if (failPreparation) {
                failPreparation();
            }
            return recognizer.transcriber();
        },
        bounds, bounds.clock);
    MurmuroTranscriptionService service { engine, worker };
    std::vector<TranscriptUpdate> updates;
    std::vector<QThread*> deliveryThreads;
    // For each report that the recogniser was given up on: how many
    // updates came before it, and its reason.
    std::vector<std::pair<std::size_t, std::string>> stops;
    std::vector<RecognizerStoppedError::Kind> stopKinds;

    // Every recognizerStopped report must carry a RecognizerStoppedError. Its cause and kind are
    // recorded along with the number of updates delivered so far; any other exception fails the
    // test.
    Transcription()
    {
        QObject::connect(
            &service, &LocalTranscriptionService::recognizerStopped, &service, [this](const std::exception_ptr& why) {
                try {
                    std::rethrow_exception(why);
                } catch (const RecognizerStoppedError& error) {
                    stops.emplace_back(updates.size(), error.cause());
                    stopKinds.push_back(error.kind());
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "not a RecognizerStoppedError: " << error.what();
                }
            });
    }

    // Runs the start task to its end and returns the audio format the service asks for. Each
    // update is recorded together with the thread it was delivered on.
    AudioFormat start()
    {
        return runTask(service.start([this](const TranscriptUpdate& update) {
            updates.push_back(update);
            deliveryThreads.push_back(QThread::currentThread());
        }));
    }

    // Hands mono 16-bit samples to the service with a default input time.
    void consume(const std::vector<std::int16_t>& samples) { service.consume(int16Buffer(samples), {}); }

    std::vector<QString> texts() const
    {
        std::vector<QString> result;
        for (const TranscriptUpdate& update : updates) {
            result.push_back(update.text);
        }
        return result;
    }
};

// Tests declared with TEST_F reach the fixture's members directly, such as start(), consume(),
// recognizer and updates.
class MurmuroTranscriptionServiceTest : public ::testing::Test, public Transcription { };

TEST_F(MurmuroTranscriptionServiceTest, FinishDeliversTheAssembledChunksInOrderOnTheServiceThreadBeforeReturning)
{
    // The service asks for 16 kHz mono interleaved 16-bit audio, the format every buffer in these
    // tests is built in.
    EXPECT_EQ(start(), AudioFormat(CommonFormat::pcmFormatInt16, 16000, 1, true));
    recognizer.script("  one. ");
    recognizer.script("two.\n");
    std::vector<std::int16_t> first = tone(240'000);
    // A 0.2 s silence ending at sample 163,200 (10.2 s) gives the cut point. The first chunk is
    // 163,200 samples; the remaining 76,800 plus the 20,000 that follow make a second chunk of
    // 96,800 samples (6.05 s).
    std::fill(first.begin() + 160'000, first.begin() + 163'200, 0);
    consume(first);
    consume(tone(20'000));
    runTask(service.finish());

    EXPECT_EQ(recognizer.receivedSampleCounts(), (std::vector<std::size_t> { 163'200, 96'800 }));
    // The two trimmed replies come out joined as one final update spanning both chunks: 10,200 +
    // 6,050 = 16,250 ms.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].text, "one. two.");
    EXPECT_EQ(updates[0].startMilliseconds, 0);
    EXPECT_EQ(updates[0].durationMilliseconds, 10'200 + 6'050);
    EXPECT_TRUE(updates[0].isFinal);
    EXPECT_EQ(deliveryThreads, std::vector<QThread*> { service.thread() });
}

TEST_F(MurmuroTranscriptionServiceTest, ParagraphsAreDeliveredAsTheirChunksAreRecognised)
{
    start();
    recognizer.script(paragraph("alpha"));
    recognizer.script("tail");
    // The first 15 s chunk is recognised whole. The second, 250,000 samples, is recognised at
    // finish(), so its update starts at 15,000 ms and lasts 250,000 / 16 = 15,625 ms.
    consume(chunkEndingInSilence());
    consume(chunkEndingInSilence(250'000));
    runTask(service.finish());

    ASSERT_EQ(texts(), (std::vector<QString> { QString::fromStdString(paragraph("alpha")), "tail" }));
    EXPECT_EQ(updates[1].startMilliseconds, 15'000) << "the second chunk starts where the first ended";
    EXPECT_EQ(updates[1].durationMilliseconds, 15'625);
}

TEST_F(MurmuroTranscriptionServiceTest, AShortLastChunkIsPaddedWithSilenceAndRecognised)
{
    start();
    recognizer.script("see you tomorrow.");
    const std::vector<std::int16_t> lastWords = tone(8'000);
    // Half a second of audio, shorter than the 16,000 samples the recogniser is given.
    consume(lastWords);
    runTask(service.finish());

    const auto received = recognizer.received();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].size(), 16'000u);
    EXPECT_EQ(received[0][0], static_cast<float>(loudLevel) / 32767.0f);
    EXPECT_EQ(received[0][7'999], -static_cast<float>(loudLevel) / 32767.0f);
    // The second half is the zero padding that brings the 8,000 samples up to 16,000.
    EXPECT_EQ(std::count(received[0].begin() + 8'000, received[0].end(), 0.0f), 8'000);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].text, "see you tomorrow.");
    EXPECT_EQ(updates[0].startMilliseconds, 0);
    EXPECT_EQ(updates[0].durationMilliseconds, 500) << "the padding is not part of the timeline";
    // Padding a short chunk does not count as a failed chunk.
    EXPECT_EQ(events.count("murmuro_chunk_failed"), 0);
}

TEST_F(MurmuroTranscriptionServiceTest, FailedAndBlankRecognitionsDeliverNothingAndTheRunGoesOn)
{
    start();
    // The three 15 s chunks get a decoder failure, blank text and real text, in that order. Only
    // the third yields an update, starting at 30,000 ms.
    recognizer.scriptFailure([] { throw Murmuro::ASRError::processingFailed("decoder"); });
    recognizer.script(" \n\t ");
    recognizer.script("kept.");
    for (int i = 0; i < 3; ++i) {
        consume(chunkEndingInSilence());
    }
    runTask(service.finish());

    ASSERT_EQ(texts(), std::vector<QString> { "kept." });
    EXPECT_EQ(updates[0].startMilliseconds, 30'000);
    EXPECT_EQ(updates[0].durationMilliseconds, 15'000);
    EXPECT_EQ(events.count("murmuro_chunk_failed"), 1);
    EXPECT_TRUE(stops.empty()) << "a refused chunk leaves the recogniser working";
}

// A failure carrying ModelLoadFailure::stoppedCode, which the rows below expect to be reported as
// Kind::modelStopped.
Platform::PlatformError stoppedModel()
{
    return Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::stoppedCode,
        "Model /m/Encoder.mlmodelc/model.pt stopped: its process crashed (SIGSEGV)");
}

// Whatever a model does, every word said comes out once, in order and at
// its time: a recogniser given up on (its model stopped, it never
// answered, it failed chunk after chunk) leaves the rest of the run kept,
// and the next start, with the models loaded again, recognises that first.
// Only chunks a working recogniser refused are lost, and recorded.
TEST(MurmuroTranscriptionServiceKeptAudio, AudioNoRecognizerAnsweredIsRecognisedFirstAtTheNextStartAtItsOwnTimes)
{
    using Kind = RecognizerStoppedError::Kind;
    // A decoder failure, treated as a refused chunk: it is recorded as murmuro_chunk_failed and
    // lost, while the recogniser is not given up.
    const auto refuse = [] { throw Murmuro::ASRError::processingFailed("decoder"); };
    struct Row {
        const char* name;
        // The first recogniser's answers to the four chunks it is asked for.
        std::function<void(Transcription&)> script;
        // What the first run delivers, the chunks it keeps and why.
        std::vector<int> firstRun;
        int keptChunks;
        std::optional<Kind> stop;
        int refusedChunks;
    };
    // Each row scripts answers for four 15 s chunks. keptChunks counts the chunks kept once the
    // recogniser was given up on; refusedChunks counts the lost chunks recorded as
    // murmuro_chunk_failed.
    const std::vector<Row> rows {
        { "its model stops on the second chunk",
            [](Transcription& test) {
                test.recognizer.script(paragraph("w0"));
                test.recognizer.scriptFailure([] { throw stoppedModel(); });
            },
            { 0 }, 3, Kind::modelStopped, 0 },
        { "it never answers the second chunk",
            [](Transcription& test) {
                test.recognizer.script(paragraph("w0"));
                // A recogniser that never answers the second chunk is given up as noAnswer, like a
                // stopped model, and chunks 1 to 3 are kept.
                test.recognizer.scriptHang(test.bounds);
            },
            { 0 }, 3, Kind::noAnswer, 0 },
        { "it refuses one chunk",
            [&](Transcription& test) {
                test.recognizer.script(paragraph("w0"));
                test.recognizer.scriptFailure(refuse);
                test.recognizer.script(paragraph("w2"));
                test.recognizer.script(paragraph("w3"));
            },
            { 0, 2, 3 }, 0, std::nullopt, 1 },
        { "it refuses every chunk",
            [&](Transcription& test) {
                // Scripts only as many refusals as the worker tolerates. With four chunks the row
                // expects three lost, the recogniser given up as keepsFailing, and the fourth
                // chunk kept.
                for (int i = 0; i < ParakeetWorker::failuresBeforeGivingUp; ++i) {
                    test.recognizer.scriptFailure(refuse);
                }
            },
            {}, 1, Kind::keepsFailing, 3 },
        { "it refuses every chunk, each with an error of its own",
            [&](Transcription& test) {
                for (int i = 0; i < ParakeetWorker::failuresBeforeGivingUp; ++i) {
                    test.recognizer.scriptFailure([i] {
                        throw Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::refusedCode,
                            "Model /m/Decoder.mlmodelc/model.pt failed: index " + std::to_string(40 + i)
                                + " is out of bounds");
                    });
                }
            },
            {}, 1, Kind::keepsFailing, 3 },
    };
    // Each row builds a fresh Transcription, so counters, updates and kept audio start empty.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Transcription test;
        row.script(test);
        const auto textOf = [](int chunk) { return QString::fromStdString(paragraph("w" + std::to_string(chunk))); };

        test.start();
        for (int chunk = 0; chunk < 4; ++chunk) {
            test.consume(chunkEndingInSilence());
        }
        runTask(test.service.finish());

        std::vector<QString> expected;
        for (const int chunk : row.firstRun) {
            expected.push_back(textOf(chunk));
        }
        EXPECT_EQ(test.texts(), expected);
        // Kept audio is measured on the timeline, 15,000 ms per kept chunk.
        EXPECT_EQ(test.service.keptAudioDuration(), row.keptChunks * 15'000ms);
        ASSERT_EQ(test.stops.size(), row.stop ? 1u : 0u);
        if (row.stop) {
            EXPECT_EQ(test.stopKinds.at(0), *row.stop);
        }
        EXPECT_EQ(test.events.count("murmuro_chunk_failed"), row.refusedChunks);

        // The kept chunks are the last keptChunks of the four; for example, chunks 1 to 3 when
        // three were kept. The second start's recogniser is scripted for them before the new run's
        // audio.
        for (int chunk = 4 - row.keptChunks; chunk < 4; ++chunk) {
            test.recognizer.script(paragraph("w" + std::to_string(chunk)));
        }
        test.recognizer.script("after.");
        // This start first recognises the kept chunks, so their updates come before the new run's
        // "after.".
        test.start();
        test.consume(tone(20'000));
        runTask(test.service.finish());

        for (int chunk = 4 - row.keptChunks; chunk < 4; ++chunk) {
            expected.push_back(textOf(chunk));
        }
        expected.push_back("after.");
        EXPECT_EQ(test.texts(), expected);
        std::vector<std::int64_t> starts;
        for (const TranscriptUpdate& update : test.updates) {
            starts.push_back(update.startMilliseconds);
        }
        std::vector<std::int64_t> expectedStarts;
        for (const int chunk : row.firstRun) {
            expectedStarts.push_back(chunk * 15'000);
        }
        for (int chunk = 4 - row.keptChunks; chunk < 4; ++chunk) {
            expectedStarts.push_back(chunk * 15'000);
        }
        // The new run's own audio starts at 0, while kept chunks keep the times of their first
        // run.
        expectedStarts.push_back(0);
        EXPECT_EQ(starts, expectedStarts) << "each at its time on the timeline of its own run";
        EXPECT_EQ(test.service.keptAudioDuration(), 0ms);
        // A recogniser that was given up on is prepared afresh at the second start; one that only
        // refused a chunk is reused.
        EXPECT_EQ(test.preparations.load(), row.stop ? 2 : 1) << "only a recogniser given up on is loaded again";
        EXPECT_EQ(test.stops.size(), row.stop ? 1u : 0u);
    }
}

// A start that cannot recognise what was kept fails, and keeps it: the
// models that do not load again, and a recogniser that stops again on the
// kept audio, keep all that it did not recognise for the next try; a stop
// while a kept chunk is recognised keeps that chunk.
TEST_F(MurmuroTranscriptionServiceTest, KeptAudioStaysKeptUntilItIsRecognisedAndStopDoesNotDropIt)
{
    recognizer.script(paragraph("w0"));
    recognizer.scriptFailure([] { throw stoppedModel(); });
    // Three 15 s chunks and a 0.5 s tail. Chunk 0 is recognised and chunk 1 stops the model, so
    // chunks 1 and 2 and the tail are kept: 15,000 + 15,000 + 500 = 30,500 ms.
    start();
    for (int chunk = 0; chunk < 3; ++chunk) {
        consume(chunkEndingInSilence());
    }
    consume(tone(8'000));
    runTask(service.finish());
    ASSERT_EQ(service.keptAudioDuration(), 30'500ms);
    // stop() between runs leaves the kept audio untouched.
    service.stop();
    EXPECT_EQ(service.keptAudioDuration(), 30'500ms);

    // A start whose preparation throws passes that error on and keeps all the kept audio.
    failPreparation = [] { throw std::runtime_error("models missing"); };
    EXPECT_THROW(start(), std::runtime_error);
    EXPECT_EQ(service.keptAudioDuration(), 30'500ms);

    failPreparation = nullptr;
    // The next preparation recognises kept chunk 1 and then stops again on chunk 2. So start()
    // throws a RecognizerStoppedError, and chunk 2 plus the tail, 15,500 ms, stay kept.
    recognizer.script(paragraph("w1"));
    recognizer.scriptFailure([] { throw stoppedModel(); });
    try {
        start();
        ADD_FAILURE() << "a start whose recogniser stopped on the kept audio";
    } catch (const RecognizerStoppedError& error) {
        EXPECT_EQ(error.kind(), RecognizerStoppedError::Kind::modelStopped);
    }
    EXPECT_EQ(service.keptAudioDuration(), 15'500ms) << "the chunk recognised is no longer kept";
    // Audio consumed after the failed start belongs to no run and is dropped.
    consume(tone(20'000));
    runTask(service.finish());
    EXPECT_EQ(service.keptAudioDuration(), 15'500ms) << "no run took audio after the failed start";

    recognizer.script(paragraph("w2"));
    recognizer.script("last.");
    // recognizeKeptAudio prepares a recogniser again and replays chunk 2 and the tail without
    // opening a run. The tail's update starts at 45,000 ms and lasts 500 ms.
    runTask(service.recognizeKeptAudio([this](const TranscriptUpdate& update) { updates.push_back(update); }));

    EXPECT_EQ(texts(),
        (std::vector<QString> { QString::fromStdString(paragraph("w0")), QString::fromStdString(paragraph("w1")),
            QString::fromStdString(paragraph("w2")), "last." }));
    EXPECT_EQ(updates.back().startMilliseconds, 45'000);
    EXPECT_EQ(updates.back().durationMilliseconds, 500);
    EXPECT_EQ(service.keptAudioDuration(), 0ms);
    // Four preparations: the first run's, the one that threw, the one that stopped again, and the
    // replay's.
    EXPECT_EQ(preparations.load(), 4);

    // A new run whose recogniser stops on its only chunk of 20,000 samples, so 20,000 / 16 = 1,250
    // ms are kept.
    recognizer.scriptFailure([] { throw stoppedModel(); });
    start();
    consume(tone(20'000));
    runTask(service.finish());
    ASSERT_EQ(service.keptAudioDuration(), 1'250ms);

    // Stopped while the chunk is recognised, whose words then go nowhere.
    recognizer.scriptReply([this](const Platform::CancellationToken&) {
        // The reply blocks the engine thread until the service's thread has run stop(), so the
        // stop lands while this chunk is inside the recogniser.
        QMetaObject::invokeMethod(
            &service, [this] { service.stop(); }, Qt::BlockingQueuedConnection);
        return std::string("undelivered.");
    });
    EXPECT_THROW(
        runTask(service.recognizeKeptAudio([this](const TranscriptUpdate& update) { updates.push_back(update); })),
        Platform::CancellationError);
    // The replay ends with the stop, the recognition only once its call has
    // returned: the engine's one thread has done with it once it runs this.
    runTask(Platform::qt::runOffThread(engine, [] {}));
    // A stop during the replay keeps the chunk whose words it threw away.
    EXPECT_EQ(service.keptAudioDuration(), 1'250ms) << "the chunk under recognition is kept";
    // Still the four earlier updates: the reply "undelivered." went nowhere.
    EXPECT_EQ(texts().size(), 4u);
    // discardKeptAudio drops what is kept without recognising it.
    service.discardKeptAudio();
    EXPECT_EQ(service.keptAudioDuration(), 0ms);
}

// A kept chunk the recogniser refuses is not lost alone, as a live one is:
// the page said it was kept. It stays kept with every chunk after it, so
// their words still come in order; the replay fails with the refusal,
// naming the model and its words on one line (the third refusal in a row,
// which gives the recogniser up, too); and a later try transcribes them,
// each once and at its own time.
TEST(MurmuroTranscriptionServiceKeptAudio, AKeptChunkTheRecognizerRefusesStaysKeptWithEveryChunkAfterIt)
{
    int calls = 0;
    // calls numbers each refusal scripted, giving index 601, 602 and so on, so the expected
    // message can name the latest one.
    const auto refuse = [&calls](Transcription& test) {
        const std::string words = "Model /m/Decoder.mlmodelc/model.pt failed: RuntimeError: index "
            + std::to_string(600 + ++calls) + " is out of bounds";
        test.recognizer.scriptFailure(
            [words] { throw Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::refusedCode, words); });
    };
    const auto answer = [](int chunk) {
        return [chunk](Transcription& test) { test.recognizer.script(paragraph("w" + std::to_string(chunk))); };
    };
    using Script = std::function<void(Transcription&)>;
    struct Row {
        const char* name;
        // Transcribed again by a start, or by recognizeKeptAudio().
        bool throughStart;
        // The recogniser's answers in each try that fails.
        std::vector<std::vector<Script>> failedTries;
        // The kept chunks (1 to 3) the failed tries transcribed.
        std::vector<int> transcribedBeforeRefusal;
        int preparations;
    };
    // In every row, the first run keeps chunks 1 to 3 (45,000 ms). failedTries lists the replies
    // for each failing replay, and preparations is the count expected at the end.
    const std::vector<Row> rows {
        { "refused once, through a start", true, { { refuse } }, {}, 2 },
        { "refused once, through recognizeKeptAudio", false, { { refuse } }, {}, 2 },
        { "refused at every try, through a start", true, { { refuse }, { refuse }, { refuse } }, {}, 3 },
        { "refused at every try, through recognizeKeptAudio", false, { { refuse }, { refuse }, { refuse } }, {}, 3 },
        { "the second kept chunk refused", false, { { answer(1), refuse } }, { 1 }, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls = 0;
        Transcription test;
        test.recognizer.script(paragraph("w0"));
        test.recognizer.scriptFailure([] { throw stoppedModel(); });
        test.start();
        for (int chunk = 0; chunk < 4; ++chunk) {
            test.consume(chunkEndingInSilence());
        }
        runTask(test.service.finish());
        ASSERT_EQ(test.service.keptAudioDuration(), 45'000ms);
        // Returns the exception of one replay, made through start() and finish() or through
        // recognizeKeptAudio(), or null when it succeeded.
        const auto transcribeKeptAudio = [&]() -> std::exception_ptr {
            try {
                if (row.throughStart) {
                    test.start();
                    runTask(test.service.finish());
                } else {
                    runTask(test.service.recognizeKeptAudio(
                        [&test](const TranscriptUpdate& update) { test.updates.push_back(update); }));
                }
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        };

        for (const std::vector<Script>& replies : row.failedTries) {
            for (const Script& reply : replies) {
                reply(test);
            }
            const std::exception_ptr failure = transcribeKeptAudio();
            if (!failure) {
                ADD_FAILURE() << "a replay of refused audio that did not fail";
                break;
            }
            try {
                std::rethrow_exception(failure);
            } catch (const KeptAudioRefusedError& error) {
                // The user-facing message names only the model folder's last part and the words
                // after "failed: ", all on one line. cause() keeps the whole model error.
                EXPECT_EQ(std::string(error.what()),
                    "App 内置语音模型没能转写之前保留的录音（Decoder.mlmodelc：RuntimeError: index "
                        + std::to_string(600 + calls) + " is out of bounds）。");
                EXPECT_EQ(error.cause(),
                    "Model /m/Decoder.mlmodelc/model.pt failed: RuntimeError: index " + std::to_string(600 + calls)
                        + " is out of bounds");
            } catch (const std::exception& error) {
                ADD_FAILURE() << "not the refusal: " << error.what();
            }
            // Chunks replayed before the refusal are no longer kept. In the last row, chunk 1 is
            // recognised, and chunks 2 and 3, 30,000 ms, stay kept.
            EXPECT_EQ(test.service.keptAudioDuration(),
                (3 - static_cast<int>(row.transcribedBeforeRefusal.size())) * 15'000ms)
                << "the refused chunk and every one after it stay kept";
        }
        // The final try answers every chunk still kept, so it succeeds and empties the kept audio.
        for (int chunk = 1 + static_cast<int>(row.transcribedBeforeRefusal.size()); chunk < 4; ++chunk) {
            answer(chunk)(test);
        }
        EXPECT_EQ(transcribeKeptAudio(), nullptr);

        std::vector<QString> texts;
        std::vector<std::int64_t> starts;
        for (int chunk = 0; chunk < 4; ++chunk) {
            texts.push_back(QString::fromStdString(paragraph("w" + std::to_string(chunk))));
            starts.push_back(chunk * 15'000);
        }
        EXPECT_EQ(test.texts(), texts) << "each chunk's words once, in order";
        std::vector<std::int64_t> actualStarts;
        for (const TranscriptUpdate& update : test.updates) {
            actualStarts.push_back(update.startMilliseconds);
        }
        EXPECT_EQ(actualStarts, starts) << "each at its time";
        EXPECT_EQ(test.service.keptAudioDuration(), 0ms);
        EXPECT_EQ(test.events.count("murmuro_chunk_failed"), 0) << "nothing was lost";
        // Three refusals in a row give the recogniser up, so that row needs one more preparation
        // than a single refusal.
        EXPECT_EQ(test.preparations.load(), row.preparations) << "the third refusal in a row gives the recogniser up";
    }
}

TEST_F(MurmuroTranscriptionServiceTest, StopDeliversNothingMoreFromThatRunEvenWhatWasAlreadyRecognised)
{
    start();
    recognizer.script(paragraph("queued"));
    recognizer.script(paragraph("inflight"));
    consume(chunkEndingInSilence());
    recognizer.entered.acquire();
    recognizer.holding = true;
    consume(chunkEndingInSilence());
    // The first paragraph is posted before the second chunk is taken up.
    recognizer.entered.acquire();
    // The second entered.acquire() marks the second chunk as taken up while holding is set. These
    // 5,000 samples are still only buffered when stop() comes.
    consume(tone(5'000));

    // stop() comes while the first paragraph is posted but not delivered and the second chunk is
    // held, so neither is delivered.
    service.stop();
    recognizer.holding = false;
    recognizer.letGo.release();

    // The next run shares the recogniser, so its chunk is taken up only once
    // the stopped run's recognition has returned.
    recognizer.script("fresh.");
    start();
    consume(tone(20'000));
    runTask(service.finish());
    QCoreApplication::processEvents();

    ASSERT_EQ(texts(), std::vector<QString> { "fresh." });
    EXPECT_EQ(updates[0].startMilliseconds, 0) << "the new run's timeline starts at 0";
    EXPECT_EQ(updates[0].durationMilliseconds, 1'250);
    // The 5,000 samples buffered when stop() came are never given to the recogniser.
    EXPECT_EQ(recognizer.receivedSampleCounts(), (std::vector<std::size_t> { 240'000, 240'000, 20'000 }))
        << "the stopped run's buffered audio is dropped";
}

TEST_F(MurmuroTranscriptionServiceTest, StopWhileFinishingEndsTheFinishWithoutItsLastUpdates)
{
    start();
    recognizer.script("never shown.");
    recognizer.holding = true;
    consume(tone(30'000));
    // finish() hands the 30,000 samples to the recogniser, which holds them until letGo is
    // released after stop().
    QCoro::Task<> finishing = service.finish();
    recognizer.entered.acquire();

    service.stop();
    recognizer.holding = false;
    recognizer.letGo.release();
    // The finish ends after the stop without delivering "never shown.".
    runTask(std::move(finishing));
    // Whatever the recognition thread still posts comes after this turn.
    recognizer.script("later.");
    // This run consumes nothing, so the test expects its finish to deliver nothing and "later."
    // never to appear.
    start();
    runTask(service.finish());
    QCoreApplication::processEvents();

    EXPECT_TRUE(updates.empty());
}

TEST_F(MurmuroTranscriptionServiceTest, ANewStartDropsTheOldRunsAudio)
{
    start();
    // 100,000 samples, less than one 15 s chunk, stay buffered in the first run and are dropped by
    // the second start.
    consume(tone(100'000));
    recognizer.script("second run.");
    start();
    consume(tone(20'000));
    runTask(service.finish());

    EXPECT_EQ(recognizer.receivedSampleCounts(), std::vector<std::size_t> { 20'000 });
    ASSERT_EQ(texts(), std::vector<QString> { "second run." });
    EXPECT_EQ(updates[0].startMilliseconds, 0);
}

TEST_F(MurmuroTranscriptionServiceTest, AudioOutsideARunIsDroppedAndOnlyTheFirstChannelOf16BitAudioIsRead)
{
    // Before any start, consumed audio and finish() do nothing, and stop() may be called twice.
    consume(tone(20'000));
    runTask(service.finish());
    service.stop();
    service.stop();

    start();
    // A float buffer and an empty 16-bit buffer add nothing to the run.
    PCMBuffer floats(AudioFormat(CommonFormat::pcmFormatFloat32, 16000, 1, true), 4'000);
    floats.setFrameLength(4'000);
    service.consume(floats, {});
    service.consume(int16Buffer({}), {});
    std::vector<std::int16_t> stereo;
    // 17,000 stereo frames: the first channel counts frame % 100 and the second holds -5. Only the
    // first channel reaches the recogniser, as one chunk of 17,000 samples, long enough to need no
    // padding.
    for (int frame = 0; frame < 17'000; ++frame) {
        stereo.push_back(static_cast<std::int16_t>(frame % 100));
        stereo.push_back(-5);
    }
    service.consume(int16Buffer(stereo, 2), {});
    runTask(service.finish());
    // Audio after finish() belongs to no run, so the recogniser still received only one chunk.
    consume(tone(20'000));
    runTask(service.finish());

    const auto received = recognizer.received();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].size(), 17'000u);
    EXPECT_EQ(received[0][42], 42.0f / 32767.0f);
    EXPECT_EQ(received[0][16'999], 99.0f / 32767.0f);
}

TEST_F(MurmuroTranscriptionServiceTest, AFailedPreparationFailsStartLeavesNoRunAndIsTriedAgain)
{
    // The preparation's error reaches the caller of start() unchanged, with its user-facing
    // message.
    failPreparation
        = [] { throw BundledMurmuroModels::ModelError(BundledMurmuroModels::ModelError::Kind::resourcesMissing); };
    try {
        start();
        FAIL() << "expected the preparation's error";
    } catch (const BundledMurmuroModels::ModelError& error) {
        EXPECT_STREQ(error.what(), "App 内置语音模型不可用。");
    }
    consume(tone(20'000));
    runTask(service.finish());
    // Audio between a failed start and the next start is dropped.
    EXPECT_TRUE(recognizer.received().empty());

    failPreparation = nullptr;
    recognizer.script("works now.");
    start();
    consume(tone(20'000));
    runTask(service.finish());

    // Two preparations, because the failed one is tried again by the next start.
    EXPECT_EQ(preparations.load(), 2);
    EXPECT_EQ(texts(), std::vector<QString> { "works now." });
}

TEST_F(MurmuroTranscriptionServiceTest, AStartOvertakenWhileTheModelsLoadGivesUpAndOpensNoRun)
{
    // Both the fixture's preparation and the separate service's preparation below wait on proceed,
    // so the test decides when the models finish loading.
    std::binary_semaphore proceed { 0 };
    failPreparation = [&proceed] { proceed.acquire(); };
    const auto collect = [this](const TranscriptUpdate& update) { updates.push_back(update); };
    {
        SCOPED_TRACE("overtaken by stop()");
        // A service of its own whose worker's preparation blocks until proceed is released.
        MurmuroTranscriptionService loading(engine, std::make_shared<ParakeetWorker>(engine, [&proceed] {
            proceed.acquire();
            return ParakeetWorker::Transcriber(
                [](const std::vector<float>&, const Platform::CancellationToken&) { return std::string("never."); });
        }));
        QCoro::Task<AudioFormat> starting = loading.start(collect);
        // stop() arrives while the preparation still blocks. The start fails with
        // CancellationError once the preparation returns, and opens no run.
        loading.stop();
        proceed.release();
        EXPECT_THROW(runTask(std::move(starting)), Platform::CancellationError);
        loading.consume(int16Buffer(tone(20'000)), {});
        runTask(loading.finish());
        QCoreApplication::processEvents();
        EXPECT_TRUE(updates.empty()) << "no run took the audio";
    }
    {
        SCOPED_TRACE("overtaken by another start(), which awaits the same preparation");
        recognizer.script("the later run.");
        QCoro::Task<AudioFormat> first = service.start(collect);
        // The second start overtakes the first while both wait on one preparation. The first is
        // cancelled, the second opens the run, and the preparation runs only once.
        QCoro::Task<AudioFormat> second = service.start(collect);
        proceed.release();
        EXPECT_THROW(runTask(std::move(first)), Platform::CancellationError);
        runTask(std::move(second));
        consume(tone(20'000));
        runTask(service.finish());
        EXPECT_EQ(texts(), std::vector<QString> { "the later run." });
        EXPECT_EQ(preparations.load(), 1);
    }
}

TEST_F(MurmuroTranscriptionServiceTest, PreloadRecordsItsOutcomeAndAPreparedRecognizerIsKept)
{
    failPreparation = [] { throw std::runtime_error("no models"); };
    // A failing preload is recorded as murmuro_preload_failed and leaves nothing prepared, so the
    // next preload tries again.
    runTask(service.preload());
    EXPECT_EQ(events.count("murmuro_preload_failed"), 1);

    failPreparation = nullptr;
    runTask(service.preload());
    EXPECT_EQ(events.count("murmuro_preloaded"), 1);
    start();
    start();

    // Two preparations, both made by preload(); the two starts reuse the recogniser it kept.
    EXPECT_EQ(preparations.load(), 2);
}

// The engine's level-coded test models laid out as the application's
// resources hold the v2 transducer.
void writeParakeetResources(const std::filesystem::path& modelFolder)
{
    using Murmuro::testing::TransducerTestModels;
    const std::filesystem::path directory = modelFolder / "Models" / "parakeet-tdt-0.6b-v2-coreml";
    // Writes the TorchScript models and then a vocabulary file into the folder layout the
    // bundled-model loader reads in the test below.
    TransducerTestModels::writeTorchScript(directory, Murmuro::AsrModelVersion::v2);
    // The vocabulary is a JSON object mapping each token id, written as a string, to its token
    // text.
    Platform::json::Json vocabulary = Platform::json::Json::object();
    for (const auto& [id, token] : TransducerTestModels::vocabulary()) {
        vocabulary[std::to_string(id)] = token;
    }
    std::ofstream(directory / "parakeet_vocab.json") << vocabulary.dump();
}

// Level-coded speech: each token holds its level across one encoder frame.
std::vector<std::int16_t> spoken(std::size_t count, const std::vector<std::pair<int, int>>& frameAndToken)
{
    std::vector<std::int16_t> samples(count, 0);
    for (const auto& [frame, token] : frameAndToken) {
        // A token id becomes a level as a fraction of 10,000 of full scale. For example, token 500
        // gives round(0.05 × 32,767) = 1,638.
        const auto level = static_cast<std::int16_t>(std::lround(token / 10'000.0 * 32'767.0));
        // Fills exactly one encoder frame starting at frame × frameSamples; every other sample
        // stays 0, so frames must fit within count.
        const auto first = samples.begin() + frame * Murmuro::testing::TransducerTestModels::frameSamples;
        std::fill(first, first + Murmuro::testing::TransducerTestModels::frameSamples, level);
    }
    return samples;
}

TEST(MurmuroTranscriptionServiceOverBundledModels, TheEngineRecognisesEachRunIncludingAHalfSecondOne)
{
    QTemporaryDir resources;
    const std::filesystem::path root(resources.path().toStdString());
    writeParakeetResources(root / "MurmuroModels");
    Platform::testing::preloadModelsUnder(root);
    Platform::qt::Executor engine(QStringLiteral("test-engine"), 1);
    MurmuroTranscriptionService service(
        engine, std::make_shared<ParakeetWorker>(engine, ParakeetWorker::recognizerPreparation([root] {
            return BundledMurmuroModels::loadParakeetModels({ root });
        })));
    std::vector<TranscriptUpdate> updates;
    const auto collect = [&updates](const TranscriptUpdate& update) { updates.push_back(update); };

    runTask(service.start(collect));
    // Two seconds of audio with tokens 500 and 612 at frames 3 and 10. The second run is half a
    // second with token 77; although padded, it is timed at 500 ms and starts at 0.
    service.consume(int16Buffer(spoken(32'000, { { 3, 500 }, { 10, 612 } })), {});
    runTask(service.finish());
    runTask(service.start(collect));
    service.consume(int16Buffer(spoken(8'000, { { 2, 77 } })), {});
    runTask(service.finish());

    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].text, "w500 w612");
    EXPECT_EQ(updates[0].durationMilliseconds, 2'000);
    EXPECT_EQ(updates[1].text, "w77");
    EXPECT_EQ(updates[1].startMilliseconds, 0);
    EXPECT_EQ(updates[1].durationMilliseconds, 500);
}

// Quitting must not wait out a long recognition: destroying the service
// cancels it and waits a bounded time, whether or not the recogniser
// honours the cancellation. The recogniser that ignores it is held until the
// service is gone, so only a bounded wait lets the destruction return,
// however slow the machine.
TEST(MurmuroTranscriptionServiceShutdown, DestroyingItWithARecognitionInFlightCancelsItAndDoesNotWaitItOut)
{
    // Both cases destroy the service while its first chunk is inside the recogniser. kHangGuard
    // only bounds the waits if something goes wrong.
    for (const bool honoursCancellation : { true, false }) {
        SCOPED_TRACE(honoursCancellation ? "the recogniser stops when cancelled" : "the recogniser ignores it");
        std::binary_semaphore entered { 0 };
        std::binary_semaphore letGo { 0 };
        std::atomic<bool> cancelled = false;
        std::atomic<bool> returned = false;
        // Holds the first chunk until cancelled, or until the test lets it go;
        // after kHangGuard it gives up, so a fault fails the test instead of
        // hanging it.
        const ParakeetWorker::Transcriber holdingRecognizer
            = [&](const std::vector<float>&, const Platform::CancellationToken& cancellation) -> std::string {
            entered.release();
            if (honoursCancellation) {
                std::mutex mutex;
                std::condition_variable_any stopped;
                std::unique_lock lock(mutex);
                // The predicate is never true, so the wait ends only when the cancellation's stop
                // token is requested or kHangGuard runs out.
                stopped.wait_for(lock, cancellation.stopToken(), kHangGuard, [] { return false; });
                cancelled = cancellation.isCancelled();
                throw Platform::CancellationError();
            }
            (void)letGo.try_acquire_for(kHangGuard);
            returned = true;
            return "too late.";
        };
        Platform::qt::Executor engine(QStringLiteral("test-engine"), 1);
        // The engine is declared before the service and outlives it, so the recognition can still
        // end on the engine's thread after the service is gone.
        auto service = std::make_unique<MurmuroTranscriptionService>(
            engine, std::make_shared<ParakeetWorker>(engine, [&] { return holdingRecognizer; }));
        std::vector<TranscriptUpdate> updates;
        runTask(service->start([&updates](const TranscriptUpdate& update) { updates.push_back(update); }));
        service->consume(int16Buffer(chunkEndingInSilence()), {});
        entered.acquire();

        // Destroying the service must return while the recognition still runs, in both cases. The
        // recogniser that ignores cancellation is held until letGo is released below.
        service.reset();
        EXPECT_FALSE(returned.load()) << "destroying the service waited for the recognition to return";

        letGo.release();
        // Shutting the engine down runs its queued work and waits at most kHangGuard for the
        // recognition to return.
        ASSERT_TRUE(engine.shutdown(kHangGuard, Platform::qt::Executor::QueuedWork::run))
            << "the recognition never returned";
        // Only the recogniser that waits on the token sees the cancellation; the other never
        // checks it.
        EXPECT_EQ(cancelled.load(), honoursCancellation) << "destroying the service did not cancel the recognition";
        // Anything the recognition posted after the service was destroyed must not reach the
        // update handler.
        QCoreApplication::processEvents();
        EXPECT_TRUE(updates.empty());
    }
}

} // namespace
} // namespace Corvale

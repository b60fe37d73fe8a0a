/*
 * Tests of the end-of-utterance streaming recogniser at its 160 ms chunk size, over scripted
 * encoder, decoder and joint models whose plans list the token ids each chunk yields. A chunk is
 * 2560 samples and each decoded chunk moves the stream on by 1280, so chunks overlap by half;
 * tests compare what the encoder received with melOf of the same samples. The fixture's callbacks
 * record each partial text, tagged with the buffered sample count at that moment, and each
 * confirmed end of utterance. The last two tests run a generated TorchScript set through the
 * runtime instead of the scripted models.
 */
#include "EouTestModels.h"
#include "SlidingWindowHarness.h"

#include "Murmuro/shared/ASRError.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/streaming/StreamingEouAsrManager.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Murmuro {

using Murmuro::testing::EouScriptedModels;
using Murmuro::testing::SystemLogRecorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

using Plan = EouScriptedModels::ChunkPlan;
using Murmuro::testing::pcmBuffer;
using Murmuro::testing::rampAudio;

// The token id the plans use to mark an end of utterance.
constexpr int kEou = 1024;

// Zero-pads `count` samples from `first` to a whole 2560-sample chunk, as a short tail is padded,
// and returns its flat mel features. For example, melOf(audio, 3840, 1280) is the last 1280
// samples plus 1280 zeros.
std::vector<float> melOf(const std::vector<float>& audio, std::size_t first, std::size_t count)
{
    std::vector<float> chunk(2560, 0.0f);
    std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(first), count, chunk.begin());
    NeMoMelSpectrogram mel;
    return mel.computeFlat(chunk, 0).mel;
}

// One ChunkPlan per chunk, in decode order, holding that chunk's token ids.
std::vector<Plan> plans(std::initializer_list<std::vector<int>> codes)
{
    std::vector<Plan> result;
    for (const auto& chunk : codes) {
        result.push_back({ chunk });
    }
    return result;
}

// An ms160 recogniser over the scripted models, words "five" to "eight" for
// ids 5 to 8; its callbacks record what they get.
class EouManagerTest : public ::testing::Test {
protected:
    EouManagerTest()
    {
        // Ids 5 to 8 are spelled with the word-start mark, so decoded text reads "five six ...".
        Murmuro::testing::writeVocabulary(folder_ / "vocab.json",
            { { "5", "\u2581five" }, { "6", "\u2581six" }, { "7", "\u2581seven" }, { "8", "\u2581eight" } });
    }

    std::unique_ptr<StreamingEouAsrManager> makeManager(int debounceMs = 1280, bool debugFeatures = false)
    {
        auto manager = std::make_unique<StreamingEouAsrManager>(
            Platform::ml::ModelConfiguration {}, StreamingChunkSize::ms160, debounceMs, debugFeatures);
        // Each partial is stored as "text @n", where n is the samples still buffered when the
        // callback ran. The lambda holds the raw pointer, which stays valid after the unique_ptr
        // is returned.
        manager->setPartialCallback([this, raw = manager.get()](const std::string& text) {
            // Outside the lock: the manager answers from inside its callback.
            partials_.push_back(text + " @" + std::to_string(raw->bufferedSampleCount()));
        });
        manager->setEouCallback([this](const std::string& text) { endsOfUtterance_.push_back(text); });
        return manager;
    }

    void load(StreamingEouAsrManager& manager)
    {
        manager.loadModels(
            fakes_.encoder, fakes_.decoder, fakes_.joint, std::make_shared<const Tokenizer>(folder_ / "vocab.json"));
    }

    void feed(StreamingEouAsrManager& manager, std::size_t samples)
    {
        // Feeds silence and expects process() to return empty text.
        EXPECT_EQ(manager.process(pcmBuffer(std::vector<float>(samples, 0.0f))), "");
    }

    ScratchDirectory folder_;
    EouScriptedModels fakes_;
    SystemLogRecorder log_ { "StreamingEOU" };
    std::vector<std::string> partials_;
    std::vector<std::string> endsOfUtterance_;
};

} // namespace

TEST_F(EouManagerTest, AChunkIsDecodedOnceWholeAndTheStreamMovesOnByItsShift)
{
    const auto manager = makeManager();
    EXPECT_THAT(log_.messages(), Contains("Initialized with chunk size: 160ms, EOU debounce: 1280ms"));
    load(*manager);
    // 2559 samples are one short of a chunk, so nothing reaches the encoder. The 2560th sample
    // completes it, and the shift leaves 1280 buffered.
    feed(*manager, 2559);
    EXPECT_EQ(fakes_.encoder->predictionCount(), 0);
    feed(*manager, 1);
    EXPECT_EQ(fakes_.encoder->predictionCount(), 1);
    EXPECT_EQ(manager->bufferedSampleCount(), 1280u);

    EouScriptedModels fresh;
    const auto second = makeManager();
    second->loadModels(fresh.encoder, fresh.decoder, fresh.joint, nullptr);
    // 5120 samples make three chunks, from 0, 1280 and 2560, each 2560 long, and leave 3840 to
    // 5120 buffered.
    const auto audio = rampAudio(5120);
    EXPECT_EQ(second->process(pcmBuffer(audio)), "");
    EXPECT_EQ(fresh.encodedChunks(),
        (std::vector<std::vector<float>> {
            melOf(audio, 0, 2560), melOf(audio, 1280, 2560), melOf(audio, 2560, 2560) }));
    EXPECT_EQ(second->bufferedSampleCount(), 1280u);
    EXPECT_EQ(second->processedChunks(), 3);
    EXPECT_EQ(second->totalSamplesProcessed(), 3 * 1280);
    // Here the channel cache length grows by one per chunk.
    EXPECT_EQ(second->caches().cacheLastChannelLen.value(0), 3.0);
}

TEST_F(EouManagerTest, FinishDecodesEveryBufferedChunkThenThePaddedRest)
{
    const auto manager = makeManager();
    load(*manager);
    fakes_.plan(plans({ { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 } }));
    const auto audio = rampAudio(5120);
    manager->appendAudio(pcmBuffer(audio));
    // appendAudio() only buffers; decoding waits for finish().
    EXPECT_EQ(fakes_.encoder->predictionCount(), 0);

    EXPECT_EQ(manager->finish(), "five six seven eight");
    EXPECT_EQ(fakes_.encodedChunks(),
        (std::vector<std::vector<float>> {
            melOf(audio, 0, 2560), melOf(audio, 1280, 2560), melOf(audio, 2560, 2560), melOf(audio, 3840, 1280) }));
    EXPECT_EQ(manager->bufferedSampleCount(), 0u);
    // finish() also clears the accumulated ids.
    EXPECT_THAT(manager->accumulatedTokenIds(), IsEmpty());
    // Each after its chunk's shift left the buffer.
    EXPECT_THAT(
        partials_, ElementsAre("five @3840", "five six @2560", "five six seven @1280", "five six seven eight @0"));
}

TEST_F(EouManagerTest, FinishOnAShortTailOnceThenEmpty)
{
    // In the second case, the whole chunk from 0 to 2560 shifts the stream to 1280, so the tail is
    // the 1720 samples from 1280 to 3000, zero-padded.
    const struct {
        const char* name;
        std::size_t samples;
        std::vector<Plan> chunks;
        // First sample and length of each chunk decoded.
        std::vector<std::pair<std::size_t, std::size_t>> decoded;
        const char* transcript;
    } cases[] = {
        { "shorter than a chunk", 100, plans({ { 5, 6 } }), { { 0, 100 } }, "five six" },
        // The tail starts where the whole chunk's shift left the stream,
        // not at the start of what the buffer still holds.
        { "a chunk and a tail", 3000, plans({ { 5, 0 }, { 6, 0 } }), { { 0, 2560 }, { 1280, 1720 } }, "five six" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EouScriptedModels fakes;
        fakes.plan(c.chunks);
        const auto manager = makeManager();
        manager->loadModels(
            fakes.encoder, fakes.decoder, fakes.joint, std::make_shared<const Tokenizer>(folder_ / "vocab.json"));
        const auto audio = rampAudio(c.samples);
        manager->appendAudio(pcmBuffer(audio));
        EXPECT_EQ(manager->finish(), c.transcript);
        std::vector<std::vector<float>> expected;
        for (const auto& [first, count] : c.decoded) {
            expected.push_back(melOf(audio, first, count));
        }
        EXPECT_EQ(fakes.encodedChunks(), expected);
        EXPECT_EQ(manager->bufferedSampleCount(), 0u);
        // The second finish() has nothing left: it returns "" and no further chunk reaches the
        // encoder.
        EXPECT_EQ(manager->finish(), "");
        EXPECT_EQ(fakes.encoder->predictionCount(), static_cast<int>(c.decoded.size()));
    }
}

TEST_F(EouManagerTest, ALiveStreamHoldsUnderTwoChunksWhateverItsLength)
{
    const auto manager = makeManager();
    load(*manager);
    // Pieces that never end on a shift, so the stream is never wholly
    // consumed.
    for (int call = 0; call < 200; ++call) {
        feed(*manager, 1000);
        // Held audio stays under two chunks (5120 samples) after every call.
        ASSERT_LT(manager->heldSampleCount(), 2u * 2560u) << "after call " << call + 1;
    }
    // 200 × 1000 = 200000 samples. The first chunk needs 2560 and each further one 1280 more, so
    // (200000 − 2560) / 1280 gives 154 whole shifts, plus the first chunk makes 155.
    EXPECT_EQ(manager->processedChunks(), (200 * 1000 - 2560) / 1280 + 1);
}

TEST_F(EouManagerTest, WithoutModelsNothingIsDecodedAndDueAudioStaysBuffered)
{
    const auto manager = makeManager();
    // With nothing buffered, finish() returns "" even without models.
    EXPECT_EQ(manager->finish(), "");

    const auto notInitialized = [](const auto& action) {
        try {
            action();
            ADD_FAILURE() << "decoded";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
        }
    };
    // A due chunk throws notInitialized and is left in the buffer.
    notInitialized([&] { feed(*manager, 2560); });
    EXPECT_EQ(manager->bufferedSampleCount(), 2560u);
    manager->reset();
    manager->appendAudio(pcmBuffer(std::vector<float>(100, 0.0f)));
    // finish() on a lone short tail throws the same way.
    notInitialized([&] { manager->finish(); });
    // Zero-extended to the chunk and kept.
    EXPECT_EQ(manager->bufferedSampleCount(), 2560u);
}

TEST_F(EouManagerTest, OnlyChunksThatAddWordsCallThePartialCallbackWithTheWholeTranscript)
{
    const auto manager = makeManager();
    load(*manager);
    // The second chunk yields nothing, so no partial is called for it; 2560 + 2 × 1280 samples
    // give exactly the three chunks.
    fakes_.plan(plans({ { 5, 0 }, { 0, 0 }, { 6, 7 } }));
    feed(*manager, 2560 + 2 * 1280);
    EXPECT_THAT(partials_, ElementsAre("five @3840", "five six seven @1280"));
}

TEST_F(EouManagerTest, TheEndOfUtteranceIsConfirmedOnceAfterTheDebounce)
{
    // Chunks count from 1 and each moves the stream on 1280 samples, 80 ms. With 1280 ms of
    // debounce, an end of utterance seen from chunk 1 is confirmed 16 chunks later, at 17; with 0
    // ms it is confirmed at once. With 160 ms, the word in chunk 2 starts the wait over, so it
    // runs from chunk 3 to chunk 5. A chunk holding a word as well as the end token never starts
    // the wait.
    const struct {
        const char* name;
        int debounceMs;
        std::vector<Plan> chunks;
        // The chunk (from 1) after which it is confirmed; 0 for never.
        int confirmedAt;
    } cases[] = {
        { "1280 ms", 1280, std::vector<Plan>(20, Plan { { kEou, 0 } }), 17 },
        { "0 ms", 0, std::vector<Plan>(3, Plan { { kEou, 0 } }), 1 },
        { "a word before it starts over", 160,
            plans({ { kEou, 0 }, { 5, kEou }, { kEou, 0 }, { kEou, 0 }, { kEou, 0 } }), 5 },
        { "words with it never start", 0, plans({ { 5, kEou }, { 6, kEou }, { 5, kEou }, { 6, kEou } }), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.plan(c.chunks);
        endsOfUtterance_.clear();
        const auto manager = makeManager(c.debounceMs);
        load(*manager);
        // A first half chunk, so each later 1280 samples completes exactly one chunk.
        feed(*manager, 1280);
        int confirmedAt = 0;
        for (int chunk = 1; chunk <= static_cast<int>(c.chunks.size()); ++chunk) {
            feed(*manager, 1280);
            if (manager->eouDetected() && confirmedAt == 0) {
                confirmedAt = chunk;
            }
        }
        EXPECT_EQ(confirmedAt, c.confirmedAt);
        // The callback fires once, at confirmation, or not at all.
        EXPECT_EQ(endsOfUtterance_.size(), c.confirmedAt > 0 ? 1u : 0u);
    }
    // The first case's 17th chunk is logged as chunk 16.
    EXPECT_THAT(log_.messages(), Contains("EOU confirmed at chunk 16 after 1280ms silence"));
}

TEST_F(EouManagerTest, NoSecondConfirmationUntilAReset)
{
    const auto manager = makeManager(0);
    load(*manager);
    fakes_.plan(plans({ { 5, kEou }, { kEou, 0 }, { 6, 0 }, { kEou, 0 }, { kEou, 0 } }));
    // 2560 + 4 × 1280 samples are the five planned chunks. The word chunk carrying the end token
    // does not start the wait; chunk 2 confirms at once with "five"; the ends in chunks 4 and 5
    // bring no second callback.
    feed(*manager, 2560 + 4 * 1280);
    EXPECT_THAT(endsOfUtterance_, ElementsAre("five"));

    manager->reset();
    EXPECT_FALSE(manager->eouDetected());
    fakes_.plan(plans({ { kEou, 0 } }));
    feed(*manager, 2560);
    // After reset() the next end is confirmed again, with the emptied transcript as its text.
    EXPECT_THAT(endsOfUtterance_, ElementsAre("five", ""));
}

TEST_F(EouManagerTest, AResetStartsOverWithTheModelsAndCallbacks)
{
    const auto manager = makeManager(0, true);
    load(*manager);
    fakes_.plan(plans({ { 5, 0 }, { kEou, 0 } }));
    // Two chunks and 700 samples more, all discarded by the reset.
    feed(*manager, 2560 + 1280 + 700);
    manager->reset();
    EXPECT_EQ(manager->bufferedSampleCount(), 0u);
    EXPECT_THAT(manager->accumulatedTokenIds(), IsEmpty());
    EXPECT_FALSE(manager->eouDetected());
    EXPECT_EQ(manager->processedChunks(), 0);
    EXPECT_EQ(manager->totalSamplesProcessed(), 0);
    EXPECT_EQ(manager->caches().cacheLastChannelLen.value(0), 0.0);
    // The caches come back zeroed at their full shapes.
    EXPECT_EQ(manager->caches().cacheLastChannel.shape(), (Platform::ml::MultiArray::Shape { 17, 1, 70, 512 }));
    EXPECT_EQ(manager->caches().preCache.shape(), (Platform::ml::MultiArray::Shape { 1, 128, 16 }));

    fakes_.plan(plans({ { 6, 0 } }));
    const auto runsBefore = fakes_.decoderTargets().size();
    feed(*manager, 2560);
    // The first decoder run after the reset is fed the blank id, so the decoder starts from
    // scratch.
    EXPECT_EQ(fakes_.decoderTargets().at(runsBefore), RnntDecoder::blankId);
    EXPECT_EQ(manager->finish(), "six");
    EXPECT_EQ(partials_.back(), "six @1280");
    manager->saveDebugFeatures(folder_ / "dump.json");
    // The dump holds two chunks of 128 × 17 features: the chunk fed after the reset and the tail
    // finish() decoded. The chunks from before the reset are gone.
    EXPECT_EQ(Platform::json::parse(Platform::readWholeFile(folder_ / "dump.json"))["count"], 2 * 128 * 17);
}

TEST_F(EouManagerTest, AFailedChunkStaysAtTheHeadOfTheBuffer)
{
    // An encoder that throws leaves the caches as chunk 1 set them (length 1). An encoder that
    // runs but lacks an output has already replaced them (length 2).
    const struct {
        const char* name;
        Plan failing;
        // The chunk's cache replacements survive only a failure after them.
        double cacheLength;
    } cases[] = {
        { "encoder failure", { { 0, 0 }, true, false }, 1.0 },
        { "missing encoder output", { { 0, 0 }, false, true }, 2.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EouScriptedModels fakes;
        fakes.plan({ Plan { { 5, 0 } }, c.failing, Plan { { 6, 0 } } });
        const auto manager = makeManager(1280, true);
        manager->loadModels(
            fakes.encoder, fakes.decoder, fakes.joint, std::make_shared<const Tokenizer>(folder_ / "vocab.json"));
        const auto audio = rampAudio(3840);
        // Of the 3840 samples, chunk 1 from 0 decodes "five", and chunk 2 from 1280 fails and
        // throws.
        EXPECT_ANY_THROW(manager->process(pcmBuffer(audio)));
        // The failed chunk's 2560 samples stay buffered, and the counters stand at one chunk.
        EXPECT_EQ(manager->bufferedSampleCount(), 2560u);
        EXPECT_EQ(manager->accumulatedTokenIds(), std::vector<int> { 5 });
        EXPECT_EQ(manager->processedChunks(), 1);
        EXPECT_EQ(manager->totalSamplesProcessed(), 1280);
        EXPECT_EQ(manager->caches().cacheLastChannelLen.value(0), c.cacheLength);
        manager->saveDebugFeatures(folder_ / "dump.json");
        // The failed chunk's features are in the dump next to the first chunk's.
        EXPECT_EQ(Platform::json::parse(Platform::readWholeFile(folder_ / "dump.json"))["count"], 2 * 128 * 17);

        // The next call tries the same chunk again.
        EXPECT_EQ(manager->process(pcmBuffer({})), "");
        const auto chunks = fakes.encodedChunks();
        ASSERT_EQ(chunks.size(), 3u);
        // The retry sends the failed chunk's exact features again.
        EXPECT_EQ(chunks[2], chunks[1]);
        // The third plan entry yields "six" on the retry.
        EXPECT_EQ(manager->finish(), "five six");
    }
    try {
        EouScriptedModels fakes;
        fakes.plan({ Plan { { 0, 0 }, false, true } });
        const auto manager = makeManager();
        manager->loadModels(fakes.encoder, fakes.decoder, fakes.joint, nullptr);
        feed(*manager, 2560);
        ADD_FAILURE() << "decoded";
    } catch (const ASRError& error) {
        // The same "ASR processing failed: " prefix as the refused silence below, followed by the
        // cause.
        EXPECT_STREQ(error.what(), "ASR processing failed: Missing encoder output");
    }
}

TEST_F(EouManagerTest, InjectedSilenceIsBufferedAndNonsenseDurationsAreRefused)
{
    const auto manager = makeManager();
    // At 16000 samples per second, 0.5 s is 8000 and 0.00001 s is 0.16, which comes to no whole
    // sample; 60 s, the largest accepted, is 960000.
    const struct {
        double seconds;
        std::size_t samples;
    } buffered[] = {
        { 0.5, 8000 },
        { 0.00001, 0 },
        { 60.0, 960000 },
    };
    for (const auto& c : buffered) {
        SCOPED_TRACE(c.seconds);
        manager->reset();
        manager->injectSilence(c.seconds);
        EXPECT_EQ(manager->bufferedSampleCount(), c.samples);
    }
    // Each refused call would have asked for gigabytes or nonsense.
    for (const double seconds :
        { -1.0, 60.001, 134217.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(seconds);
        manager->reset();
        try {
            manager->injectSilence(seconds);
            ADD_FAILURE() << "buffered";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), Murmuro::ASRErrorKind::processingFailed);
            EXPECT_THAT(error.what(), StartsWith("ASR processing failed: Silence of "));
        }
        // A refused call leaves the buffer as it was, empty.
        EXPECT_EQ(manager->bufferedSampleCount(), 0u);
    }
}

TEST_F(EouManagerTest, TheDebugDumpHoldsEveryChunksFeatures)
{
    const auto quiet = makeManager();
    // A manager that never recorded still writes a dump, with an empty array and a count of 0.
    quiet->saveDebugFeatures(folder_ / "empty.json");
    const std::string empty = Platform::readWholeFile(folder_ / "empty.json");
    EXPECT_EQ(Platform::json::parse(empty),
        (Platform::json::Json { { "mel_features", Platform::json::Json::array() }, { "count", 0 } }));

    const auto recording = makeManager(1280, true);
    load(*recording);
    const auto audio = rampAudio(5120);
    recording->process(pcmBuffer(audio));
    recording->saveDebugFeatures(folder_ / "dump.json");
    const std::string text = Platform::readWholeFile(folder_ / "dump.json");
    // The dump is indented, not written on one line.
    EXPECT_NE(text.find("\n  "), std::string::npos);
    const auto dump = Platform::json::parse(text);
    // 5120 samples make three chunks of 128 × 17 features: 3 × 2176 = 6528.
    EXPECT_EQ(dump["count"], 6528);
    ASSERT_EQ(dump["mel_features"].size(), 6528u);
    EXPECT_FLOAT_EQ(dump["mel_features"][0].get<float>(), melOf(audio, 0, 2560)[0]);
    EXPECT_THAT(log_.messages(), Contains("Dumped 6528 features to " + (folder_ / "dump.json").string()));
}

TEST_F(EouManagerTest, TheGeneratedModelSetRunsThroughTheRuntime)
{
    Murmuro::testing::writeEouTorchScriptSet(folder_ / "160ms");
    const auto manager = makeManager(0);
    manager->loadModels(folder_ / "160ms");
    EXPECT_THAT(log_.messages(), Contains("Models loaded successfully."));
    // Silence reads as the end of an utterance.
    feed(*manager, 2560);
    EXPECT_TRUE(manager->eouDetected());
    EXPECT_THAT(endsOfUtterance_, ElementsAre(""));
    // A loud stretch reads as blank.
    std::vector<float> loud(1280);
    for (std::size_t i = 0; i < loud.size(); ++i) {
        loud[i] = i % 2 == 0 ? 0.5f : -0.5f;
    }
    // Each 1280-sample piece completes one more chunk, three in all.
    manager->process(pcmBuffer(loud));
    manager->process(pcmBuffer(loud));
    EXPECT_EQ(manager->processedChunks(), 3);
    EXPECT_EQ(manager->caches().cacheLastChannelLen.value(0), 3.0);
    EXPECT_EQ(manager->caches().cacheLastTime.value(0), 3.0);
    EXPECT_EQ(manager->finish(), "");
    // A folder with no model set throws.
    EXPECT_ANY_THROW(makeManager()->loadModels(folder_ / "missing"));
}

// A load that fails after the encoder keeps the encoder it loaded, which
// starts from zeroed caches: the caches stay in the state of the encoder
// that made them.
TEST_F(EouManagerTest, AnEncoderLoadedByAFailedLoadStartsFromZeroedCaches)
{
    Murmuro::testing::writeEouTorchScriptSet(folder_ / "160ms");
    const auto manager = makeManager(0);
    manager->loadModels(folder_ / "160ms");
    // Two chunks, leaving 1280 samples buffered.
    feed(*manager, 2560 + 1280);
    EXPECT_EQ(manager->caches().cacheLastChannelLen.value(0), 2.0);

    // The decoder file is gone, so the next load fails after the encoder has loaded.
    std::filesystem::remove_all(folder_ / "160ms" / ModelNames::ParakeetEOU::decoderFile);
    EXPECT_ANY_THROW(manager->loadModels(folder_ / "160ms"));
    // The 1280 more complete one chunk with the buffered half; a length of 1 rather than 3 shows
    // the cache count began again.
    feed(*manager, 1280);
    EXPECT_EQ(manager->caches().cacheLastChannelLen.value(0), 1.0);
}

} // namespace Murmuro

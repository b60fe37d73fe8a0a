/*
 * Exercises TdtDecoderV3's greedy token-and-duration decoding through a scripted fake decoder and
 * joint. TdtFakes builds an encoder output whose frames name themselves, answers joint calls from
 * a per-frame script and records every (frame, label) joint call and decoder label; its decoder's
 * h and c outputs count steps. A table of windows covers frame advance, symbol and token limits
 * and the last-chunk flush. Further tests cover the start frame after a carried time jump, state
 * carried between windows, rejected model outputs, a state left untouched by failure or
 * cancellation, and populatePreparedDecoderProjection's layouts and checks.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/TdtDecoderV3.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/shared/ANEOptimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

using namespace Murmuro;
using Murmuro::testing::ScriptedModel;
using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

namespace {

constexpr int B = 8192; // the v3 blank
// Matches a script line whatever label the joint is fed.
constexpr int kAnyLabel = -1;

using Evaluations = std::vector<std::pair<int, int>>; // (frame, label) per joint call

// What the fake joint answers.
struct Answer {
    // Defaults answer blank with duration class 1, which moves on one frame.
    int token = B;
    float probability = 0.5f;
    int durationClass = 1;
};

// One line of a joint script: at `frame` with `label` (or any label), answer
// these in turn; the last one repeats.
struct Line {
    int frame;
    int label;
    std::vector<Answer> answers;
};

Answer blank(int durationClass = 1)
{
    return { B, 0.5f, durationClass };
}

Answer token(int id, int durationClass = 1, float probability = 0.5f)
{
    return { id, probability, durationClass };
}

// Encoder output whose frame i holds i in its first element, so the joint
// can tell which frame it was given.
MultiArray frameIndexedEncoderOutput(int frames, bool timeMajor = false)
{
    MultiArray output(
        timeMajor ? MultiArray::Shape { 1, frames, 1024 } : MultiArray::Shape { 1, 1024, frames }, DataType::float32);
    // Only channel 0 of each frame is set. Time-major puts frames on axis 1, channel-major on axis
    // 2, so both layouts carry the same numbers.
    for (int i = 0; i < frames; ++i) {
        output.setValue(timeMajor ? MultiArray::Shape { 0, i, 0 } : MultiArray::Shape { 0, 0, i }, i);
    }
    return output;
}

MultiArray filled(const MultiArray::Shape& shape, double value, DataType type = DataType::float32)
{
    return ScriptedModel::filledArray(shape, value, type);
}

// The result is always float32, whatever type the input has; the fake decoder uses it so h_out and
// c_out grow by a fixed amount each step.
MultiArray plusConstant(const MultiArray& array, double constant)
{
    MultiArray result(array.shape(), DataType::float32);
    for (std::int64_t i = 0; i < array.count(); ++i) {
        result.setValue(i, array.value(i) + constant);
    }
    return result;
}

// The fake decoder fills every element with the label, so element 0 is enough.
int labelOf(const MultiArray& decoderOutput)
{
    return static_cast<int>(decoderOutput.value(0));
}

// The window a test decodes.
struct Window {
    int frames = 6;
    int length = -1; // encoderSequenceLength; -1: frames
    int actual = -1; // actualAudioFrames; -1: length
    // Passed through unchanged, so it moves the start frame together with any carried time jump.
    int adjustment = 0;
    bool last = false;
    // Added to each timestamp: with offset 100, an emission at frame 1 is stamped 101.
    int offset = 0;
    bool timeMajor = false;
};

// A fake decoder and joint over scripted answers.
//
// Decoder: "decoder" is [1, 640, 1] filled with the label, h_out = h_in + 1,
// c_out = c_in + 2 (so the arrays count decoder steps). Joint: reads the
// frame from element 0 of the encoder step and the label from element 0 of
// the decoder step, answers from the script, blank of class 1 otherwise.
struct TdtFakes {
    // Resolves the -1 defaults in order: length falls back to frames, then actual falls back to
    // length. It builds a default ASRConfig with only tdtConfig replaced and a fresh encoder
    // output for each call.
    TdtHypothesis decode(TdtDecoderState& state, const Window& window, const TdtConfig& tdt = {},
        const Platform::CancellationToken& cancellation = {})
    {
        const int length = window.length < 0 ? window.frames : window.length;
        const int actual = window.actual < 0 ? length : window.actual;
        ASRConfig config;
        config.tdtConfig = tdt;
        return TdtDecoderV3(config).decodeWithTimings(frameIndexedEncoderOutput(window.frames, window.timeMajor),
            length, actual, decoder, joint, state, window.adjustment, window.last, window.offset, cancellation);
    }

    // Restarts every line's answer sequence. Evaluations and decoderLabels are not cleared here,
    // so callers clear them between decodes.
    void script(std::vector<Line> newLines)
    {
        lines = std::move(newLines);
        cursor.clear();
    }

    // Records the label before the hook runs, so a cancelling hook still leaves the label
    // recorded. omitDecoderOutput and decoderOutputShape let a test feed the decoder under test a
    // missing or misshaped output.
    FeatureMap decoderOutputs(const FeatureProvider& input)
    {
        const int label = static_cast<int>(ScriptedModel::inputValue(input, "targets"));
        decoderLabels.push_back(label);
        EXPECT_EQ(ScriptedModel::inputValue(input, "target_length"), 1);
        if (onDecoderStep) {
            onDecoderStep(label);
        }
        FeatureMap outputs {
            { "h_out", FeatureValue::withMultiArray(plusConstant(input.featureValue("h_in")->multiArrayValue(), 1)) },
            { "c_out", FeatureValue::withMultiArray(plusConstant(input.featureValue("c_in")->multiArrayValue(), 2)) },
        };
        if (!omitDecoderOutput) {
            outputs.emplace("decoder", FeatureValue::withMultiArray(filled(decoderOutputShape, label)));
        }
        return outputs;
    }

    // The call is recorded before onJointStep runs, so the hook's count already includes this
    // call. tamperJoint edits the answer after it is built.
    FeatureMap jointOutputs(const FeatureProvider& input)
    {
        const int frame = static_cast<int>(ScriptedModel::inputValue(input, "encoder_step"));
        const int label = static_cast<int>(ScriptedModel::inputValue(input, "decoder_step"));
        evaluations.emplace_back(frame, label);
        if (onJointStep) {
            onJointStep(static_cast<int>(evaluations.size()));
        }
        const Answer answer = answerFor(frame, label);
        FeatureMap outputs {
            { "token_id", FeatureValue::withMultiArray(filled({ 1, 1, 1 }, answer.token, DataType::int32)) },
            { "token_prob", FeatureValue::withMultiArray(filled({ 1, 1, 1 }, answer.probability)) },
            { "duration", FeatureValue::withMultiArray(filled({ 1, 1, 1 }, answer.durationClass, DataType::int32)) },
        };
        if (tamperJoint) {
            tamperJoint(outputs);
        }
        return outputs;
    }

    // The first matching line wins, and cursor[i] counts the answers given for line i; the min
    // index repeats the last answer. For example, { blank(), token(7) } answers blank once and
    // then 7 on every later call. An unscripted frame gets a blank of class 1.
    Answer answerFor(int frame, int label)
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (line.frame == frame && (line.label == kAnyLabel || line.label == label)) {
                std::size_t& next = cursor[i];
                const Answer answer = line.answers[std::min(next, line.answers.size() - 1)];
                ++next;
                return answer;
            }
        }
        return blank();
    }

    MultiArray::Shape decoderOutputShape { 1, 640, 1 };
    bool omitDecoderOutput = false;
    std::function<void(int label)> onDecoderStep;
    std::function<void(int call)> onJointStep;
    std::function<void(FeatureMap&)> tamperJoint;

    std::vector<int> decoderLabels;
    Evaluations evaluations;
    // The lambdas capture this, so both models answer through the TdtFakes object that built them.
    ScriptedModel decoder { [this](const FeatureProvider& input) { return decoderOutputs(input); } };
    ScriptedModel joint { [this](const FeatureProvider& input) { return jointOutputs(input); } };

    std::vector<Line> lines;
    // Line index mapped to how many answers that line has given.
    std::map<std::size_t, std::size_t> cursor;
};

Evaluations framesWithLabel(std::vector<int> frames, int label)
{
    Evaluations result;
    for (const int frame : frames) {
        result.emplace_back(frame, label);
    }
    return result;
}

// Concatenates call lists, for example the main loop's calls followed by the flush's calls.
Evaluations operator+(Evaluations a, const Evaluations& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a config with the three loop limits, leaving every other field at its default.
TdtConfig withSettings(int maxSymbolsPerStep, int maxTokensPerChunk = 150, int consecutiveBlankLimit = 5)
{
    TdtConfig config;
    config.maxSymbolsPerStep = maxSymbolsPerStep;
    config.maxTokensPerChunk = maxTokensPerChunk;
    config.consecutiveBlankLimit = consecutiveBlankLimit;
    return config;
}

// A nullopt timeJump or predictorLabel expects the state to carry no jump or no decoder output.
struct LoopCase {
    const char* name;
    std::vector<Line> lines;
    Window window;
    TdtConfig config;
    Evaluations evaluations;
    std::vector<int> tokens;
    std::vector<int> timestamps;
    std::vector<int> decoderLabels;
    std::optional<int> timeJump;
    std::optional<int> predictorLabel; // label of the handed-back decoder output
};

// Third row traced: the blank at frame 0 moves to 1. Token 5 of class 2 at frame 1 is stamped 100
// + 1 = 101 and moves to 3, with the decoder stepped on 5. Token 6 of class 1 at frame 3 is
// stamped 103, and blanks at 4 and 5 land on 6, so the jump is 6 − 6 = 0. The token-limit row
// stops at frame 3 of 6, a jump of −3. Blank class 3 at frame 0 goes next to frame 3. Last-chunk
// rows carry no jump and no output.
const LoopCase kLoopCases[] = {
    { "all blanks prime with blank and end on the last frame", {}, { .frames = 6 }, {},
        framesWithLabel({ 0, 1, 2, 3, 4, 5 }, B), {}, {}, { B }, 0, B },
    { "blank classes 0 and 1 advance one frame, higher classes their bins",
        { { 0, kAnyLabel, { blank(3) } }, { 3, kAnyLabel, { blank(0) } }, { 4, kAnyLabel, { blank(2) } },
            { 6, kAnyLabel, { blank(4) } } },
        { .frames = 8 }, {}, framesWithLabel({ 0, 3, 4, 6 }, B), {}, {}, { B }, 2, B },
    { "emissions advance by their duration and feed the decoder",
        { { 1, B, { token(5, 2) } }, { 3, 5, { token(6, 1) } } }, { .frames = 6, .offset = 100 }, {},
        { { 0, B }, { 1, B }, { 3, 5 }, { 4, 6 }, { 5, 6 } }, { 5, 6 }, { 101, 103 }, { B, 5, 6 }, 0, 6 },
    { "a time-major encoder output decodes the same", { { 1, B, { token(5, 2) } }, { 3, 5, { token(6, 1) } } },
        { .frames = 6, .offset = 100, .timeMajor = true }, {}, { { 0, B }, { 1, B }, { 3, 5 }, { 4, 6 }, { 5, 6 } },
        { 5, 6 }, { 101, 103 }, { B, 5, 6 }, 0, 6 },
    { "a second zero-duration token at a frame moves time on", { { 2, B, { token(5, 0) } }, { 2, 5, { token(6, 0) } } },
        { .frames = 6 }, {}, { { 0, B }, { 1, B }, { 2, B }, { 2, 5 }, { 3, 6 }, { 4, 6 }, { 5, 6 } }, { 5, 6 },
        { 2, 2 }, { B, 5, 6 }, 0, 6 },
    { "reaching maxSymbolsPerStep forces one extra frame", { { 2, B, { token(5, 0) } }, { 2, 5, { token(6, 0) } } },
        { .frames = 7 }, withSettings(2), { { 0, B }, { 1, B }, { 2, B }, { 2, 5 }, { 4, 6 }, { 5, 6 }, { 6, 6 } },
        { 5, 6 }, { 2, 2 }, { B, 5, 6 }, 0, 6 },
    { "maxSymbolsPerStep 1 adds a frame after every emission, never past the last",
        { { 1, B, { token(5, 1) } }, { 3, 5, { token(6, 2) } } }, { .frames = 6 }, withSettings(1),
        { { 0, B }, { 1, B }, { 3, 5 }, { 5, 6 } }, { 5, 6 }, { 1, 3 }, { B, 5, 6 }, 0, 6 },
    { "a token whose advance reaches the end is not emitted", { { 4, B, { token(5, 4) } } }, { .frames = 6 }, {},
        framesWithLabel({ 0, 1, 2, 3, 4 }, B), {}, {}, { B }, 2, B },
    { "actual audio frames bound the window", {}, { .frames = 10, .actual = 4 }, {}, framesWithLabel({ 0, 1, 2, 3 }, B),
        {}, {}, { B }, 0, B },
    { "the encoder's valid length bounds the window", {}, { .frames = 10, .length = 5, .actual = 10 }, {},
        framesWithLabel({ 0, 1, 2, 3, 4 }, B), {}, {}, { B }, 0, B },
    { "maxTokensPerChunk stops the loop before the extra token",
        { { 0, kAnyLabel, { token(7) } }, { 1, kAnyLabel, { token(7) } }, { 2, kAnyLabel, { token(7) } } },
        { .frames = 6 }, withSettings(10, 2), { { 0, B }, { 1, 7 }, { 2, 7 } }, { 7, 7 }, { 0, 1 }, { B, 7, 7 }, -3,
        7 },
    { "the last chunk's flush emits a token the main loop passed over", { { 5, B, { blank(), token(7, 1, 0.9f) } } },
        { .frames = 6, .last = true, .offset = 100 }, {},
        framesWithLabel({ 0, 1, 2, 3, 4, 5 }, B) + Evaluations { { 5, B } } + framesWithLabel({ 5, 4, 5, 5, 4 }, 7),
        { 7 }, { 105 }, { B, 7 }, std::nullopt, std::nullopt },
    { "with one symbol per step the flush still emits the recording's last token",
        { { 5, B, { blank(), token(7, 1, 0.9f) } } }, { .frames = 6, .last = true, .offset = 100 }, withSettings(1),
        framesWithLabel({ 0, 1, 2, 3, 4, 5 }, B) + Evaluations { { 5, B } }, { 7 }, { 105 }, { B, 7 }, std::nullopt,
        std::nullopt },
    { "the flush cycles the end frames from where the loop stopped until five blanks", { { 4, B, { blank(4) } } },
        { .frames = 10, .actual = 6, .last = true }, {},
        framesWithLabel({ 0, 1, 2, 3, 4 }, B) + framesWithLabel({ 8, 5, 4, 6, 5 }, B), {}, {}, { B }, std::nullopt,
        std::nullopt },
    { "the flush makes at most maxSymbolsPerStep evaluations", {}, { .frames = 6, .last = true },
        withSettings(10, 150, 100),
        framesWithLabel({ 0, 1, 2, 3, 4, 5 }, B) + framesWithLabel({ 5, 5, 4, 5, 5, 4, 5, 5, 4, 5 }, B), {}, {}, { B },
        std::nullopt, std::nullopt },
    { "without symbols per step a last chunk skips the flush but still ends the stream", {},
        { .frames = 4, .last = true }, withSettings(0), framesWithLabel({ 0, 1, 2, 3 }, B), {}, {}, { B }, std::nullopt,
        std::nullopt },
};

// One fixture serves every row, so its script and records are reset each round while each row gets
// a fresh state.
TEST(TdtDecoderV3, MainLoopAndFlushTable)
{
    TdtFakes f;
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.name);
        f.script(c.lines);
        f.evaluations.clear();
        f.decoderLabels.clear();
        TdtDecoderState state;
        const TdtHypothesis hypothesis = f.decode(state, c.window, c.config);

        EXPECT_EQ(f.evaluations, c.evaluations);
        EXPECT_EQ(hypothesis.ySequence, c.tokens);
        EXPECT_EQ(hypothesis.timestamps, c.timestamps);
        EXPECT_EQ(hypothesis.tokenConfidences.size(), c.tokens.size());
        EXPECT_TRUE(hypothesis.tokenDurations.empty());
        EXPECT_EQ(f.decoderLabels, c.decoderLabels);
        EXPECT_EQ(state.timeJump, c.timeJump);
        EXPECT_EQ(state.predictorOutput ? std::optional<int>(labelOf(*state.predictorOutput)) : std::nullopt,
            c.predictorLabel);
        const std::optional<int> lastToken = c.tokens.empty() ? std::nullopt : std::optional<int>(c.tokens.back());
        EXPECT_EQ(state.lastToken, lastToken);
        EXPECT_EQ(hypothesis.lastToken, lastToken);
        // Each decoder step added 1 to the hidden state in place.
        EXPECT_EQ(state.hiddenState.value(0), static_cast<double>(c.decoderLabels.size()));
        EXPECT_EQ(state.hiddenState.value(state.hiddenState.count() - 1), static_cast<double>(c.decoderLabels.size()));
    }
}

// Every frame answers token 7 of class 1, so tokens 1 to 150 land on frames 0 to 149. The 151st
// call, at frame 150, is made but not emitted, and the loop stops there, giving a jump of 151 −
// 188 = −37.
TEST(TdtDecoderV3, TheDefaultLimitDropsThe151stTokenOfAWindow)
{
    TdtFakes f;
    std::vector<Line> everyFrame;
    for (int frame = 0; frame < 188; ++frame) {
        everyFrame.push_back({ frame, kAnyLabel, { token(7) } });
    }
    f.script(everyFrame);
    TdtDecoderState state;
    const TdtHypothesis hypothesis = f.decode(state, { .frames = 188 });

    EXPECT_EQ(hypothesis.ySequence.size(), 150u);
    EXPECT_EQ(hypothesis.timestamps.back(), 149);
    EXPECT_EQ(f.evaluations.size(), 151u);
    EXPECT_EQ(f.decoderLabels.size(), 151u); // priming and one step per emission
    EXPECT_EQ(state.timeJump, 151 - 188);
}

// The scripted probabilities NaN, 1.7, −0.2, 0.25 and infinity must come out as 0, 1, 0, 0.25 and
// 0. The score equals the sum of those confidences, 1.25. Frame 5 is unscripted and stays blank.
TEST(TdtDecoderV3, ConfidenceIsTheClampedProbability)
{
    TdtFakes f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f.script({ { 0, kAnyLabel, { token(5, 1, nan) } }, { 1, kAnyLabel, { token(6, 1, 1.7f) } },
        { 2, kAnyLabel, { token(7, 1, -0.2f) } }, { 3, kAnyLabel, { token(8, 1, 0.25f) } },
        { 4, kAnyLabel, { token(9, 1, std::numeric_limits<float>::infinity()) } } });
    TdtDecoderState state;
    const TdtHypothesis hypothesis = f.decode(state, { .frames = 6 });

    EXPECT_EQ(hypothesis.tokenConfidences, (std::vector<float> { 0, 1, 0, 0.25f, 0 }));
    EXPECT_FLOAT_EQ(hypothesis.score, 1.25f);
}

// All answers are blanks of class 1, so every frame from the first to 29 is called once. A jump of
// 2 with adjustment 1 starts at 3, and −5 with adjustment 1 starts at 0. No jump with adjustment 1
// starts at 1, while a jump of 0 with adjustment 0 starts at 25.
TEST(TdtDecoderV3, StartFrameFollowsTheCarriedTimeJump)
{
    TdtFakes f;
    struct Case {
        std::optional<int> timeJump;
        int adjustment;
        int firstFrame;
    };
    const Case cases[] = { { 2, 1, 3 }, { -5, 1, 0 }, { std::nullopt, 1, 1 }, { 0, 0, 25 }, { 0, 1, 1 }, { 3, 0, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "jump " << c.timeJump.value_or(-99) << " adjustment " << c.adjustment);
        f.evaluations.clear();
        TdtDecoderState state;
        state.timeJump = c.timeJump;
        f.decode(state, { .frames = 30, .adjustment = c.adjustment });
        ASSERT_FALSE(f.evaluations.empty());
        EXPECT_EQ(f.evaluations.front().first, c.firstFrame);
        EXPECT_EQ(f.evaluations.size(), static_cast<std::size_t>(30 - c.firstFrame));
    }
}

TEST(TdtDecoderV3, WindowsWithoutFramesToDecodeLeaveTheStateAlone)
{
    TdtFakes f;
    struct Case {
        const char* name;
        int length;
        std::optional<int> timeJump;
    };
    // Encoder lengths of 0 and 1 leave nothing to decode, and so does a start at or past length 6.
    // In every row the hypothesis is empty, yet decState still reports the carried lastToken 5.
    const Case cases[] = {
        { "encoder length 0", 0, std::nullopt },
        { "encoder length 1", 1, std::nullopt },
        { "start at the effective end", 6, 6 },
        { "start beyond the effective end", 6, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdtDecoderState state;
        state.hiddenState.setValue(0, 3);
        state.lastToken = 5;
        state.timeJump = c.timeJump;
        const TdtHypothesis hypothesis = f.decode(state, { .frames = 6, .length = c.length });

        EXPECT_TRUE(hypothesis.ySequence.empty());
        EXPECT_EQ(hypothesis.score, 0);
        EXPECT_FALSE(hypothesis.lastToken);
        ASSERT_TRUE(hypothesis.decState);
        EXPECT_EQ(hypothesis.decState->lastToken, 5);
        EXPECT_EQ(state.lastToken, 5);
        EXPECT_EQ(state.timeJump, c.timeJump);
        EXPECT_EQ(state.hiddenState.value(0), 3);
    }
    // Counted over all four rows, so not one row ran a model.
    EXPECT_EQ(f.decoder.predictionCount(), 0);
    EXPECT_EQ(f.joint.predictionCount(), 0);
}

// A state with no token or output is primed with blank. The 9s vanish because the arrays are
// zeroed in place, and the single step then adds 1 and 2. decState shares those arrays while
// keeping the timeJump of 1 and the empty token and output the decode started from.
TEST(TdtDecoderV3, PrimingZeroesTheArraysInPlaceAndHandsBackTheSteppedState)
{
    TdtFakes f;
    TdtDecoderState state;
    const MultiArray hidden = state.hiddenState;
    state.hiddenState.setValue(7, 9);
    state.cellState.setValue(0, 9);
    state.timeJump = 1;
    const TdtHypothesis hypothesis = f.decode(state, { .frames = 6 });

    EXPECT_EQ(state.hiddenState.dataPointer(), hidden.dataPointer());
    EXPECT_EQ(hidden.value(7), 1); // zeroed, then one decoder step
    EXPECT_EQ(state.cellState.value(0), 2);
    ASSERT_TRUE(hypothesis.decState);
    EXPECT_FALSE(hypothesis.decState->lastToken);
    EXPECT_FALSE(hypothesis.decState->predictorOutput);
    EXPECT_EQ(hypothesis.decState->timeJump, 1);
    EXPECT_EQ(hypothesis.decState->hiddenState.dataPointer(), hidden.dataPointer());
    EXPECT_FALSE(hypothesis.lastToken);
}

TEST(TdtDecoderV3, AStateCarriesTokenOutputAndTimeJumpIntoTheNextWindow)
{
    TdtFakes f;
    TdtDecoderState state;
    // Window one: token 5 of class 2 at frame 3 moves to 5, and blank class 3 there lands on 8,
    // two past the end, so the jump is 2.
    f.script({ { 3, B, { token(5, 2) } }, { 5, 5, { blank(3) } } });
    f.decode(state, { .frames = 6 });
    ASSERT_EQ(state.timeJump, 2);
    ASSERT_EQ(state.lastToken, 5);
    const MultiArray carriedOutput = *state.predictorOutput;

    f.script({ { 2, 5, { token(6, 1, 0.75f) } } });
    f.evaluations.clear();
    f.decoderLabels.clear();
    // Window two starts at the carried jump of 2 and feeds the joint label 5 from the carried
    // output without a decoder step. Token 6 at frame 2 is stamped 100 + 2 = 102.
    const TdtHypothesis second = f.decode(state, { .frames = 6, .offset = 100 });

    EXPECT_EQ(f.evaluations, (Evaluations { { 2, 5 }, { 3, 6 }, { 4, 6 }, { 5, 6 } }));
    EXPECT_EQ(f.decoderLabels, (std::vector<int> { 6 })); // no priming: the carried output was used
    EXPECT_EQ(second.ySequence, (std::vector<int> { 6 }));
    EXPECT_EQ(second.timestamps, (std::vector<int> { 102 }));
    ASSERT_TRUE(second.decState);
    EXPECT_EQ(second.decState->predictorOutput->dataPointer(), carriedOutput.dataPointer());
    EXPECT_EQ(state.hiddenState.value(0), 3); // three decoder steps over both windows
    EXPECT_EQ(state.lastToken, 6);
    EXPECT_EQ(state.timeJump, 0);
}

TEST(TdtDecoderV3, ABoundaryTokenMakesTheNextWindowRecomputeItsOutput)
{
    TdtFakes f;
    TdtDecoderState state;
    // After token 7952 the state keeps the token but no decoder output, so the next window must
    // run the decoder on it. With a jump of 0 and adjustment 1 that window starts at frame 1.
    f.script({ { 2, B, { token(7952, 1) } } });
    f.decode(state, { .frames = 6 });
    EXPECT_EQ(state.lastToken, 7952);
    EXPECT_FALSE(state.predictorOutput);

    f.script({});
    f.evaluations.clear();
    f.decoderLabels.clear();
    const TdtHypothesis second = f.decode(state, { .frames = 6, .adjustment = 1 });

    EXPECT_EQ(f.decoderLabels, (std::vector<int> { 7952 }));
    EXPECT_EQ(f.evaluations, framesWithLabel({ 1, 2, 3, 4, 5 }, 7952));
    EXPECT_EQ(second.lastToken, 7952);
    EXPECT_EQ(state.lastToken, 7952);
    EXPECT_FALSE(state.predictorOutput); // neither primed nor emitted, nothing carried in
}

// A last chunk ends the stream: it clears the jump and the output but keeps lastToken, so the next
// decode steps the decoder on 5 instead of priming with blank.
TEST(TdtDecoderV3, AfterALastChunkTheNextDecodeStepsTheLastTokenFirst)
{
    TdtFakes f;
    TdtDecoderState state;
    f.script({ { 1, B, { token(5, 1) } } });
    f.decode(state, { .frames = 6, .last = true });
    EXPECT_EQ(state.lastToken, 5);
    EXPECT_FALSE(state.predictorOutput);
    EXPECT_FALSE(state.timeJump);

    f.decoderLabels.clear();
    f.decode(state, { .frames = 6 });
    EXPECT_EQ(f.decoderLabels, (std::vector<int> { 5 }));
}

TEST(TdtDecoderV3, DecoderOutputsOfEitherLayoutFeedTheJoint)
{
    TdtFakes f;
    f.decoderOutputShape = { 1, 1, 640 };
    f.script({ { 1, B, { token(5, 1) } } });
    TdtDecoderState state;
    // A [1, 1, 640] decoder output is accepted as well, and after token 5 at frame 1 the joint is
    // fed label 5.
    f.decode(state, { .frames = 4 });
    EXPECT_EQ(f.evaluations, (Evaluations { { 0, B }, { 1, B }, { 2, 5 }, { 3, 5 } }));
}

TEST(TdtDecoderV3, MalformedModelOutputsFail)
{
    struct Case {
        const char* name;
        std::function<void(TdtFakes&)> setUp;
        const char* message;
    };
    // Every message carries the "ASR processing failed: " prefix. Duration classes 5 and −1 fall
    // outside the five bins 0 to 4.
    const Case cases[] = {
        { "duration class beyond the bins",
            [](TdtFakes& f) {
                f.script({ { 2, kAnyLabel, { token(5, 5) } } });
            },
            "ASR processing failed: Duration bin index out of range: 5" },
        { "negative duration class",
            [](TdtFakes& f) {
                f.script({ { 0, kAnyLabel, { blank(-1) } } });
            },
            "ASR processing failed: Duration bin index out of range: -1" },
        { "decoder without its output", [](TdtFakes& f) { f.omitDecoderOutput = true; },
            "ASR processing failed: Invalid decoder output" },
        { "decoder output with two time steps",
            [](TdtFakes& f) {
                f.decoderOutputShape = { 1, 640, 2 };
            },
            "ASR processing failed: Decoder projection time axis must be 1: [1, 640, 2]" },
        { "joint without token_id",
            [](TdtFakes& f) {
                f.joint.ignoreOutputBackings();
                f.tamperJoint = [](FeatureMap& outputs) { outputs.erase("token_id"); };
            },
            "ASR processing failed: Joint decision output missing token_id" },
        { "joint without token_prob",
            [](TdtFakes& f) {
                f.joint.ignoreOutputBackings();
                f.tamperJoint = [](FeatureMap& outputs) { outputs.erase("token_prob"); };
            },
            "ASR processing failed: Joint decision output missing token_prob" },
        { "joint without duration",
            [](TdtFakes& f) {
                f.joint.ignoreOutputBackings();
                f.tamperJoint = [](FeatureMap& outputs) { outputs.erase("duration"); };
            },
            "ASR processing failed: Joint decision output missing duration" },
        { "token_id with two elements",
            [](TdtFakes& f) {
                f.joint.ignoreOutputBackings();
                f.tamperJoint = [](FeatureMap& outputs) {
                    outputs.insert_or_assign(
                        "token_id", FeatureValue::withMultiArray(filled({ 1, 2 }, 5, DataType::int32)));
                };
            },
            "ASR processing failed: Joint decision returned unexpected tensor shapes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture because setUp changes it.
        TdtFakes fixture;
        c.setUp(fixture);
        TdtDecoderState state;
        try {
            fixture.decode(state, { .frames = 6 });
            ADD_FAILURE() << "no error";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(TdtDecoderV3, AnInvalidEncoderOutputFailsBeforeAnyModelRuns)
{
    TdtFakes f;
    TdtDecoderState state;
    ASRConfig config;
    // A hidden size of 512 rather than 1024 is rejected before the decoder runs.
    const MultiArray narrow({ 1, 512, 6 }, DataType::float32);
    try {
        TdtDecoderV3(config).decodeWithTimings(narrow, 6, 6, f.decoder, f.joint, state, 0, false, 0);
        ADD_FAILURE() << "no error";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Encoder hidden size mismatch: [1, 512, 6]");
    }
    EXPECT_EQ(f.decoder.predictionCount(), 0);
}

// A decode that fails part-way must not leave a state whose arrays have moved
// past its last token: the stream would carry on desynchronised.
TEST(TdtDecoderV3, AFailedDecodeLeavesTheStateAsItWas)
{
    TdtFakes f;
    TdtDecoderState state;
    state.lastToken = 5;
    state.timeJump = 1;
    const MultiArray carried = filled({ 1, 640, 1 }, 5);
    state.predictorOutput = carried;
    state.hiddenState.setValue(0, 40);
    const MultiArray hidden = state.hiddenState;
    // The decode starts at frame 1 from the carried output of 5, where token 6 is emitted and the
    // decoder steps on it. At frame 2, class 9 throws. That step's outputs, 41 and 1 in h and 2 in
    // c, are never written, so the arrays still read 40, 0 and 0.
    f.script({ { 1, 5, { token(6, 1) } }, { 2, 6, { token(7, 9) } } });

    EXPECT_THROW(f.decode(state, { .frames = 6 }), ASRError);

    EXPECT_EQ(f.decoderLabels, (std::vector<int> { 6 })); // the arrays were written once
    EXPECT_EQ(state.hiddenState.dataPointer(), hidden.dataPointer());
    EXPECT_EQ(state.hiddenState.value(0), 40);
    EXPECT_EQ(state.hiddenState.value(1), 0);
    EXPECT_EQ(state.cellState.value(0), 0);
    EXPECT_EQ(state.lastToken, 5);
    EXPECT_EQ(state.timeJump, 1);
    ASSERT_TRUE(state.predictorOutput);
    EXPECT_EQ(state.predictorOutput->dataPointer(), carried.dataPointer());
}

TEST(TdtDecoderV3, CancellationStopsAtTheNextCheck)
{
    struct Case {
        const char* name;
        std::vector<Line> lines;
        Window window;
        int cancelAtJointCall; // 0: cancel during the decoder step of the first emission
        int jointCalls;
    };
    // Blank skipping stops after the third joint call. The emission case cancels during the
    // decoder step on 5, after the joint calls at frames 0 and 1. A four-frame last chunk
    // cancelled on its fourth call makes no flush call. In the flush-after-emission case, six
    // main-loop calls plus the flush call that emits 5 make seven.
    const Case cases[] = {
        { "blank skipping", {}, { .frames = 6 }, 3, 3 },
        { "main loop after an emission", { { 1, B, { token(5, 1) } } }, { .frames = 6 }, 0, 2 },
        { "flush", {}, { .frames = 4, .last = true }, 4, 4 },
        { "flush after an emission", { { 5, B, { blank(), token(5, 1) } } }, { .frames = 6, .last = true }, 0, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TdtFakes fixture;
        CancellationSource source;
        fixture.script(c.lines);
        if (c.cancelAtJointCall > 0) {
            fixture.onJointStep = [&](int call) {
                if (call == c.cancelAtJointCall) {
                    source.cancel();
                }
            };
        } else {
            // Priming steps with B, so only an emission's decoder step cancels.
            fixture.onDecoderStep = [&](int label) {
                if (label != B) {
                    source.cancel();
                }
            };
        }
        TdtDecoderState state;
        EXPECT_THROW(fixture.decode(state, c.window, {}, source.token()), CancellationError);
        EXPECT_EQ(fixture.joint.predictionCount(), c.jointCalls);
        // The priming step's zeroing and increments are not kept either.
        EXPECT_TRUE(state.isFresh());
        EXPECT_FALSE(state.timeJump);
        EXPECT_EQ(state.hiddenState.value(0), 0);
    }
}

// An already cancelled token stops the decode before the decoder or joint runs even once.
TEST(TdtDecoderV3, ACancelledTokenStopsTheDecodeBeforeAnyModelRuns)
{
    TdtFakes f;
    CancellationSource source;
    source.cancel();
    TdtDecoderState state;
    EXPECT_THROW(f.decode(state, { .frames = 6 }, {}, source.token()), CancellationError);
    EXPECT_EQ(f.joint.predictionCount(), 0);
    EXPECT_EQ(f.decoder.predictionCount(), 0);
}

TEST(TdtDecoderV3, DecoderProjectionOfEitherLayoutFillsTheStep)
{
    MultiArray step = ANEOptimizer::createANEAlignedArray({ 1, 640, 1 }, DataType::float32);
    // Both layouts hold the 640 values in the same flat order, so each must land unchanged in the
    // [1, 640, 1] aligned step.
    for (const MultiArray::Shape& shape : { MultiArray::Shape { 1, 1, 640 }, MultiArray::Shape { 1, 640, 1 } }) {
        SCOPED_TRACE(MultiArray(shape, DataType::float32).shapeString());
        MultiArray projection(shape, DataType::float32);
        for (int j = 0; j < 640; ++j) {
            projection.setValue(j, j + 0.5);
        }
        TdtDecoderV3::populatePreparedDecoderProjection(projection, step);
        for (int j = 0; j < 640; ++j) {
            ASSERT_EQ(step.value(j), j + 0.5) << j;
        }
    }
}

TEST(TdtDecoderV3, DecoderProjectionRejectsWhatDoesNotFit)
{
    struct Case {
        MultiArray projection;
        MultiArray destination;
        const char* message;
    };
    const MultiArray step({ 1, 640, 1 }, DataType::float32);
    // Backing memory for the two explicitly strided arrays below. The huge destination strides and
    // the projection strides over 1280 floats are what the last two checks reject.
    std::vector<float> storage(1280);
    const Case cases[] = {
        { MultiArray({ 640 }, DataType::float32), step, "Invalid decoder projection rank: [640]" },
        { MultiArray({ 2, 640, 1 }, DataType::float32), step, "Unsupported decoder batch dimension: 2" },
        { MultiArray({ 1, 640, 1 }, DataType::float16), step, "Unsupported decoder projection type: Float16" },
        { MultiArray({ 1, 640, 1 }, DataType::float32), MultiArray({ 1, 640, 2 }, DataType::float32),
            "Prepared decoder step shape mismatch: 1x640x2" },
        { MultiArray({ 1, 640, 1 }, DataType::float32), MultiArray({ 1, 640, 1 }, DataType::int32),
            "Prepared decoder step shape mismatch: 1x640x1" },
        { MultiArray({ 1, 320, 2 }, DataType::float32), step, "Decoder projection hidden size mismatch: [1, 320, 2]" },
        { MultiArray({ 1, 640, 640 }, DataType::float32), step,
            "Decoder projection time axis must be 1: [1, 640, 640]" },
        { MultiArray({ 1, 640, 1 }, DataType::float32),
            MultiArray(storage.data(), { 1, 640, 1 }, DataType::float32, { 1LL << 40, 1LL << 32, 1 }),
            "Decoder destination stride exceeds supported range" },
        { MultiArray(storage.data(), { 1, 640, 1 }, DataType::float32, { 1280, 2, 1 }), step,
            "Decoder projection stride exceeds buffer bounds" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Copied so the call gets a mutable destination while the case table stays const.
        MultiArray destination = c.destination;
        try {
            TdtDecoderV3::populatePreparedDecoderProjection(c.projection, destination);
            ADD_FAILURE() << "no error";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.what(), std::string("ASR processing failed: ") + c.message);
        }
    }
}

} // namespace

#pragma once

#include "Murmuro/diarization/DiarizerModels.h"
#include "Murmuro/shared/DiarizerError.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Murmuro::testing {

// The kind of the DiarizerError `call` throws; a test failure, and none,
// when it throws nothing or something else.
template <typename Call> std::optional<DiarizerErrorKind> diarizerErrorOf(Call&& call)
{
    try {
        call();
    } catch (const DiarizerError& error) {
        return error.kind();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "Not a DiarizerError: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "Nothing was thrown";
    return std::nullopt;
}

// 589 powerset classes: the given (class, frame count) runs in order, then
// class 0 (nobody) to the end.
inline std::vector<int> frameClasses(
    std::initializer_list<std::pair<int, int>> runs, std::size_t frames = DiarizerTestModels::frames)
{
    std::vector<int> classes;
    for (const auto& [powersetClass, count] : runs) {
        classes.insert(classes.end(), static_cast<std::size_t>(count), powersetClass);
    }
    classes.resize(frames, 0);
    return classes;
}

// Seconds between the starts of consecutive segmentation frames.
inline constexpr double frameStep = 0.016875;

// `count` values counting up from `first` in steps of 1.
inline std::vector<float> ramp(std::size_t count, float first = 1.0f)
{
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = first + static_cast<float>(i);
    }
    return values;
}

// A mask of `frames` values whose first `active` are 1.
inline std::vector<float> activeFrames(std::size_t frames, std::size_t active)
{
    std::vector<float> mask(frames, 0.0f);
    std::fill_n(mask.begin(), active, 1.0f);
    return mask;
}

// What a fake segmentation model saw of one chunk.
struct SegmentationCall {
    float firstSample = 0;
    // One past the last sample that is not zero.
    std::int64_t audioEnd = 0;
    std::int64_t inputLength = 0;
};

// A segmentation model answering each chunk with `classes(chunk index)` and
// recording what it was given.
class FakeSegmentation {
public:
    using Classes = std::function<std::vector<int>(std::size_t chunk)>;

    explicit FakeSegmentation(Classes classes)
        : model(std::make_shared<ScriptedModel>([this, classes = std::move(classes)](const auto& input) {
            const auto audio = input.featureValue("audio")->multiArrayValue();
            SegmentationCall call { static_cast<float>(audio.value(0)), 0, audio.count() };
            for (std::int64_t i = audio.count(); i > 0; --i) {
                if (audio.value(i - 1) != 0.0) {
                    call.audioEnd = i;
                    break;
                }
            }
            std::lock_guard lock(mutex);
            calls.push_back(call);
            return Platform::ml::FeatureMap { { "segments",
                Platform::ml::FeatureValue::withMultiArray(
                    DiarizerTestModels::powersetLogits(classes(calls.size() - 1))) } };
        }))
    {
    }

    std::vector<SegmentationCall> recordedCalls() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::shared_ptr<ScriptedModel> model;

private:
    mutable std::mutex mutex;
    std::vector<SegmentationCall> calls;
};

// An embedding model answering every prediction with `row(input)` in row 0.
inline std::shared_ptr<ScriptedModel> fakeEmbeddingModel(
    std::function<std::vector<float>(const Platform::ml::FeatureProvider&)> row)
{
    return std::make_shared<ScriptedModel>([row = std::move(row)](const auto& input) {
        return Platform::ml::FeatureMap { { "embedding",
            Platform::ml::FeatureValue::withMultiArray(DiarizerTestModels::embeddingOutput(row(input))) } };
    });
}

// Row 0 of a "mask" input.
inline std::vector<float> maskRow(const Platform::ml::FeatureProvider& input)
{
    const auto mask = input.featureValue("mask")->multiArrayValue();
    std::vector<float> row(static_cast<std::size_t>(mask.shape()[1]));
    for (std::size_t frame = 0; frame < row.size(); ++frame) {
        row[frame] = static_cast<float>(mask.value({ 0, static_cast<std::int64_t>(frame) }));
    }
    return row;
}

inline DiarizerModels fakeModels(std::shared_ptr<const Platform::ml::Model> segmentation,
    std::shared_ptr<const Platform::ml::Model> embedding, double compilationDuration = 0.25)
{
    return DiarizerModels { std::move(segmentation), std::move(embedding), compilationDuration };
}

} // namespace Murmuro::testing

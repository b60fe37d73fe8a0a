/*
 * Helpers for decoding a model's output one step at a time. int32Row builds a [1, n] int32 input
 * row, outputArray fetches a named output array and returns nothing when it is absent or null, and
 * greedyPick picks the highest-scoring index in the last requested row of logits.
 */
#include "Murmuro/tts-text/G2PDecoding.h"

#include <limits>

namespace Murmuro::G2PDecoding {

using Platform::ml::MultiArray;

MultiArray int32Row(const std::vector<std::int32_t>& values)
{
    MultiArray row({ 1, static_cast<std::int64_t>(values.size()) }, Platform::ml::DataType::int32);
    // For a [1, n] array, the linear index equals the column, so values land in order.
    for (std::size_t index = 0; index < values.size(); ++index)
        row.setValue(static_cast<std::int64_t>(index), values[index]);
    return row;
}

std::optional<MultiArray> outputArray(const Platform::ml::FeatureProvider& output, const std::string& name)
{
    const auto value = output.featureValue(name);
    if (!value || value->multiArrayValue().isNull())
        return std::nullopt;
    return value->multiArrayValue();
}

std::optional<std::int64_t> greedyPick(const MultiArray& logits, std::int64_t length)
{
    if (logits.shape().empty() || length < 1)
        return std::nullopt;
    const std::int64_t vocabularySize = logits.shape().back();
    // A model answering fewer rows than asked would make the last row's
    // scores lie outside the array.
    if (vocabularySize < 1 || logits.count() < length * vocabularySize)
        return std::nullopt;
    // The logits are read as consecutive rows of vocabularySize scores. For example, length 3 with
    // 50 scores per row starts at index 100.
    const std::int64_t rowStart = (length - 1) * vocabularySize;
    // A NaN score never wins.
    std::int64_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::int64_t index = 0; index < vocabularySize; ++index) {
        const double score = logits.value(rowStart + index);
        // A strict comparison keeps the lowest index on ties. If no score beats negative infinity,
        // for example all NaN, the pick stays at 0.
        if (score > bestScore) {
            best = index;
            bestScore = score;
        }
    }
    return best;
}

} // namespace Murmuro::G2PDecoding

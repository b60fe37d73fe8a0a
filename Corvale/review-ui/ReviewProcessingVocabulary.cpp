/*
 * Maps an excerpt's state to the words and colour the processing page shows. There are two sets of
 * words: one is used only while the stage is the candidate selection, and the other for every
 * other stage. Colours depend on the state alone.
 */
#include "Corvale/review-ui/ReviewProcessingVocabulary.h"

namespace Corvale {

namespace {

QString processingComparingLabel(ReviewProcessingItem::State state)
{
    using State = ReviewProcessingItem::State;
    switch (state) {
    case State::pending:
        return QString::fromUtf8("等待比较");
    case State::evaluating:
        return QString::fromUtf8("正在比较");
    case State::needsReview:
        return QString::fromUtf8("优先分析");
    case State::uncertain:
        return QString::fromUtf8("可以分析");
    case State::clear:
        return QString::fromUtf8("无需分析");
    }
    // Reached only for a value outside the five enumerators, which yields an empty label.
    return {};
}

QString processingCheckingLabel(ReviewProcessingItem::State state)
{
    using State = ReviewProcessingItem::State;
    switch (state) {
    case State::pending:
        return QString::fromUtf8("等待检查");
    case State::evaluating:
        return QString::fromUtf8("正在检查");
    case State::needsReview:
        return QString::fromUtf8("建议练习");
    case State::uncertain:
        return QString::fromUtf8("需要确认");
    case State::clear:
        return QString::fromUtf8("未发现问题");
    }
    return {};
}

} // namespace

QString ReviewProcessingVocabulary::label(ReviewProcessingItem::State state, ReviewProcessingStage stage)
{
    // Only candidateSelection picks the comparing set. Finalizing the transcript, saving and any
    // other stage all fall to the checking set.
    return stage == ReviewProcessingStage::candidateSelection ? processingComparingLabel(state)
                                                              : processingCheckingLabel(state);
}

ReviewProcessingColor ReviewProcessingVocabulary::color(ReviewProcessingItem::State state) noexcept
{
    using State = ReviewProcessingItem::State;
    switch (state) {
    case State::pending:
        return ReviewProcessingColor::secondary;
    case State::evaluating:
        return ReviewProcessingColor::blue;
    case State::needsReview:
        return ReviewProcessingColor::red;
    case State::uncertain:
        return ReviewProcessingColor::yellow;
    case State::clear:
        return ReviewProcessingColor::green;
    }
    // A value outside the enumerators is coloured like a pending excerpt.
    return ReviewProcessingColor::secondary;
}

} // namespace Corvale

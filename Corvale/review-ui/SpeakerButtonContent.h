#pragma once

#include "Corvale/practice-speech/PracticeSpeechRate.h"
#include "Corvale/shell/NamedColor.h"

#include <QString>

#include <optional>

namespace Corvale {

class PracticeSpeechController;

// What the speaker button of one practice sentence shows, from the
// practice speech. Sentences are matched by exact text, so
// the same sentence in two places on a card looks the same in both.
struct SpeakerButtonContent {
    enum class State {
        // A small spinner stands in for the symbol.
        preparing,
        playing,
        idle,
    };

    State state = State::idle;
    // Empty while preparing.
    QString symbol {};
    // Absent: the button's own text colour.
    std::optional<NamedColor> symbolColor {};
    QString toolTip {};
    QString accessibleName {};

    bool operator==(const SpeakerButtonContent&) const = default;

    // `displayedRate`: the rate the practice speech shows for `text`.
    static SpeakerButtonContent make(const QString& text, bool isPreparingPracticeVoice,
        const std::optional<QString>& preparingPracticeText, const std::optional<QString>& playingPracticeText,
        PracticeSpeechRate displayedRate);
    static SpeakerButtonContent of(const PracticeSpeechController& speech, const QString& text);
};

} // namespace Corvale

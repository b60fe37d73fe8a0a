#pragma once

#include "Corvale/model/SpeechTurnSplitSource.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Corvale {

// One stretch of the user's own speech: the unit that is checkpointed,
// listed, corrected and reviewed.
struct SpeechTurn {
    Platform::Uuid id;
    Platform::json::Date startedAt;
    std::int64_t durationMilliseconds = 0;
    QString text;
    // Present only on a child turn cut from a longer turn.
    std::optional<SpeechTurnSplitSource> splitSource;

    bool operator==(const SpeechTurn&) const = default;

    // Maximal runs of non-whitespace characters in the text.
    int wordCount() const;

    // Same id, start and length; the text trimmed of whitespace at both ends;
    // no split source.
    SpeechTurn replacingText(const QString& newText) const;

    Platform::json::Json toJson() const;
    // Fails with Platform::json::DecodingError when a required key is missing
    // or mistyped.
    static SpeechTurn fromJson(const Platform::json::Json& json);
};

} // namespace Corvale

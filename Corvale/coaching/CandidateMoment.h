#pragma once

#include "Corvale/coaching/SpeechMetrics.h"
#include "Corvale/model/SpeechTurn.h"

#include <QString>

namespace Corvale {

// A speech turn the rule prescreen found worth reviewing. Never stored.
struct CandidateMoment {
    // The id of the turn it was made from.
    Platform::Uuid id;
    // The whole turn, unredacted.
    SpeechTurn turn;
    SpeechMetrics metrics;
    // The rule score; the on-device reviewer replaces it with its own.
    double score = 0;
    // The redacted text, at most 360 characters plus an ellipsis.
    QString redactedText;
};

} // namespace Corvale

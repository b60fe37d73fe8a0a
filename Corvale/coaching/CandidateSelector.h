#pragma once

#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/model/LocalScreeningRules.h"
#include "Corvale/model/SpeechTurn.h"

#include <cstdint>
#include <vector>

namespace Corvale {

// The rule prescreen of a review run and its final cut: scores the turns
// chosen for review under the coaching policy's local rules, redacts them, drops
// duplicates, and picks a bounded set that favours strong signals and the
// latest speech while spreading the picks over the workday.
//
// Every sort here is stable: candidates with equal keys keep their order. A
// NaN score sorts after every number. Callers pass the rules they have just
// loaded from the one policy store they write through; nothing is cached.
class CandidateSelector {
public:
    CandidateSelector() = delete;

    enum class SignalLevel {
        strong,
        uncertain,
        clear,
    };

    static constexpr double strongThreshold = 3.0;
    static constexpr double uncertainThreshold = 1.0;

    // `strong` from 3.0, `uncertain` from 1.0, otherwise (NaN included) `clear`.
    static SignalLevel signalLevel(double score);
    static SignalLevel signalLevel(const CandidateMoment& candidate);

    // At most one candidate per turn, in the order of the turns. A turn whose
    // text redaction refuses, or whose redacted wording (ignoring case and
    // surrounding whitespace) an earlier turn already had, yields none. The
    // redacted text is cut to 360 user-perceived characters plus "…".
    static std::vector<CandidateMoment> assess(const std::vector<SpeechTurn>& turns, const LocalScreeningRules& rules);

    // At most `maximum` candidates, highest score first: the strong ones
    // spread over the day, then uncertain ones in the same way while there is
    // room. `clear` candidates are never selected; a maximum of 0 or less
    // selects nothing.
    static std::vector<CandidateMoment> select(
        const std::vector<CandidateMoment>& candidates, std::int64_t maximum, const LocalScreeningRules& rules);
    static std::vector<CandidateMoment> select(
        const std::vector<SpeechTurn>& turns, const LocalScreeningRules& rules, std::int64_t maximum = 40);

    // At most `maximum` of the candidates, highest score first: the latest
    // few, then one from each time window in turn (latest window first) up to
    // three quarters of `maximum`, then the best of the rest. The windows are
    // the rules' time window, at least a minute.
    static std::vector<CandidateMoment> diversify(
        const std::vector<CandidateMoment>& candidates, std::int64_t maximum, const LocalScreeningRules& rules);
};

} // namespace Corvale

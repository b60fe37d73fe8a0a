#pragma once

#include "Platform/KindedError.h"

#include <chrono>
#include <string>

namespace Corvale {

enum class RecognizerStoppedErrorKind {
    // A model's process ended: it crashed, ran out of memory or was ended.
    modelStopped,
    // A recognition did not answer within its bound and was given up on.
    noAnswer,
    // Chunk after chunk failed while the model's process lived.
    keepsFailing,
};

// Why the transducer's recogniser is of no more use until its models load
// again. The description is Chinese, for the workday page, and names the
// model and what its process said in one line; the cause is the engine's
// own English words in full, for the log.
class RecognizerStoppedError : public Platform::KindedError<RecognizerStoppedErrorKind> {
public:
    // `cause`: the loader's words on why the model stopped.
    static RecognizerStoppedError modelStopped(std::string cause);
    // `waited`: the recognition's own bound, which the page says.
    static RecognizerStoppedError noAnswer(std::chrono::seconds waited);
    // A pause's or finish's wait ran out: the recognition was waited for
    // only the `waited` left of it (zero: none could begin). The page names
    // no number, as the user has waited longer.
    static RecognizerStoppedError noAnswerInTime(std::chrono::seconds waited);
    // `cause`: the error the last of `failures` chunks in a row failed
    // with; `lost`: how long those chunks lasted.
    static RecognizerStoppedError keepsFailing(int failures, std::chrono::milliseconds lost, std::string cause);

    const std::string& cause() const noexcept { return cause_; }

private:
    RecognizerStoppedError(Kind kind, std::string cause, const std::string& description);

    std::string cause_;
};

} // namespace Corvale

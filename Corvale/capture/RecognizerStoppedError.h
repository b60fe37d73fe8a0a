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
    // Chunk after chunk failed the same way while the model's process lived.
    keepsFailing,
};

// Why the transducer's recogniser is of no more use until its models load
// again. The description is one Chinese sentence for the workday page; the
// cause is the engine's own English words, for the log.
class RecognizerStoppedError : public Platform::KindedError<RecognizerStoppedErrorKind> {
public:
    // `cause`: the loader's words on why the model stopped.
    static RecognizerStoppedError modelStopped(std::string cause);
    static RecognizerStoppedError noAnswer(std::chrono::seconds bound);
    // `cause`: the error the last of `failures` chunks failed with.
    static RecognizerStoppedError keepsFailing(int failures, std::string cause);

    const std::string& cause() const noexcept { return cause_; }

private:
    RecognizerStoppedError(Kind kind, std::string cause, const std::string& description);

    std::string cause_;
};

} // namespace Corvale

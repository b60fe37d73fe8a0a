#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Corvale {

enum class TranscriptionErrorKind {
    englishUnsupported,
    noCompatibleOfflineModel,
};

// Why the system speech analyzer could not start. The description is shown
// to the user as it is.
class TranscriptionError : public Platform::KindedError<TranscriptionErrorKind> {
public:
    explicit TranscriptionError(Kind kind);

    using KindedError::operator==;

    static std::string errorDescription(Kind kind);
};

} // namespace Corvale

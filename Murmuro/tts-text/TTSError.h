#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class TTSErrorKind {
    downloadFailed,
    corruptedModel,
    modelNotFound,
    processingFailed,
};

// The speech-synthesis layer's errors; every case carries a message, and
// what() is the description ("Processing failed: <message>").
class TTSError : public Platform::KindedError<TTSErrorKind> {
public:
    static TTSError downloadFailed(const std::string& message);
    static TTSError corruptedModel(const std::string& message);
    static TTSError modelNotFound(const std::string& message);
    static TTSError processingFailed(const std::string& message);

    const std::string& message() const noexcept { return message_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const TTSError& other) const
    {
        return KindedError::operator==(other) && message_ == other.message_;
    }

private:
    TTSError(Kind kind, std::string message, const std::string& description)
        : KindedError(kind, description), message_(std::move(message))
    {
    }

    std::string message_;
};

} // namespace Murmuro

#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class VadErrorKind {
    modelProcessingFailed,
    notInitialized,
    modelLoadingFailed,
};

// The voice activity detector's errors; what() is the English description.
class VadError : public Platform::KindedError<VadErrorKind> {
public:
    static VadError modelProcessingFailed(const std::string& message);
    static VadError notInitialized();
    static VadError modelLoadingFailed();

    // The text carried by modelProcessingFailed; empty for the other kinds.
    const std::string& message() const noexcept { return message_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const VadError& other) const noexcept
    {
        return KindedError::operator==(other) && message_ == other.message_;
    }

private:
    VadError(Kind kind, std::string message, const std::string& description)
        : KindedError(kind, description)
        , message_(std::move(message))
    {
    }

    std::string message_;
};

} // namespace Murmuro

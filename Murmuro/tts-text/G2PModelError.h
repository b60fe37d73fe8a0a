/*
 * Names the four ways the English grapheme-to-phoneme model can fail and wraps them in one error
 * type built only through its static factories. Only the two load failures carry a message, and
 * equality compares the base kind and description first, then that message.
 */
#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class G2PModelErrorKind {
    vocabLoadFailed,
    modelLoadFailed,
    encoderPredictionFailed,
    decoderPredictionFailed,
};

// The English grapheme-to-phoneme model's errors; what() is the description.
class G2PModelError : public Platform::KindedError<G2PModelErrorKind> {
public:
    static G2PModelError vocabLoadFailed(const std::string& message);
    static G2PModelError modelLoadFailed(const std::string& message);
    static G2PModelError encoderPredictionFailed();
    static G2PModelError decoderPredictionFailed();

    // The payload of the two load failures; empty otherwise.
    const std::string& message() const noexcept { return message_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const G2PModelError& other) const
    {
        return KindedError::operator==(other) && message_ == other.message_;
    }

private:
    // Private, so every error comes from a named factory that pairs its kind with the matching
    // description.
    G2PModelError(Kind kind, std::string message, const std::string& description)
        : KindedError(kind, description)
        , message_(std::move(message))
    {
    }

    std::string message_;
};

} // namespace Murmuro

/*
 * Declares the multilingual G2P model's error as an enum of three kinds and a KindedError subclass
 * with a private constructor, so its three static factories are the only way to build one.
 * Equality needs the same kind and description from the base and also the same payload, so two
 * load failures with different messages differ.
 */
#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class MultilingualG2PErrorKind {
    modelLoadFailed,
    encoderPredictionFailed,
    decoderPredictionFailed,
};

// The multilingual grapheme-to-phoneme model's errors; what() is the
// description.
class MultilingualG2PError : public Platform::KindedError<MultilingualG2PErrorKind> {
public:
    static MultilingualG2PError modelLoadFailed(const std::string& message);
    static MultilingualG2PError encoderPredictionFailed();
    static MultilingualG2PError decoderPredictionFailed();

    // The payload of modelLoadFailed; empty otherwise.
    const std::string& message() const noexcept { return message_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const MultilingualG2PError& other) const
    {
        return KindedError::operator==(other) && message_ == other.message_;
    }

private:
    // The payload is taken by value and moved in, while the description goes to the base.
    MultilingualG2PError(Kind kind, std::string message, const std::string& description)
        : KindedError(kind, description)
        , message_(std::move(message))
    {
    }

    std::string message_;
};

} // namespace Murmuro

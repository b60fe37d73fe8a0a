#pragma once

#include "Platform/KindedError.h"

#include <string>
#include <utility>

namespace Murmuro {

enum class SynthesisErrorKind {
    downloadFailed,
    corruptedModel,
    modelNotFound,
    processingFailed,
};

// The body of the speech synthesizers' error types: four cases, each with a
// message, and what() is the description ("Processing failed: <message>").
// Every engine instantiates it with a tag of its own, so the types stay
// distinct and a handler for one engine's errors never catches another's.
template <typename Tag> class SynthesisError : public Platform::KindedError<SynthesisErrorKind> {
public:
    static SynthesisError downloadFailed(const std::string& message)
    {
        return SynthesisError(Kind::downloadFailed, message, "Download failed: " + message);
    }
    static SynthesisError corruptedModel(const std::string& message)
    {
        return SynthesisError(Kind::corruptedModel, message, "Model " + message + " is corrupted");
    }
    static SynthesisError modelNotFound(const std::string& message)
    {
        return SynthesisError(Kind::modelNotFound, message, "Model " + message + " not found");
    }
    static SynthesisError processingFailed(const std::string& message)
    {
        return SynthesisError(Kind::processingFailed, message, "Processing failed: " + message);
    }

    const std::string& message() const noexcept { return message_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const SynthesisError& other) const
    {
        return KindedError::operator==(other) && message_ == other.message_;
    }

private:
    SynthesisError(Kind kind, std::string message, const std::string& description)
        : KindedError(kind, description)
        , message_(std::move(message))
    {
    }

    std::string message_;
};

} // namespace Murmuro

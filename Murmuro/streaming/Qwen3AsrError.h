#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class Qwen3AsrErrorKind {
    modelNotFound,
    encoderFailed,
    decoderFailed,
    generationFailed,
    invalidVocabulary,
};

// The Qwen3 recogniser's errors; what() is the English description, the
// detail after a fixed prefix for the kinds that carry one.
class Qwen3AsrError : public Platform::KindedError<Qwen3AsrErrorKind> {
public:
    static Qwen3AsrError modelNotFound(const std::string& detail);
    static Qwen3AsrError encoderFailed(const std::string& detail);
    static Qwen3AsrError decoderFailed(const std::string& detail);
    static Qwen3AsrError generationFailed(const std::string& detail);
    static Qwen3AsrError invalidVocabulary();

    // Empty for invalidVocabulary.
    const std::string& detail() const noexcept { return detail_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const Qwen3AsrError& other) const noexcept
    {
        return KindedError::operator==(other) && detail_ == other.detail_;
    }

private:
    Qwen3AsrError(Kind kind, std::string detail, const std::string& description)
        : KindedError(kind, description)
        , detail_(std::move(detail))
    {
    }

    std::string detail_;
};

} // namespace Murmuro

#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Murmuro {

enum class SortformerErrorKind {
    modelLoadFailed,
    preprocessorFailed,
    inferenceFailed,
    invalidState,
    configurationError,
    insufficientChunkLength,
    insufficientPredsLength,
    notInitialized,
    invalidAudioData,
};

// The Sortformer diarizer's errors; what() is the English description, the
// text-carrying kinds as a fixed prefix followed by their text. It lives
// beside SortformerConfig because the configuration's initializer rejects
// arithmetic it cannot do with configurationError.
class SortformerError : public Platform::KindedError<SortformerErrorKind> {
public:
    static SortformerError modelLoadFailed(const std::string& text);
    static SortformerError preprocessorFailed(const std::string& text);
    static SortformerError inferenceFailed(const std::string& text);
    static SortformerError invalidState(const std::string& text);
    static SortformerError configurationError(const std::string& text);
    static SortformerError insufficientChunkLength(const std::string& text);
    static SortformerError insufficientPredsLength(const std::string& text);
    static SortformerError notInitialized();
    static SortformerError invalidAudioData();

    // The text of a text-carrying kind; empty for the other two.
    const std::string& text() const noexcept { return text_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const SortformerError& other) const noexcept
    {
        return KindedError::operator==(other) && text_ == other.text_;
    }

private:
    SortformerError(Kind kind, std::string text, const std::string& description)
        : KindedError(kind, description)
        , text_(std::move(text))
    {
    }

    std::string text_;
};

} // namespace Murmuro

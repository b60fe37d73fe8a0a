#pragma once

#include "Murmuro/asr/AudioSource.h"
#include "Platform/KindedError.h"

#include <optional>
#include <string>

namespace Murmuro {

enum class StreamingAsrErrorKind {
    streamAlreadyExists,
    audioBufferProcessingFailed,
    audioConversionFailed,
    modelProcessingFailed,
    invalidConfiguration,
    modelsNotLoaded,
    bufferOverflow,
};

// The streaming recognisers' errors; what() is the English description.
class StreamingAsrError : public Platform::KindedError<StreamingAsrErrorKind> {
public:
    static StreamingAsrError streamAlreadyExists(AudioSource source);
    // `errorDescription` is the underlying error's description.
    static StreamingAsrError audioBufferProcessingFailed(const std::string& errorDescription);
    static StreamingAsrError audioConversionFailed(const std::string& errorDescription);
    static StreamingAsrError modelProcessingFailed(const std::string& errorDescription);
    static StreamingAsrError invalidConfiguration(const std::string& message);
    static StreamingAsrError modelsNotLoaded();
    static StreamingAsrError bufferOverflow();

    // The source of streamAlreadyExists.
    const std::optional<AudioSource>& source() const noexcept { return source_; }
    // The underlying description or the configuration message; empty for
    // the cases without text.
    const std::string& detail() const noexcept { return detail_; }
    std::string errorDescription() const { return what(); }

    bool operator==(const StreamingAsrError& other) const noexcept
    {
        return KindedError::operator==(other) && source_ == other.source_ && detail_ == other.detail_;
    }

private:
    StreamingAsrError(Kind kind, std::optional<AudioSource> source, std::string detail, const std::string& description);

    std::optional<AudioSource> source_;
    std::string detail_;
};

} // namespace Murmuro

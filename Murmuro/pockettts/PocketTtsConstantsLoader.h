#pragma once

#include "Murmuro/pockettts/PocketTtsConstantsBundle.h"
#include "Murmuro/pockettts/PocketTtsVoiceData.h"
#include "Platform/KindedError.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// Reads the small data files of a PocketTTS repository folder's
// "constants_bin": packed little-endian 32-bit floats without header (one to
// three trailing bytes are ignored) and the tokenizer model. Every call reads
// the files anew and may run on any thread.
struct PocketTtsConstantsLoader {
    PocketTtsConstantsLoader() = delete;

    enum class LoadErrorKind {
        // A file is missing, or a voice name is unusable.
        fileNotFound,
        // A file holds the wrong number of values.
        invalidSize,
        // "tokenizer.model" is not a model the tokenizer can read.
        tokenizerLoadFailed,
        // A voice prompt holds a NaN or an infinity.
        nonFiniteValue,
    };

    // what() names the case and its payload, e.g.
    // "LoadError.invalidSize(bos_emb, expected: 32, actual: 31)".
    class LoadError : public Platform::KindedError<LoadErrorKind> {
    public:
        static LoadError fileNotFound(const std::string& name);
        static LoadError invalidSize(const std::string& name, std::size_t expected, std::size_t actual);
        static LoadError tokenizerLoadFailed(const std::string& message);
        static LoadError nonFiniteValue(const std::string& name, std::size_t index);

        // The file of fileNotFound, invalidSize and nonFiniteValue.
        const std::string& name() const noexcept { return name_; }
        // Values (or frames) of invalidSize.
        std::size_t expected() const noexcept { return expected_; }
        std::size_t actual() const noexcept { return actual_; }
        // The tokenizer's reason of tokenizerLoadFailed.
        const std::string& message() const noexcept { return message_; }
        // The position of the first value of nonFiniteValue that is not finite.
        std::size_t index() const noexcept { return index_; }

        bool operator==(const LoadError& other) const
        {
            return KindedError::operator==(other) && name_ == other.name_ && expected_ == other.expected_
                && actual_ == other.actual_ && message_ == other.message_ && index_ == other.index_;
        }

    private:
        LoadError(Kind kind, const std::string& description)
            : KindedError(kind, description)
        {
        }

        std::string name_;
        std::size_t expected_ = 0;
        std::size_t actual_ = 0;
        std::string message_;
        std::size_t index_ = 0;
    };

    // The begin-of-sequence latent, the text embedding table and the
    // tokenizer of `repositoryFolder`/constants_bin, checked in that order.
    // Throws LoadError, or std::filesystem::filesystem_error for a file that
    // exists but can't be read.
    static PocketTtsConstantsBundle load(const std::filesystem::path& repositoryFolder);

    // The prompt "<name>_audio_prompt.bin" of a stock or saved voice, 1 to 250
    // frames of finite values. Only letters, numbers and "_" of `voice` make
    // the file name, so the file always lies directly in constants_bin; a
    // file too large for 250 frames is refused before it is read. Throws as
    // load() does.
    static PocketTtsVoiceData loadVoice(const std::string& voice, const std::filesystem::path& repositoryFolder);

    // The prompt held by `bytes`, the content of the voice prompt file of
    // the sanitized voice name `name`, checked as loadVoice checks a file.
    // Logs nothing. Throws LoadError.
    static PocketTtsVoiceData voicePrompt(const std::string& name, std::string_view bytes);

    // The letters, numbers and underscores of a voice name, whole characters
    // in order: the part of the name that makes its prompt's file name.
    static std::string sanitizedVoiceName(const std::string& voice);

private:
    // Frames in a prompt of `count` values, which must be 1 to 250 whole frames.
    static std::size_t voicePromptFrames(const std::string& promptName, std::size_t count);
    static std::vector<float> loadFloatArray(
        const std::filesystem::path& file, std::size_t expectedCount, const std::string& name);
};

} // namespace Murmuro

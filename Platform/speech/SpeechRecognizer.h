#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/speech/SpeechRecognitionResult.h"
#include "Platform/speech/SpeechRecognitionSession.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::speech {

// A speech recogniser with its language assets: which locales it offers,
// whether their assets are in place, the audio format it wants and the
// sessions that run it. Its methods may be called from any thread.
class SpeechRecognizer {
public:
    using ResultHandler = std::function<void(const SpeechRecognitionResult&)>;

    virtual ~SpeechRecognizer() = default;

    // The supported locale equivalent to `locale` (a BCP-47 tag such as
    // "en-US"; "en_US" and any letter case are equivalent), or none.
    virtual std::optional<std::string> supportedLocale(const std::string& locale) const = 0;

    // Returns at once when the locale's assets are installed; otherwise
    // installs them or throws the installation error.
    virtual void installAssets(const std::string& locale) = 0;

    // The best audio format for the locale, always 16-bit integer mono when
    // there is one; none when the installed assets take no audio we can give.
    virtual std::optional<audio::AudioFormat> bestAvailableAudioFormat(const std::string& locale) const = 0;

    // A new session for the locale. `onResult` is kept by the session and
    // called on the thread that feeds or ends it. Throws the recogniser's
    // error when the assets can't be loaded.
    virtual std::unique_ptr<SpeechRecognitionSession> makeSession(const std::string& locale, ResultHandler onResult)
        = 0;
};

} // namespace Platform::speech

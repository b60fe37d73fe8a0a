#pragma once

#include "Platform/speech/SpeechRecognizer.h"

#include <filesystem>

namespace Platform::speech {

// The system's own English recogniser: pocketsphinx with the US English
// model of Debian's pocketsphinx-en-us. A locale's assets are installed when
// the model's acoustic model, language model and dictionary are present; they
// can't be installed from here, so missing assets are an installation error
// (domain "SystemSpeechRecognizerErrorDomain").
//
// A session cuts the stream into utterances at the silences the recogniser's
// voice-activity detector finds: while an utterance runs it reports its
// current hypothesis as a provisional result whenever it changes, and when
// the utterance ends its final hypothesis as a final result. Every result is
// timed from the session's first analysed sample, whichever utterance it
// belongs to.
class SystemSpeechRecognizer : public SpeechRecognizer {
public:
    static constexpr const char* errorDomain = "SystemSpeechRecognizerErrorDomain";
    static constexpr long assetsNotInstalled = 1;
    static constexpr long modelLoadFailed = 2;

    // Debian's model folder, holding "en-us/", "en-us.lm.bin" and
    // "cmudict-en-us.dict".
    static std::filesystem::path defaultModelDirectory();

    explicit SystemSpeechRecognizer(std::filesystem::path modelDirectory = defaultModelDirectory());

    std::optional<std::string> supportedLocale(const std::string& locale) const override;
    void installAssets(const std::string& locale) override;
    std::optional<audio::AudioFormat> bestAvailableAudioFormat(const std::string& locale) const override;
    std::unique_ptr<SpeechRecognitionSession> makeSession(const std::string& locale, ResultHandler onResult) override;

    bool assetsInstalled() const;

private:
    std::filesystem::path modelDirectory_;
};

} // namespace Platform::speech

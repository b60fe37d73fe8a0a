#pragma once

#include "Platform/PlatformError.h"
#include "Platform/speech/SpeechRecognizer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>

namespace Corvale::fakes {

// A recogniser whose locale, assets and format the test sets. Each analysed
// buffer gives one provisional result "heard <n>" timed on the samples so
// far; finalizing gives one final result "final <n>", where n counts the
// buffers. `analyzed` is released after each buffer's result was handed on.
class FakeSpeechRecognizer : public Platform::speech::SpeechRecognizer {
public:
    std::optional<std::string> locale = "en-US";
    std::optional<Platform::PlatformError> installError;
    std::optional<Platform::audio::AudioFormat> format
        = Platform::audio::AudioFormat(Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true);

    std::atomic<int> sessionsMade { 0 };
    std::atomic<int> samplesAnalyzed { 0 };
    std::atomic<int> finalized { 0 };
    std::atomic<int> cancelled { 0 };
    std::counting_semaphore<1000> analyzed { 0 };
    std::counting_semaphore<1000> ended { 0 };
    // Holds makeSession until released, when a test needs the model still
    // loading.
    std::optional<std::binary_semaphore> loading;

    std::optional<std::string> supportedLocale(const std::string&) const override { return locale; }
    void installAssets(const std::string&) override
    {
        if (installError) {
            throw *installError;
        }
    }
    std::optional<Platform::audio::AudioFormat> bestAvailableAudioFormat(const std::string&) const override
    {
        return format;
    }
    std::unique_ptr<Platform::speech::SpeechRecognitionSession> makeSession(
        const std::string&, ResultHandler onResult) override
    {
        if (loading) {
            loading->acquire();
        }
        ++sessionsMade;
        return std::make_unique<Session>(*this, std::move(onResult));
    }

private:
    class Session : public Platform::speech::SpeechRecognitionSession {
    public:
        Session(FakeSpeechRecognizer& owner, ResultHandler onResult)
            : owner_(owner)
            , onResult_(std::move(onResult))
        {
        }

        void analyze(std::span<const std::int16_t> samples) override
        {
            ++buffers_;
            samples_ += static_cast<int>(samples.size());
            owner_.samplesAnalyzed += static_cast<int>(samples.size());
            onResult_({ " heard " + std::to_string(buffers_) + " ", 0, samples_ / 16000.0, false });
            owner_.analyzed.release();
        }
        void finalizeAndFinish() override
        {
            ++owner_.finalized;
            onResult_({ "final " + std::to_string(buffers_), 0, samples_ / 16000.0, true });
            owner_.ended.release();
        }
        void cancelAndFinishNow() override
        {
            ++owner_.cancelled;
            owner_.ended.release();
        }

    private:
        FakeSpeechRecognizer& owner_;
        ResultHandler onResult_;
        int buffers_ = 0;
        int samples_ = 0;
    };
};

} // namespace Corvale::fakes

#pragma once

#include "Corvale/practice-speech/KokoroSpeechWorker.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/tts-text/TTSError.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Corvale::fakes {

// Kokoro for the practice-speech worker, on the engine thread: it counts
// preparations, records each synthesis as "voice:text", answers with a short
// readable WAV, fails what the test says, and can hold syntheses until the
// test lets them go. Settings are read on the engine thread: change them only
// while no synthesis runs.
class FakeKokoroEngine {
public:
    std::atomic<int> preparations { 0 };
    std::atomic<bool> preparationFails { false };
    // No model on disk: modelCheck() says so and preparing fails.
    std::atomic<bool> modelMissing { false };
    std::atomic<int> modelChecks { 0 };
    // Checks that ran on the GUI thread, which must never wait on the disk.
    std::atomic<int> modelChecksOnGuiThread { 0 };
    // Texts whose synthesis fails.
    std::set<std::string> failingTexts;
    // Texts answered with bytes that are no audio.
    std::set<std::string> unreadableTexts;

    KokoroSpeechWorker::Preparation preparation()
    {
        return [this](const std::string&, const Platform::CancellationToken&) -> KokoroSpeechWorker::Synthesizer {
            ++preparations;
            if (preparationFails || modelMissing) {
                throw Murmuro::TTSError::modelNotFound("kokoro_21_15s.mlmodelc");
            }
            return {
                .useVoice = [](const std::string&, const Platform::CancellationToken&) {},
                .synthesize = [this](const std::string& text, const std::string& voice,
                                  const Platform::CancellationToken&) { return synthesize(text, voice); },
            };
        };
    }

    KokoroSpeechWorker::ModelCheck modelCheck()
    {
        return [this] {
            ++modelChecks;
            if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
                ++modelChecksOnGuiThread;
            }
            return !modelMissing;
        };
    }

    // Later syntheses wait until releaseSyntheses().
    void holdSyntheses()
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }

    void releaseSyntheses()
    {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        released_.notify_all();
    }

    std::vector<std::string> synthesized()
    {
        std::lock_guard guard(lock_);
        return synthesized_;
    }

    // What a synthesis of `text` answers, to compare with.
    static QByteArray audioFor(const std::string& text)
    {
        // A few milliseconds of a tone whose pitch follows the text, so two
        // sentences give different bytes.
        std::vector<float> samples(240);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>(((i * (text.size() + 1)) % 24) / 12.0 - 1.0);
        }
        const std::vector<std::uint8_t> wav = Murmuro::AudioWAV::data(samples, 24'000);
        return QByteArray(reinterpret_cast<const char*>(wav.data()), static_cast<qsizetype>(wav.size()));
    }

private:
    std::vector<std::uint8_t> synthesize(const std::string& text, const std::string& voice)
    {
        std::unique_lock guard(lock_);
        released_.wait(guard, [this] { return !held_; });
        synthesized_.push_back(voice + ":" + text);
        if (failingTexts.contains(text)) {
            throw Murmuro::TTSError::processingFailed("synthesis failed");
        }
        const QByteArray audio
            = unreadableTexts.contains(text) ? QByteArray("this is no audio at all") : audioFor(text);
        return std::vector<std::uint8_t>(audio.begin(), audio.end());
    }

    std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
    std::vector<std::string> synthesized_;
};

} // namespace Corvale::fakes

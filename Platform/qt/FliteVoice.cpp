#include "Platform/qt/FliteVoice.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/SystemSpeech.h"
#include "Platform/text/TrimmedText.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <flite/flite.h>

cst_voice* register_cmu_us_slt(const char* voxdir);
}

namespace Platform::qt {

namespace {

// A peak below this is silence. What flite makes of a text it cannot read
// (punctuation alone, Chinese, emoji) is 185 ms of faint noise peaking near
// 0.003; its quietest speech, a single letter, peaks above 0.3.
constexpr float silencePeak = 0.01f;

[[noreturn]] void fail(long code, const std::string& reason)
{
    throw PlatformError(SystemSpeech::errorDomain, code, "The system voice made no sound: " + reason);
}

std::mutex& fliteMutex()
{
    static std::mutex mutex;
    return mutex;
}

// flite reports a fatal error by calling exit() unless an error jump is
// set; with one it jumps back here instead. Only C frames lie in between,
// and nothing here has a destructor to skip.
cst_wave* waveOrNull(const char* text, cst_voice* voice)
{
    std::jmp_buf onError;
    std::jmp_buf* const previous = cst_errjmp;
    cst_wave* volatile wave = nullptr;
    if (setjmp(onError) == 0) {
        cst_errjmp = &onError;
        wave = flite_text_to_wave(text, voice);
    }
    cst_errjmp = previous;
    return wave;
}

cst_voice* voiceOrNull()
{
    std::jmp_buf onError;
    std::jmp_buf* const previous = cst_errjmp;
    cst_voice* volatile voice = nullptr;
    if (setjmp(onError) == 0) {
        cst_errjmp = &onError;
        flite_init();
        voice = register_cmu_us_slt(nullptr);
    }
    cst_errjmp = previous;
    return voice;
}

// Set up once, under the flite lock.
cst_voice* sltVoice()
{
    static cst_voice* const voice = voiceOrNull();
    return voice;
}

} // namespace

FliteVoice::Audio FliteVoice::synthesize(const std::string& text)
{
    if (Platform::text::trimmed(text, Platform::text::TrimmedSet::whitespacesAndNewlines).empty()) {
        fail(1, "there is nothing to say.");
    }
    Audio audio;
    {
        const std::lock_guard lock(fliteMutex());
        cst_voice* const voice = sltVoice();
        if (voice == nullptr) {
            fail(2, "flite's voice \"slt\" cannot be set up.");
        }
        // The voice draws the noise of its breath and unvoiced sounds from
        // the C library's rand(), whose sequence runs on from call to call:
        // seeded afresh, a text sounds the same at every call, as flite's
        // command line gives it, and so does where its quiet ends are cut.
        std::srand(1);
        cst_wave* const wave = waveOrNull(text.c_str(), voice);
        if (wave == nullptr) {
            fail(3, "flite failed on the text.");
        }
        const int channels = std::max(1, wave->num_channels);
        audio.sampleRate = wave->sample_rate;
        audio.samples.reserve(static_cast<std::size_t>(std::max(0, wave->num_samples)));
        for (int frame = 0; frame < wave->num_samples; ++frame) {
            float sum = 0;
            for (int channel = 0; channel < channels; ++channel) {
                sum += static_cast<float>(wave->samples[frame * channels + channel]) / 32768.0f;
            }
            audio.samples.push_back(sum / static_cast<float>(channels));
        }
        delete_wave(wave);
    }
    float peak = 0;
    for (const float sample : audio.samples) {
        peak = std::max(peak, std::abs(sample));
    }
    if (peak < silencePeak || audio.sampleRate <= 0) {
        fail(4, "flite's audio of the text is silent.");
    }
    return audio;
}

} // namespace Platform::qt

#pragma once

#include <string>
#include <vector>

namespace Platform::qt {

// flite's American English voice "slt" (cmu_us_slt), made into samples in
// memory. Blocking and CPU-bound: run it off the GUI thread. Thread-safe:
// flite keeps global state, so one synthesis runs at a time. The voice is
// set up by the first call.
class FliteVoice {
public:
    static constexpr const char* name = "slt";
    static constexpr const char* language = "en-US";

    struct Audio {
        // Mono, -1 ... 1.
        std::vector<float> samples;
        // Hertz.
        double sampleRate = 0;
    };

    // The text spoken at the voice's own speed. Throws PlatformError (domain
    // SystemSpeech::errorDomain) when there is nothing to say or flite makes
    // no sound of it: silence is never handed on as speech.
    static Audio synthesize(const std::string& text);
};

} // namespace Platform::qt

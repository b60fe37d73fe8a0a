#pragma once

#include <cstdint>
#include <span>

namespace Platform::speech {

// One run of a recogniser: audio goes in, results come out through the
// handler given when the session was made, on the thread that called the
// method that produced them, before that call returns. Not safe for
// concurrent use: its calls come one at a time, each returning before the
// next begins, though not necessarily from one thread (a serial executor's
// jobs may do it).
class SpeechRecognitionSession {
public:
    virtual ~SpeechRecognitionSession() = default;

    // Analyses the next samples (mono, at the rate of the recogniser's best
    // audio format), placed end to end after everything analysed before.
    // May deliver provisional and final results.
    virtual void analyze(std::span<const std::int16_t> samples) = 0;

    // Settles every pending stretch into final results. Nothing may be
    // analysed afterwards.
    virtual void finalizeAndFinish() = 0;

    // Ends the run at once, delivering nothing more.
    virtual void cancelAndFinishNow() = 0;
};

} // namespace Platform::speech

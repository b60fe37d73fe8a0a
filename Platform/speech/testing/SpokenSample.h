#pragma once

#include "Platform/Uuid.h"
#include "Platform/audio/AudioFile.h"
#include "Platform/audio/FormatConverter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace Platform::speech::testing {

constexpr int spokenSampleRate = 16000;

// The samples of an audio file as 16 kHz mono 16-bit.
inline std::vector<std::int16_t> samplesOfFile(const std::filesystem::path& file)
{
    audio::AudioFile input(file);
    audio::PCMBuffer source(input.processingFormat(), static_cast<std::uint32_t>(input.length()));
    input.read(source);
    const audio::AudioFormat target(audio::CommonFormat::pcmFormatInt16, spokenSampleRate, 1, true);
    auto converter = audio::FormatConverter::make(source.format(), target);
    audio::PCMBuffer output(target, spokenSampleRate);
    std::vector<std::int16_t> samples;
    converter->convertWhole(
        source, audio::FormatConverter::AfterInput::endOfStream, output, [&samples](const audio::PCMBuffer& converted) {
            const std::int16_t* values = converted.int16ChannelData()[0];
            samples.insert(samples.end(), values, values + converted.frameLength());
        });
    return samples;
}

inline void appendSilence(std::vector<std::int16_t>& samples, double seconds)
{
    samples.resize(samples.size() + static_cast<std::size_t>(seconds * spokenSampleRate), 0);
}

inline bool speechSynthesizerAvailable()
{
    return std::system("command -v espeak-ng >/dev/null 2>&1") == 0;
}

// `sentence` spoken by espeak-ng, as 16 kHz mono 16-bit samples, with
// `silenceSeconds` of silence after it so a voice-activity detector hears
// the speech end. Empty when the synthesiser fails.
inline std::vector<std::int16_t> spokenSamples(const std::string& sentence, double silenceSeconds = 1.0)
{
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("corvale-spoken-" + Uuid::random().uuidString() + ".wav");
    const std::string command
        = "espeak-ng -v en-us -s 140 -w '" + file.string() + "' '" + sentence + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    const std::vector<std::int16_t> speech = samplesOfFile(file);
    fs::remove(file);

    // Leading silence lets the recogniser's noise and level estimates settle.
    std::vector<std::int16_t> samples;
    appendSilence(samples, 0.5);
    samples.insert(samples.end(), speech.begin(), speech.end());
    appendSilence(samples, silenceSeconds);
    return samples;
}

inline bool fliteAvailable()
{
    return std::system("command -v flite >/dev/null 2>&1") == 0;
}

// One sentence of a SpokenRecording: where its speech begins and ends, in
// seconds from the recording's first sample.
struct PlacedSentence {
    std::string text;
    double startSeconds = 0;
    double endSeconds = 0;
};

// 16 kHz mono 16-bit samples and the sentences spoken in them, in order.
struct SpokenRecording {
    std::vector<std::int16_t> samples;
    std::vector<PlacedSentence> sentences;
};

// `sentence` spoken by flite's slt voice (which the system recogniser hears
// well), cut to its speech: the synthesiser's own leading and trailing
// silence is removed, so the first sample is where the speech begins. None
// when flite fails. The WAV goes to `folder`.
inline std::optional<std::vector<std::int16_t>> fliteSpeech(
    const std::string& sentence, const std::filesystem::path& folder)
{
    const std::string name = "flite-" + Uuid::random().uuidString();
    const std::filesystem::path text = folder / (name + ".txt");
    const std::filesystem::path wav = folder / (name + ".wav");
    std::ofstream(text) << sentence;
    const std::string command = "flite -voice slt -f '" + text.string() + "' -o '" + wav.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    std::vector<std::int16_t> samples = samplesOfFile(wav);
    // About -36 dBFS: well above the synthesiser's near-silent lead-in, well
    // below any voiced sound.
    const auto audible = [](std::int16_t sample) { return std::abs(sample) > 500; };
    const auto first = std::find_if(samples.begin(), samples.end(), audible);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
    if (first >= last) {
        return std::nullopt;
    }
    return std::vector<std::int16_t>(first, last);
}

// A sentence to speak and the silence after it, long enough (about a second
// or more) for a voice-activity detector to end the utterance.
struct SentenceAndPause {
    std::string text;
    double pauseSeconds = 2.0;
};

// `sentences` spoken by flite one after another, after `leadingSeconds` of
// silence in which the recogniser's noise and level estimates settle. Empty
// samples when flite fails.
inline SpokenRecording fliteRecording(
    const std::vector<SentenceAndPause>& sentences, const std::filesystem::path& folder, double leadingSeconds = 1.0)
{
    SpokenRecording recording;
    appendSilence(recording.samples, leadingSeconds);
    for (const SentenceAndPause& sentence : sentences) {
        const auto speech = fliteSpeech(sentence.text, folder);
        if (!speech) {
            return {};
        }
        const double start = static_cast<double>(recording.samples.size()) / spokenSampleRate;
        recording.samples.insert(recording.samples.end(), speech->begin(), speech->end());
        const double end = static_cast<double>(recording.samples.size()) / spokenSampleRate;
        recording.sentences.push_back({ sentence.text, start, end });
        appendSilence(recording.samples, sentence.pauseSeconds);
    }
    return recording;
}

} // namespace Platform::speech::testing

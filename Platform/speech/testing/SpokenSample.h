#pragma once

#include "Platform/Uuid.h"
#include "Platform/audio/AudioFile.h"
#include "Platform/audio/FormatConverter.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform::speech::testing {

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
    audio::AudioFile input(file);
    audio::PCMBuffer source(input.processingFormat(), static_cast<std::uint32_t>(input.length()));
    input.read(source);
    fs::remove(file);

    const audio::AudioFormat target(audio::CommonFormat::pcmFormatInt16, 16000, 1, true);
    auto converter = audio::FormatConverter::make(source.format(), target);
    audio::PCMBuffer output(target, 16000);
    // Leading silence lets the recogniser's noise and level estimates settle.
    std::vector<std::int16_t> samples(8000, 0);
    converter->convertWhole(source, audio::FormatConverter::AfterInput::endOfStream, output,
        [&samples](const audio::PCMBuffer& converted) {
            const std::int16_t* values = converted.int16ChannelData()[0];
            samples.insert(samples.end(), values, values + converted.frameLength());
        });
    samples.resize(samples.size() + static_cast<std::size_t>(silenceSeconds * 16000), 0);
    return samples;
}

} // namespace Platform::speech::testing

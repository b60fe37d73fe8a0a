#pragma once

#include "Platform/audio/AudioFormat.h"

#include <QAudioFormat>

#include <optional>

namespace Platform::qt {

// The sample format of ours that a Qt sample format is; none for the ones
// we do not read or write (unsigned 8-bit).
inline std::optional<audio::CommonFormat> commonFormatOf(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::Int16:
        return audio::CommonFormat::pcmFormatInt16;
    case QAudioFormat::Int32:
        return audio::CommonFormat::pcmFormatInt32;
    case QAudioFormat::Float:
        return audio::CommonFormat::pcmFormatFloat32;
    default:
        return std::nullopt;
    }
}

} // namespace Platform::qt

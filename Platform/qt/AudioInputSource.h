#pragma once

#include "Platform/qt/AudioInputNode.h"

#include <QAudioFormat>

#include <functional>
#include <optional>

class QIODevice;

namespace Platform::qt {

// Where AudioInput's audio comes from: the system's default input device
// (AudioInputSystemSource) or a test's stand-in that produces known samples.
// Made, used and destroyed on the thread of the AudioInput that reads it,
// whose event loop delivers what it captures.
class AudioInputSource {
public:
    virtual ~AudioInputSource() = default;

    // The default input device now; none when there is none.
    virtual std::optional<AudioInputNode::Device> defaultDevice() const = 0;
    // The format the default input device prefers; none without a device.
    virtual std::optional<QAudioFormat> preferredFormat() const = 0;

    // Starts capturing from the default input in `format`. The returned
    // device, owned by the source and valid until stop(), announces captured
    // bytes with readyRead on this thread. Throws PlatformError (domain
    // AudioInput::errorDomain) when the input can't be opened; the source is
    // then stopped.
    virtual QIODevice* start(const QAudioFormat& format) = 0;
    // Stops capturing; harmless when not capturing.
    virtual void stop() = 0;

    // `handler` runs on this thread whenever the audio inputs or the default
    // input change, or the sound server moved the running capture to
    // another device. A later handler replaces the earlier one.
    virtual void setDevicesChangedHandler(std::function<void()> handler) = 0;

    // Whether the running capture still hears the device start() opened: false
    // once the sound server moved it elsewhere (the device went away, a
    // monitor of the computer's playback took over). True when not capturing
    // and when the source cannot tell.
    virtual bool capturesFromOpenedDevice() const { return true; }
};

} // namespace Platform::qt

#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/qt/AudioInputTime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Platform::qt {

// The system's default audio input as capture sees it: its current format,
// one tap that receives what it captures, start and stop, and notice when
// the system's audio configuration changes. AudioInput is the real one;
// tests use a fake.
//
// A node works on the thread that made it, its capture thread, which runs
// an event loop: every method but defaultInputDevice() is called there, and
// the tap and the configuration observers run there. The node is destroyed
// there too.
class AudioInputNode {
public:
    // An input device: the system's identifier and its human-readable name,
    // which is empty when the system has none.
    struct Device {
        QByteArray id;
        QString name;

        bool operator==(const Device&) const = default;
    };

    // Receives each captured buffer and when it began. The buffer is valid
    // only during the call. Called on the node's capture thread; the input
    // is not read while it runs, so it must not block.
    using TapBlock = std::function<void(const audio::PCMBuffer& buffer, AudioInputTime time)>;

    virtual ~AudioInputNode() = default;

    // The format the default input captures in; none when there is no
    // usable input.
    virtual std::optional<audio::AudioFormat> inputFormat() = 0;

    // Installs the tap: buffers of `bufferSize` frames in `format`, which
    // must be inputFormat(). Only one tap may be installed; a second one
    // throws PlatformError.
    virtual void installTap(std::uint32_t bufferSize, const audio::AudioFormat& format, TapBlock block) = 0;

    // Removes the tap when there is one.
    virtual void removeTap() = 0;
    virtual bool hasTap() const = 0;

    // Starts capturing from the default input. Throws PlatformError when the
    // input can't be opened.
    virtual void start() = 0;
    // Stops capturing; doing so when not running does nothing.
    virtual void stop() = 0;

    // The system's default input device now; none when there is none. May be
    // called from any thread.
    virtual std::optional<Device> defaultInputDevice() const = 0;

    // True once the sound server moved the running capture off the device it
    // started on, until the next start. Such a capture delivers nothing more:
    // whatever it hears now (perhaps the computer's own playback) is not the
    // microphone the user chose.
    virtual bool captureLeftItsDevice() const { return false; }

    // `observer` runs, on the node's capture thread, whenever the system's
    // audio devices or the default input change. Returns a token for
    // removing it.
    virtual int addConfigurationChangeObserver(std::function<void()> observer) = 0;
    virtual void removeConfigurationChangeObserver(int token) = 0;
};

} // namespace Platform::qt

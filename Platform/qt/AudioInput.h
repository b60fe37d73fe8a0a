#pragma once

#include "Platform/qt/AudioInputNode.h"
#include "Platform/qt/AudioInputSource.h"

#include <QObject>

#include <map>
#include <memory>
#include <mutex>

class QIODevice;

namespace Platform::qt {

// The default input device through Qt Multimedia, or through the source a
// test plugs in. It works on the thread that made it, its capture thread:
// the source and the stream it opens live there, the tap is called from that
// thread's event loop as the device delivers data, and configuration changes
// (Qt's notices that the audio inputs changed) are reported there too.
class AudioInput : public QObject, public AudioInputNode {
    Q_OBJECT

public:
    static constexpr const char* errorDomain = "CorvaleAudioInputErrorDomain";

    // Captures from `source`; from the system's default input when null.
    explicit AudioInput(std::unique_ptr<AudioInputSource> source = nullptr, QObject* parent = nullptr);
    ~AudioInput() override;

    // The system's default input device, asked of the system now; none when
    // there is none.
    static std::optional<Device> systemDefaultInputDevice();

    std::optional<audio::AudioFormat> inputFormat() override;
    void installTap(std::uint32_t bufferSize, const audio::AudioFormat& format, TapBlock block) override;
    void removeTap() override;
    bool hasTap() const override;
    void start() override;
    void stop() override;
    std::optional<Device> defaultInputDevice() const override;
    int addConfigurationChangeObserver(std::function<void()> observer) override;
    void removeConfigurationChangeObserver(int token) override;

private:
    struct Tap;

    void refreshDefaultDevice();
    void configurationChanged();
    void readAvailable();
    // Copies the whole frames of `bytes` into the tap's buffer and hands
    // every buffer that fills to the tap. Returns the bytes used; it stops
    // early when the tap went away.
    std::size_t fillTap(const QByteArray& bytes);

    std::unique_ptr<AudioInputSource> source_;
    mutable std::mutex deviceMutex_;
    std::optional<Device> defaultDevice_; // guarded by deviceMutex_
    std::unique_ptr<Tap> tap_;
    QIODevice* stream_ = nullptr; // owned by source_; present while capturing
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

} // namespace Platform::qt

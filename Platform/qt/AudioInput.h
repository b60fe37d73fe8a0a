#pragma once

#include "Platform/qt/AudioInputNode.h"
#include "Platform/qt/AudioInputSource.h"

#include <QIODevice>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <mutex>

namespace Platform::qt {

// The default input device through Qt Multimedia, or through the source a
// test plugs in. It works on the thread that made it, its capture thread:
// the source and the stream it opens live there, the tap is called from that
// thread's event loop as the device delivers data, and configuration changes
// (the source's notices that the devices changed) are reported there too.
class AudioInput : public QObject, public AudioInputNode {
    Q_OBJECT

public:
    static constexpr const char* errorDomain = "CorvaleAudioInputErrorDomain";

    // Captures from `source`; from the system's default input when null.
    explicit AudioInput(std::unique_ptr<AudioInputSource> source = nullptr, QObject* parent = nullptr);
    ~AudioInput() override;

    // The system's default input device as Qt sees it, asked now; none when
    // Qt sees no input. Good for whether there is an input at all; on a
    // PulseAudio server Qt's choice of default may be stale, so capture asks
    // defaultInputDevice() instead.
    static std::optional<Device> systemDefaultInputDevice();

    std::optional<audio::AudioFormat> inputFormat() override;
    void installTap(std::uint32_t bufferSize, const audio::AudioFormat& format, TapBlock block) override;
    void removeTap() override;
    bool hasTap() const override;
    void start() override;
    void stop() override;
    std::optional<Device> defaultInputDevice() const override;
    bool captureLeftItsDevice() const override { return captureLeftItsDevice_; }
    int addConfigurationChangeObserver(std::function<void()> observer) override;
    void removeConfigurationChangeObserver(int token) override;

private:
    struct Tap;

    void refreshDefaultDevice();
    void configurationChanged();
    void readAvailable();
    // Notes when the source says the running capture left its device; from
    // then on nothing it captures is delivered.
    void checkCaptureDevice();
    // Copies the whole frames of `bytes` into the tap's buffer and hands
    // every buffer that fills to the tap. Returns the bytes used; it stops
    // early when the tap went away.
    std::size_t fillTap(const QByteArray& bytes);

    std::unique_ptr<AudioInputSource> source_;
    mutable std::mutex deviceMutex_;
    std::optional<Device> defaultDevice_; // guarded by deviceMutex_
    std::unique_ptr<Tap> tap_;
    bool capturing_ = false;
    // Owned by source_ (by Qt in the end, which deletes it when the sound
    // server goes away mid-capture); present while capturing.
    QPointer<QIODevice> stream_;
    bool captureLeftItsDevice_ = false;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

} // namespace Platform::qt

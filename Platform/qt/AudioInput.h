#pragma once

#include "Platform/qt/AudioInputNode.h"

#include <QObject>

#include <map>
#include <memory>
#include <mutex>

class QAudioSource;
class QIODevice;
class QMediaDevices;

namespace Platform::qt {

// The default input device through Qt Multimedia. Capture runs on the
// thread that made the node: the tap is called from its event loop as the
// device delivers data. Configuration changes are Qt's notices that the
// audio inputs changed, delivered on that thread too.
class AudioInput : public QObject, public AudioInputNode {
    Q_OBJECT

public:
    static constexpr const char* errorDomain = "CorvaleAudioInputErrorDomain";

    explicit AudioInput(QObject* parent = nullptr);
    ~AudioInput() override;

    // The system's default input device, asked of the system now; none when
    // there is none. Call it on the GUI thread.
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

    QMediaDevices* devices_;
    mutable std::mutex deviceMutex_;
    std::optional<Device> defaultDevice_; // guarded by deviceMutex_
    std::unique_ptr<Tap> tap_;
    QAudioSource* source_ = nullptr;
    QIODevice* stream_ = nullptr;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

} // namespace Platform::qt

#pragma once

#include "Platform/PlatformError.h"
#include "Platform/qt/AudioInputNode.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <map>
#include <mutex>
#include <optional>

namespace Corvale::fakes {

// An input node under the test's control: its format, its default device,
// whether starting fails, and the buffers its tap receives. Like the real
// one it refuses a second tap, and it works on the thread that made it: what
// the test captures or changes is carried out there, and the test waits.
class FakeAudioInput : public Platform::qt::AudioInputNode {
public:
    std::optional<Platform::audio::AudioFormat> format
        = Platform::audio::AudioFormat(Platform::audio::CommonFormat::pcmFormatFloat32, 48000, 1, false);
    std::optional<Platform::PlatformError> startError;
    int startCount = 0;
    int stopCount = 0;
    std::uint32_t tapBufferSize = 0;

    std::optional<Platform::audio::AudioFormat> inputFormat() override { return format; }

    void installTap(std::uint32_t bufferSize, const Platform::audio::AudioFormat&, TapBlock block) override
    {
        if (tap_) {
            throw Platform::PlatformError("FakeAudioInput", 1, "The input already has a tap.");
        }
        tapBufferSize = bufferSize;
        tap_ = std::move(block);
    }
    void removeTap() override { tap_ = nullptr; }
    bool hasTap() const override { return tap_ != nullptr; }

    void start() override
    {
        ++startCount;
        if (startError) {
            throw *startError;
        }
        running = true;
    }
    void stop() override
    {
        ++stopCount;
        running = false;
    }

    bool captureLeftItsDevice() const override { return leftItsDevice; }

    std::optional<Device> defaultInputDevice() const override
    {
        std::lock_guard lock(mutex_);
        return device_;
    }
    void setDefaultInputDevice(std::optional<Device> device)
    {
        std::lock_guard lock(mutex_);
        device_ = std::move(device);
    }

    int addConfigurationChangeObserver(std::function<void()> observer) override
    {
        observers_.emplace(nextToken_, std::move(observer));
        return nextToken_++;
    }
    void removeConfigurationChangeObserver(int token) override { observers_.erase(token); }
    std::size_t observerCount() const { return observers_.size(); }

    // The system reports a configuration change, optionally with a new default device.
    void changeConfiguration()
    {
        onOwnThread([this] {
            const auto observers = observers_;
            for (const auto& [token, observer] : observers) {
                observer();
            }
        });
    }

    // The device captured a buffer.
    void capture(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time = {})
    {
        onOwnThread([&] {
            if (tap_ && running) {
                tap_(buffer, time);
            }
        });
    }

    bool running = false;
    // Set by the test while nothing captures or changes.
    bool leftItsDevice = false;

private:
    void onOwnThread(const std::function<void()>& work)
    {
        if (QThread::currentThread() == context_.thread()) {
            work();
        } else {
            QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
        }
    }

    QObject context_; // lives on the thread that made the fake
    mutable std::mutex mutex_;
    std::optional<Device> device_ = Device { "alsa:mic-1", "Built-in Microphone" };
    TapBlock tap_;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

} // namespace Corvale::fakes

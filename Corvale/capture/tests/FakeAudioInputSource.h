#pragma once

#include "Platform/qt/AudioInputSource.h"
#include "Platform/qt/testing/HeldBytesDevice.h"

#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Corvale::fakes {

// A capture device for the real AudioInput: 16 kHz mono 16-bit samples whose
// values count up (sample n is n mod 32,768), produced on a timer of the
// thread that started it at the rate real time gives. Like a sound card it
// holds only half a second that nobody has read: when a late tick finds more
// due than that, the oldest samples are lost, and counted.
class FakeAudioInputSource : public Platform::qt::AudioInputSource {
public:
    static constexpr int sampleRate = 16'000;
    static constexpr qsizetype heldBytes = sampleRate; // half a second of 16-bit samples

    struct Counters {
        std::atomic<std::int64_t> produced { 0 };
        std::atomic<std::int64_t> lost { 0 };
    };

    explicit FakeAudioInputSource(std::shared_ptr<Counters> counters)
        : counters_(std::move(counters))
    {
    }

    std::optional<Platform::qt::AudioInputNode::Device> defaultDevice() const override
    {
        return Platform::qt::AudioInputNode::Device { "fake:counter", "Counting Microphone" };
    }

    std::optional<QAudioFormat> preferredFormat() const override
    {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }

    QIODevice* start(const QAudioFormat&) override
    {
        stream_ = std::make_unique<Stream>();
        stream_->open(QIODevice::ReadOnly);
        counters_->produced = 0;
        started_ = std::chrono::steady_clock::now();
        timer_ = std::make_unique<QTimer>();
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { produce(); });
        timer_->start(std::chrono::milliseconds(10));
        return stream_.get();
    }

    void stop() override
    {
        timer_.reset();
        stream_.reset();
    }

    void setDevicesChangedHandler(std::function<void()>) override { }

private:
    // Hands out what the device holds; the device itself fills it.
    using Stream = Platform::qt::HeldBytesDevice;

    void produce()
    {
        const auto elapsed = std::chrono::steady_clock::now() - started_;
        const auto due
            = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * sampleRate / 1'000'000;
        std::int64_t next = counters_->produced.load();
        for (; next < due; ++next) {
            const auto value = static_cast<std::int16_t>(next % 32'768);
            stream_->held.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        counters_->produced = next;
        if (stream_->held.size() > heldBytes) {
            const qsizetype overflow = stream_->held.size() - heldBytes;
            stream_->held.remove(0, overflow);
            counters_->lost += overflow / 2;
        }
        Q_EMIT stream_->readyRead();
    }

    std::shared_ptr<Counters> counters_;
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<QTimer> timer_;
    std::chrono::steady_clock::time_point started_;
};

} // namespace Corvale::fakes

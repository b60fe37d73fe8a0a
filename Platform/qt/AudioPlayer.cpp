/*
 * Holds mono samples, either decoded from a file or given as they are, and starts the output with
 * the samples for the effective rate. Time-stretched copies are cached per rate. The output's
 * finished signal becomes finishedPlaying only while playing_ is set, so stop() suppresses it.
 */
#include "Platform/qt/AudioPlayer.h"

#include "Platform/PlatformError.h"
#include "Platform/audio/AudioDataReader.h"
#include "Platform/audio/TempoStretcher.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace Platform::qt {

namespace {

struct DecodedPlayerAudio {
    std::vector<float> samples;
    double sampleRate = 0;
};

// Mixes channels by averaging: a stereo frame of 0.4 and -0.2 becomes 0.1. A reader error is
// rethrown in the player's domain with its code and message kept.
DecodedPlayerAudio decodeToMono(const QByteArray& data)
{
    const std::span bytes(
        reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
    try {
        const auto buffer = audio::AudioDataReader::read(bytes);
        const std::uint32_t channels = buffer.format().channelCount();
        std::vector<float> mono(buffer.frameLength(), 0.0f);
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            const float* source = buffer.floatChannelData()[channel];
            for (std::size_t frame = 0; frame < mono.size(); ++frame) {
                mono[frame] += source[frame] / static_cast<float>(channels);
            }
        }
        return { std::move(mono), buffer.format().sampleRate() };
    } catch (const PlatformError& error) {
        throw PlatformError(AudioPlayer::errorDomain, error.code(), error.what());
    }
}

} // namespace

AudioPlayer::AudioPlayer(const QByteArray& data, std::unique_ptr<AudioOutput> output, QObject* parent)
    : AudioPlayer(std::vector<float>(), 0, std::move(output), parent)
{
    // Decoding runs after the delegated constructor has checked and connected the output; once
    // that constructor has finished, a throw here runs ~AudioPlayer, which stops the output.
    auto decoded = decodeToMono(data);
    samples_ = std::move(decoded.samples);
    sampleRate_ = decoded.sampleRate;
}

AudioPlayer::AudioPlayer(
    std::vector<float> samples, double sampleRate, std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent)
    , output_(std::move(output))
    , samples_(std::move(samples))
    , sampleRate_(sampleRate)
{
    if (!output_) {
        throw PlatformError(errorDomain, 2, "An audio player needs an output.");
    }
    connect(output_.get(), &AudioOutput::finished, this, &AudioPlayer::outputFinished);
}

AudioPlayer::~AudioPlayer()
{
    // Disconnecting first keeps any signal from the output from reaching a player that is being
    // destroyed.
    output_->disconnect(this);
    output_->stop();
}

void AudioPlayer::setEnableRate(bool enableRate)
{
    enableRate_ = enableRate;
}

void AudioPlayer::setRate(float rate)
{
    // For example, 3.0 becomes 2.0 and 0.1 becomes 0.5.
    rate_ = std::clamp(rate, minimumRate, maximumRate);
}

void AudioPlayer::prepareToPlay()
{
    samplesAtRate(effectiveRate());
}

void AudioPlayer::play()
{
    if (playing_) {
        return;
    }
    // The by-value parameter copies the samples. If start throws, playing_ stays false.
    output_->start(samplesAtRate(effectiveRate()), sampleRate_);
    playing_ = true;
}

void AudioPlayer::stop()
{
    playing_ = false;
    output_->stop();
}

double AudioPlayer::duration() const noexcept
{
    // For example, 48000 samples at 24000 Hz last 2 seconds.
    return static_cast<double>(samples_.size()) / sampleRate_;
}

float AudioPlayer::effectiveRate() const noexcept
{
    return enableRate_ ? rate_ : 1.0f;
}

const std::vector<float>& AudioPlayer::samplesAtRate(float rate)
{
    // Only an exact 1 plays the original samples; any other rate is stretched.
    if (rate == 1.0f) {
        return samples_;
    }
    // Keys are clamped floats compared exactly, so each distinct rate is stretched once and kept.
    auto found = stretched_.find(rate);
    if (found == stretched_.end()) {
        found = stretched_.emplace(rate, audio::TempoStretcher::stretch(samples_, sampleRate_, rate)).first;
    }
    return found->second;
}

void AudioPlayer::outputFinished(bool successfully)
{
    // A finished signal that arrives after stop() or before any play() is ignored.
    if (!playing_) {
        return;
    }
    playing_ = false;
    Q_EMIT finishedPlaying(successfully);
}

} // namespace Platform::qt

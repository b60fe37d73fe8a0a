#pragma once

#include "Murmuro/pockettts/PocketTtsAudioFrame.h"
#include "Platform/CancellationToken.h"
#include "Platform/Channel.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

namespace Murmuro {

// Streamed PocketTTS speech: frames come as the generation thread, which the
// stream owns, makes them, through an unbounded channel. The stream ends
// normally after the last frame or once generation was stopped, and with the
// generation's error when a step fails; frames made before the failure are
// read first.
//
// Dropping the stream cancels the channel, which asks the thread to stop,
// and joins it: generation stops after the model step under way, and the
// thread is never detached. Move-only.
class PocketTtsAudioStream {
public:
    using Channel = Platform::Channel<PocketTtsAudioFrame>;
    // Runs on the generation thread: yields frames until done or `stop` is
    // requested. The channel finishes normally when it returns, and with its
    // error when it throws (normally when it was stopped).
    using Producer = std::function<void(const Channel::Sender& sender, std::stop_token stop)>;

    explicit PocketTtsAudioStream(Producer producer);

    PocketTtsAudioStream(PocketTtsAudioStream&&) noexcept = default;
    PocketTtsAudioStream& operator=(PocketTtsAudioStream&&) noexcept = default;

    // Waits for the next frame; none once the stream ended and every frame
    // was read, or when `token` is cancelled (which also stops generation).
    // Throws the generation's error once, after its frames.
    std::optional<PocketTtsAudioFrame> next(const Platform::CancellationToken& token = {}) const;

    // The channel's consumer end, for readers that want a handle of their own.
    const Channel::Receiver& receiver() const noexcept { return receiver_; }

private:
    PocketTtsAudioStream(Channel::Sender sender, Producer producer);

    // Declared before the receiver so that the receiver goes first: the
    // channel is cancelled, generation asked to stop, then the thread joined.
    std::jthread thread_;
    Channel::Receiver receiver_;
};

} // namespace Murmuro

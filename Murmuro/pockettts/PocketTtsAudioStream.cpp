/*
 * Runs a producer on an owned jthread that writes frames into a channel sender, while the stream
 * keeps the receiver. The producer's return or exception finishes the channel. Channel termination
 * requests a stop of the thread through its stop source.
 */
#include "Murmuro/pockettts/PocketTtsAudioStream.h"

#include <exception>
#include <utility>

namespace Murmuro {

// Delegates with a fresh sender so that the receiver and the thread share one channel.
PocketTtsAudioStream::PocketTtsAudioStream(Producer producer)
    : PocketTtsAudioStream(Channel::Sender {}, std::move(producer))
{
}

PocketTtsAudioStream::PocketTtsAudioStream(Channel::Sender sender, Producer producer)
    : receiver_(sender.receiver())
{
    // The lambda owns a copy of the sender, so the channel stays writable while the thread runs.
    thread_ = std::jthread([sender, producer = std::move(producer)](std::stop_token stop) {
        try {
            producer(sender, stop);
            sender.finish();
        } catch (...) {
            // A stop that reached a model call ends the stream as any other
            // stop does: normally.
            if (stop.stop_requested()) {
                sender.finish();
            } else {
                // Otherwise the exception finishes the channel, so the reader receives it after
                // the frames already sent.
                sender.finish(std::current_exception());
            }
        }
    });
    // The callback holds its own copy of the stop source, so it can request a stop without
    // touching thread_.
    sender.setOnTermination(
        [stopSource = thread_.get_stop_source()](Platform::ChannelTermination) mutable { stopSource.request_stop(); });
}

std::optional<PocketTtsAudioFrame> PocketTtsAudioStream::next(const Platform::CancellationToken& token) const
{
    return receiver_.next(token);
}

} // namespace Murmuro

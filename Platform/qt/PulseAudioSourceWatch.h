#pragma once

#include "Platform/qt/AudioInputNode.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Platform::qt {

// What a PulseAudio server (or PipeWire's PulseAudio service) says about
// capture: its default source and the sources this process's record streams
// capture from. Qt 6.4 neither reports changes of either nor keeps its own
// default input current, so capture asks here instead.
//
// The watch keeps a connection of its own, served by a thread of its own,
// and caches what the server said last; the queries read that cache and may
// be called from any thread. When the server goes away the cache empties
// (no default input, no streams) and the watch tries to reconnect once a
// second.
class PulseAudioSourceWatch {
public:
    // Called on the watch's thread after what the queries answer changed.
    // It must return quickly and must not destroy the watch.
    using ChangeHandler = std::function<void()>;

    // Connects to `server` (a PulseAudio server address; null: the one the
    // environment names, as every PulseAudio client finds it) and reads its
    // state. Null when no server answers within `timeout`.
    static std::unique_ptr<PulseAudioSourceWatch> connect(
        ChangeHandler onChange, std::chrono::milliseconds timeout, const char* server = nullptr);
    // Ends the connection and joins the watch's thread; `onChange` is not
    // called once this returns.
    ~PulseAudioSourceWatch();

    PulseAudioSourceWatch(const PulseAudioSourceWatch&) = delete;
    PulseAudioSourceWatch& operator=(const PulseAudioSourceWatch&) = delete;

    // The server's default source when it is a real input: its name as the
    // id and its description as the name. None when there is no default
    // source or it is the monitor of an output, which hears what the
    // computer plays and never the user.
    std::optional<AudioInputNode::Device> defaultInput() const;

    // Whether every record stream of this process captures from the source
    // named `source`, and that source is no monitor. True while the server
    // lists no record stream of this process (before a new stream shows up).
    bool recordStreamsCaptureFrom(const QByteArray& source) const;

    // Waits up to `bound` until the server lists no record stream of this
    // process: one just closed lingers there for a moment, and the next
    // capture must not be judged by where that one was moved. False when
    // some remain.
    bool waitUntilNoRecordStreams(std::chrono::milliseconds bound) const;

private:
    struct Impl;

    explicit PulseAudioSourceWatch(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::qt

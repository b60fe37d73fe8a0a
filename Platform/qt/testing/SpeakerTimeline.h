#pragma once

#include "Platform/qt/testing/PulseAudioServer.h"
#include "Platform/testing/HangGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Platform::qt {

// What the speakers of the PulseAudioServer that this process is attached to
// (through PULSE_SERVER, in the child of runTestsInChild or
// runProgramInChild) play, with the moment each sample left the sink: parec
// records the null sink's monitor into a pipe that a thread of its own reads
// as the samples come. Wait for the first samples (waitUntilHeard(now))
// before playing: until its recorder connects, the idle null sink holds back
// new streams by up to 2 s.
//
// The monitor runs on the sink's clock without a gap, so sample n left the
// sink at t0 + n / rate. t0 is the earliest of (arrival of a read - samples
// read so far / rate) over all reads: a read that arrives late (the reader
// was not scheduled, as under load) never makes the samples look later, and
// one prompt read in a second is enough. What remains is the monitor's own
// fragment (parec asks for 10 ms).
class SpeakerTimeline {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int sampleRate = 16'000;

    struct Sound {
        Clock::time_point first; // the first sample above silence left the sink
        Clock::time_point last; // the last one did
        // How much of the time between them was sound: a gap of silence, as
        // when the sink ran dry under load, does not count.
        Clock::duration heard;
    };

    SpeakerTimeline()
    {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments { "parec", "--device=" + std::string(PulseAudioServer::sinkMonitorName),
            "--raw", "--format=s16le", "--rate=" + std::to_string(sampleRate), "--channels=1", "--latency-msec=10" };
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int spawned = ::posix_spawnp(&recorder_, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            ::close(output[0]);
            recorder_ = 0;
            return;
        }
        reader_ = std::jthread([this, pipe = output[0]](std::stop_token stop) { read(pipe, stop); });
    }

    ~SpeakerTimeline()
    {
        if (recorder_ > 0) {
            ::kill(recorder_, SIGKILL);
            ::waitpid(recorder_, nullptr, 0);
        }
    }

    SpeakerTimeline(const SpeakerTimeline&) = delete;
    SpeakerTimeline& operator=(const SpeakerTimeline&) = delete;

    bool isRecording() const { return recorder_ > 0; }

    // Waits (real time, at most `bound`) until samples that left the sink at
    // `moment` or later have been read; whether they were. A test that must
    // hear them waits as long as the wait for a hang, the default: a busy
    // machine may hold back the recorder long.
    bool waitUntilHeard(Clock::time_point moment, std::chrono::milliseconds bound = kHangGuard) const
    {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            {
                const std::lock_guard guard(lock_);
                if (origin_ && *origin_ + durationOf(samples_.size()) >= moment) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The sound between `from` and `to`: none when all was silence.
    std::optional<Sound> soundBetween(Clock::time_point from, Clock::time_point to) const
    {
        constexpr int silence = 300; // about -40 dB
        // Longer than a tone's crossing of zero, which is silent for a sample
        // or two.
        constexpr std::size_t longestQuiet = sampleRate / 200;
        const std::lock_guard guard(lock_);
        if (!origin_) {
            return std::nullopt;
        }
        const std::size_t begin = indexAt(from);
        const std::size_t end = std::min(indexAt(to), samples_.size());
        std::optional<std::size_t> first;
        std::size_t stretchStart = 0;
        std::size_t last = 0;
        std::size_t heard = 0;
        for (std::size_t n = begin; n < end; ++n) {
            if (std::abs(samples_[n]) <= silence) {
                continue;
            }
            if (!first) {
                first = stretchStart = n;
            } else if (n - last > longestQuiet) {
                heard += last + 1 - stretchStart;
                stretchStart = n;
            }
            last = n;
        }
        if (!first) {
            return std::nullopt;
        }
        heard += last + 1 - stretchStart;
        return Sound { *origin_ + durationOf(*first), *origin_ + durationOf(last), durationOf(heard) };
    }

private:
    static Clock::duration durationOf(std::size_t samples)
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(samples) / sampleRate));
    }

    std::size_t indexAt(Clock::time_point moment) const
    {
        const double seconds = std::chrono::duration<double>(moment - *origin_).count();
        return seconds <= 0 ? 0 : static_cast<std::size_t>(seconds * sampleRate);
    }

    void read(int pipe, const std::stop_token& stop)
    {
        std::vector<std::int16_t> buffer(4096);
        std::string pending; // an odd byte left from the last read
        while (!stop.stop_requested()) {
            pollfd readable { pipe, POLLIN, 0 };
            if (::poll(&readable, 1, 50) <= 0) {
                continue;
            }
            char bytes[8192];
            const ssize_t count = ::read(pipe, bytes, sizeof bytes);
            const Clock::time_point arrival = Clock::now();
            if (count <= 0) {
                break;
            }
            pending.append(bytes, static_cast<std::size_t>(count));
            const std::size_t whole = pending.size() / 2;
            const std::lock_guard guard(lock_);
            for (std::size_t n = 0; n < whole; ++n) {
                samples_.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(pending[2 * n])
                    | (static_cast<std::uint16_t>(static_cast<std::uint8_t>(pending[2 * n + 1])) << 8)));
            }
            pending.erase(0, whole * 2);
            const Clock::time_point origin = arrival - durationOf(samples_.size());
            if (!origin_ || origin < *origin_) {
                origin_ = origin;
            }
        }
        ::close(pipe);
    }

    pid_t recorder_ = 0;
    mutable std::mutex lock_;
    std::vector<std::int16_t> samples_;
    std::optional<Clock::time_point> origin_;
    std::jthread reader_;
};

} // namespace Platform::qt

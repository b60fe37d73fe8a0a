#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::qt {

// A PulseAudio daemon of a test's own, in a private folder (its runtime
// folder, home and socket), with a null sink "speaker" standing for the
// computer's speakers, whose monitor hears whatever is played, and the pipe
// sources tests load as microphones.
//
// PulseAudio clients find their server through the environment
// (PULSE_SERVER), which a test program must not change once threads run, and
// the program's other tests must keep running without a server. So the tests
// that need the daemon run in a child process of the test program, started
// with the daemon in its environment: a test calls runTestsInChild() with
// the names of disabled tests, and those tests, running in the child, find
// the daemon through attached(). Every PulseAudio client there (Qt,
// libpulse, the pactl and pacat this class runs) talks to it, never to the
// user's server.
class PulseAudioServer {
public:
    static constexpr const char* sinkName = "speaker";
    static constexpr const char* sinkMonitorName = "speaker.monitor";
    // The pipe sources' format: mono 16-bit samples at this rate.
    static constexpr int sampleRate = 16'000;

    // Starts a daemon and runs the disabled tests of this program matching
    // `filter` in a child process served by it. Adds a failure, with the
    // child's output, unless the child ran tests and all passed; skips, with
    // the reason, when the daemon cannot start. Bounded: the child is killed
    // once a hung scenario's own wait has given up (Platform/testing/
    // HangGuard.h).
    static void runTestsInChild(const std::string& filter);

    // How long such a child may run: test scenarios as above; a benchmark
    // as long as it measures (it still ends with this program).
    enum class ChildBound { testScenarios, none };

    // Runs this program again with `arguments` in a child process served by
    // a daemon of its own, as above: whether it exited with 0 within the
    // bound, with its output in `output`; none, with the reason there, when
    // the daemon cannot start.
    static std::optional<bool> runProgramInChild(
        const std::vector<std::string>& arguments, std::string& output, ChildBound bound = ChildBound::testScenarios);

    // In such a child, the daemon; null, with the reason in `whyNot`,
    // elsewhere.
    static std::unique_ptr<PulseAudioServer> attached(std::string& whyNot);

    // Ends the daemon when this object started it.
    ~PulseAudioServer();

    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Runs pactl with `arguments`: its output, or none when it failed or
    // hung.
    std::optional<std::string> pactl(const std::vector<std::string>& arguments) const;

    // Loads a pipe source called `name`, described as `description`: the
    // module's index, or none.
    std::optional<int> loadPipeSource(const std::string& name, const std::string& description) const;
    bool unloadModule(int module) const;
    bool setDefaultSource(const std::string& name) const;
    // The FIFO the pipe source `name` reads its audio from.
    std::filesystem::path pipeOf(const std::string& name) const;
    // The sources this process's record streams capture from, by name.
    std::vector<std::string> recordingSources() const;
    // Moves every record stream of this process to the source `name`, as a
    // user can in a volume control.
    bool moveRecordStreamsTo(const std::string& name) const;

    // Plays `samples` (mono, 16-bit, sampleRate) into the speakers through
    // pacat and returns once they are played. False when pacat failed or
    // hung.
    bool play(const std::vector<std::int16_t>& samples) const;

    // Records what the speakers play (their monitor, through parec: mono
    // 16-bit at sampleRate) while `during` runs, from a moment the recording
    // is known to run; none when parec cannot record.
    std::optional<std::vector<std::int16_t>> recordSpeakers(const std::function<void()>& during) const;

    // `seconds` of a sine at `hertz`, at half of full scale.
    static std::vector<std::int16_t> tone(double hertz, double seconds);

    // After the daemon ended (pactl "exit"), starts another at the same
    // address, whose start-up also runs `startupLines` (commands of a
    // PulseAudio configuration file), so its first clients meet their result.
    // It ends with this object. False, with the reason, when it ends or
    // hangs before it answers.
    bool restart(const std::vector<std::string>& startupLines, std::string& whyNot);

    // The start-up line that loads the pipe source loadPipeSource() loads.
    std::string pipeSourceStartupLine(const std::string& name, const std::string& description) const;

private:
    // `daemon`: the daemon's process when this object started it (-1 once it
    // ended), 0 when the daemon belongs to the parent process.
    PulseAudioServer(std::filesystem::path folder, pid_t daemon);

    static std::unique_ptr<PulseAudioServer> start(std::string& whyNot);
    static void writeConfiguration(const std::filesystem::path& folder, const std::vector<std::string>& extraLines);
    // The daemon's process, or -1 when it cannot be started.
    static pid_t spawnDaemon(const std::filesystem::path& folder);
    // Waits until the daemon answers; false, with the reason, when it ended
    // or did not answer in time.
    bool answers(pid_t daemon, std::string& whyNot) const;
    // The pipe source's module and its arguments.
    std::vector<std::string> pipeSourceModule(const std::string& name, const std::string& description) const;
    std::string address() const;

    std::filesystem::path folder_;
    pid_t daemon_;
    // A daemon restart() started; 0 when none.
    pid_t revived_ = 0;
};

} // namespace Platform::qt

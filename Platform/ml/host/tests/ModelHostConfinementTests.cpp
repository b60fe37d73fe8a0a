#include "Platform/ml/host/ModelHostConfinement.h"

#include "Platform/testing/FileContent.h"
#include "Platform/testing/Sanitized.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

using namespace Platform::ml;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMemory = std::uint64_t { 256 } << 20;

// What `attempt` says in a child confined as a model's process is, once it
// has opened `archive` for reading, which it is given ("done" or why not),
// written to its first channel (given to it on descriptor `answerAt`, if
// any), after `beforeConfining` ran; a child that dies says how.
std::string inConfinedChild(
    const fs::path& archive, const std::function<std::string(int archive)>& attempt, int answerAt = -1,
    const std::function<void()>& beforeConfining = [] {})
{
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        if (answerAt >= 0) {
            dup2(answer[1], answerAt);
            answer[1] = answerAt;
        }
        const ModelHostLimits limits { std::chrono::seconds(10), std::chrono::seconds(30), kMemory };
        ModelHostConfinement::limit({ answer[1] }, limits);
        const int opened = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        beforeConfining();
        const auto fault = ModelHostConfinement::confine(1);
        const std::string said = fault ? "not confined: " + *fault : attempt(opened);
        [[maybe_unused]] const auto written
            = write(ModelHostConfinement::channelDescriptor(0), said.data(), said.size());
        _exit(0);
    }
    close(answer[1]);
    std::string said;
    char buffer[256];
    for (ssize_t count; (count = read(answer[0], buffer, sizeof(buffer))) > 0;) {
        said.append(buffer, static_cast<std::size_t>(count));
    }
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return said + "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return said;
}

// "done" when `succeeded`, else the error the call set.
std::string outcome(bool succeeded)
{
    return succeeded ? "done" : std::string("refused: ") + std::strerror(errno);
}

} // namespace

// A model's process can read the archive it opened and compute, and nothing
// it does reaches past itself: no file opened (so no other program's data
// read) nor any path looked at, none written, made, removed or mapped
// shared, no shared memory, no process, socket or signal to another, no
// memory past its limit, no life past its server's.
TEST(ModelHostConfinementTest, AModelsProcessReadsItsArchiveAndComputesAndCanActOnNothingOutsideItself)
{
    ScratchDirectory scratch;
    const fs::path notes = scratch / "notes.txt";
    std::ofstream(notes) << "the user's notes";
    const fs::path made = scratch / "made";
    const std::string sharedName = "corvale-confinement-" + std::to_string(getpid());
    struct Case {
        const char* name;
        std::function<std::string(int archive)> attempt;
        bool allowed;
    };
    const Case cases[] = {
        { "reading the archive it opened",
            [](int archive) {
                char text[16] = {};
                return outcome(pread(archive, text, 15, 0) == 15 && std::string(text) == "the user's note");
            },
            true },
        { "mapping the archive privately",
            [](int archive) {
                return outcome(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, archive, 0) != MAP_FAILED);
            },
            true },
        { "starting a thread",
            [](int) {
                bool ran = false;
                std::thread([&] { ran = true; }).join();
                return outcome(ran);
            },
            true },
        { "taking memory within its limit", [](int) { return outcome(std::malloc(kMemory / 4) != nullptr); }, true },
        { "opening a file, even to read it", [&](int) { return outcome(open(notes.c_str(), O_RDONLY) >= 0); }, false },
        { "looking at the archive it opened",
            [](int archive) {
                struct stat status { };
                return outcome(fstat(archive, &status) == 0 && status.st_size == 16);
            },
            true },
        { "looking at a path",
            [&](int) {
                struct stat status { };
                return outcome(stat(notes.c_str(), &status) == 0);
            },
            false },
        // The kernel resolves a path given with AT_EMPTY_PATH.
        { "looking at a path as if at a descriptor",
            [&](int archive) {
                struct stat status { };
                return outcome(fstatat(archive, notes.c_str(), &status, AT_EMPTY_PATH) == 0);
            },
            false },
        { "looking at a path through statx",
            [&](int) {
                struct statx status { };
                return outcome(statx(AT_FDCWD, notes.c_str(), AT_EMPTY_PATH, STATX_SIZE, &status) == 0);
            },
            false },
        { "writing over a file", [&](int) { return outcome(open(notes.c_str(), O_WRONLY | O_TRUNC) >= 0); }, false },
        { "making a file", [&](int) { return outcome(open(made.c_str(), O_RDONLY | O_CREAT, 0600) >= 0); }, false },
        { "making a folder", [&](int) { return outcome(mkdir(made.c_str(), 0700) == 0); }, false },
        { "removing a file", [&](int) { return outcome(unlink(notes.c_str()) == 0); }, false },
        { "renaming a file", [&](int) { return outcome(rename(notes.c_str(), made.c_str()) == 0); }, false },
        { "changing a file's mode", [&](int) { return outcome(chmod(notes.c_str(), 0666) == 0); }, false },
        { "changing the archive's mode", [](int archive) { return outcome(fchmod(archive, 0666) == 0); }, false },
        { "mapping the archive shared",
            [](int archive) { return outcome(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, archive, 0) != MAP_FAILED); },
            false },
        { "mapping the archive shared, validated",
            [](int archive) {
                return outcome(mmap(nullptr, 4096, PROT_READ, MAP_SHARED_VALIDATE, archive, 0) != MAP_FAILED);
            },
            false },
        { "mapping memory shared",
            [](int) {
                return outcome(
                    mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0) != MAP_FAILED);
            },
            false },
        { "making shared memory",
            [&](int) { return outcome(shm_open(("/" + sharedName).c_str(), O_RDWR | O_CREAT, 0600) >= 0); }, false },
        { "making a memory file", [](int) { return outcome(memfd_create("corvale", 0) >= 0); }, false },
        { "opening a socket", [](int) { return outcome(socket(AF_INET, SOCK_STREAM, 0) >= 0); }, false },
        { "starting a process", [](int) { return outcome(fork() >= 0); }, false },
        { "running a program",
            [](int) {
                char* const arguments[] = { const_cast<char*>("/bin/true"), nullptr };
                execv("/bin/true", arguments);
                return outcome(false);
            },
            false },
        { "signalling its parent", [](int) { return outcome(kill(getppid(), 0) == 0); }, false },
        { "outliving its server", [](int) { return outcome(prctl(PR_SET_PDEATHSIG, 0) == 0); }, false },
    };
    for (const Case& c : cases) {
        const std::string said = inConfinedChild(notes, c.attempt);
        if (c.allowed) {
            EXPECT_EQ(said, "done") << c.name;
        } else {
            EXPECT_TRUE(said.starts_with("refused: ")) << c.name << ": " << said;
        }
    }
    // AddressSanitizer's allocator takes the limit for a fault of its own.
    if (!kSanitized) {
        const std::string said
            = inConfinedChild(notes, [](int) { return outcome(std::malloc(kMemory * 2) != nullptr); });
        EXPECT_TRUE(said.starts_with("refused: ")) << "taking memory past its limit: " << said;
    }
    EXPECT_EQ(fileContent(notes), "the user's notes");
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(fs::status(notes).permissions() & fs::perms::others_write, fs::perms::none);
    EXPECT_FALSE(fs::exists("/dev/shm/" + sharedName));
}

// Every thread is confined, one started before the filter among them.
TEST(ModelHostConfinementTest, AThreadStartedBeforeConfinementIsConfinedToo)
{
    ScratchDirectory scratch;
    const fs::path notes = scratch / "notes.txt";
    std::ofstream(notes) << "the user's notes";
    std::promise<std::string> said;
    std::promise<void> confined;
    std::thread* earlier = nullptr;
    const std::string answer = inConfinedChild(
        notes,
        [&](int) {
            confined.set_value();
            const std::string text = said.get_future().get();
            earlier->join();
            return text;
        },
        -1,
        [&] {
            earlier = new std::thread([&, waitFor = confined.get_future()]() mutable {
                waitFor.wait();
                said.set_value(outcome(open(notes.c_str(), O_RDONLY) >= 0));
            });
        });
    EXPECT_TRUE(answer.starts_with("refused: ")) << answer;
}

// Its standard streams go nowhere: a model's process that prints puts
// nothing on the program's output.
TEST(ModelHostConfinementTest, AModelsProcessStandardStreamsGoNowhere)
{
    ScratchDirectory scratch;
    const fs::path output = scratch / "output";
    const int saved = dup(STDOUT_FILENO);
    const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    const std::string said = inConfinedChild(output, [](int) {
        const bool written = write(STDOUT_FILENO, "printed\n", 8) == 8;
        return outcome(written);
    });
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);

    EXPECT_EQ(said, "done");
    EXPECT_EQ(fileContent(output), "");
}

// A server started without its standard streams gets a channel on one of
// their descriptors: what the process writes there still arrives.
TEST(ModelHostConfinementTest, AChannelGivenOnAStandardStreamsDescriptorArrives)
{
    ScratchDirectory scratch;
    const fs::path archive = scratch / "model.pt";
    std::ofstream(archive) << "an archive";
    for (const int descriptor : { STDOUT_FILENO, STDERR_FILENO }) {
        EXPECT_EQ(inConfinedChild(
                      archive, [](int) { return outcome(true); }, descriptor),
            "done")
            << descriptor;
    }
}

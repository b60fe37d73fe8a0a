#include "Platform/ml/host/ModelHostConfinement.h"

#include "Platform/testing/FileContent.h"
#include "Platform/testing/Sanitized.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::ml;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMemory = std::uint64_t { 256 } << 20;
constexpr int kMostTasks = 16;
// A user no file of the test's belongs to, as a desktop's user is not root.
constexpr uid_t kThrowawayUser = 54321;

// How the child is confined.
struct Confinement {
    // Its tasks bounded, with the user namespace that takes (see
    // ModelHostConfinement::boundTasks); not for rows that hold the filter
    // alone to what the namespace refuses too.
    bool boundTasks = true;
    // Landlock as the kernel offers it; not for the rows that hold the filter
    // alone to what Landlock refuses too (as on a kernel without it).
    bool landlock = true;
    // The user it runs as, given up for before anything (the test runs as
    // root): a desktop's user.
    std::optional<uid_t> user;
    // Where its channel is given to it.
    int answerAt = -1;
    // Run before the filter goes on (so without the bound on its tasks,
    // which takes a process of one thread, should it start one).
    std::function<void()> beforeConfining = [] {};
};

Confinement withoutTaskBound(std::function<void()> beforeConfining = [] {})
{
    Confinement how;
    how.boundTasks = false;
    how.beforeConfining = std::move(beforeConfining);
    return how;
}

// The system call filter alone.
Confinement filterAlone()
{
    Confinement how = withoutTaskBound();
    how.landlock = false;
    return how;
}

// As on a kernel without Landlock: its calls fail as unknown ones do.
void hideLandlock()
{
    sock_filter instructions[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program { static_cast<unsigned short>(std::size(instructions)), instructions };
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

Confinement asUser(std::optional<uid_t> user)
{
    Confinement how;
    how.user = user;
    return how;
}

Confinement answeringAt(int descriptor)
{
    Confinement how;
    how.answerAt = descriptor;
    return how;
}

// What `attempt` says in a child confined as a model's process is, once it
// has opened `archive` for reading, which it is given ("done" or why not),
// written to its first channel; a child that dies says how.
std::string inConfinedChild(
    const fs::path& archive, const std::function<std::string(int archive)>& attempt, const Confinement& how = {})
{
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        if (how.answerAt >= 0) {
            dup2(answer[1], how.answerAt);
            answer[1] = how.answerAt;
        }
        if (how.user
            && (setresgid(*how.user, *how.user, *how.user) != 0 || setresuid(*how.user, *how.user, *how.user) != 0)) {
            _exit(1);
        }
        // As a process that user started is (giving up root made it not).
        prctl(PR_SET_DUMPABLE, 1);
        const ModelHostLimits limits { std::chrono::seconds(10), std::chrono::seconds(30), kMemory };
        ModelHostConfinement::limit({ answer[1] }, limits);
        const int opened = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        how.beforeConfining();
        if (!how.landlock) {
            hideLandlock();
        }
        auto fault = how.boundTasks ? ModelHostConfinement::boundTasks(kMostTasks) : std::nullopt;
        if (!fault) {
            fault = ModelHostConfinement::confine(1);
        }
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

// A thread that waits until its process ends.
void* waitingForever(void*)
{
    static std::atomic<bool> never { false };
    never.wait(false);
    return nullptr;
}

// How many threads of `count` asked for started, and why the next did not:
// "15, then Resource temporarily unavailable".
std::string threadsStarted(int count)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Small stacks, so that its memory limit stops it later than its task
    // bound.
    pthread_attr_setstacksize(&attributes, std::size_t { 256 } << 10);
    int started = 0;
    int error = 0;
    for (pthread_t thread; started < count; ++started) {
        if ((error = pthread_create(&thread, &attributes, &waitingForever, nullptr)) != 0) {
            break;
        }
    }
    return std::to_string(started) + (error != 0 ? std::string(", then ") + std::strerror(error) : "");
}

// A thread of the process that ends as it starts, in a network namespace of
// its own.
std::string threadInANamespaceOfItsOwn()
{
    static char stack[64 << 10];
    const int flags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM | CLONE_NEWNET;
    return outcome(clone([](void*) { return 0; }, stack + sizeof(stack), flags, nullptr) >= 0);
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
        { "starting a thread in a namespace of its own", [](int) { return threadInANamespaceOfItsOwn(); }, false },
        // Root's rights would let it; in its user namespace it has none.
        { "raising its memory limit",
            [](int) {
                const rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
                return outcome(setrlimit(kSanitized ? RLIMIT_DATA : RLIMIT_AS, &unlimited) == 0);
            },
            false },
        { "raising its task bound",
            [](int) {
                const rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
                return outcome(setrlimit(RLIMIT_NPROC, &unlimited) == 0);
            },
            false },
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
    // The filter refuses these whatever user it runs as and whether the
    // kernel has Landlock; Landlock and the user namespace (once it is not
    // root) would each refuse them too.
    const Case filtered[] = {
        { "tracing its server", [](int) { return outcome(ptrace(PTRACE_SEIZE, getppid(), nullptr, nullptr) == 0); },
            false },
        { "signalling another process through tgkill",
            [](int) { return outcome(syscall(SYS_tgkill, getppid(), getppid(), 0) == 0); }, false },
    };
    for (const Case& c : filtered) {
        const std::string said = inConfinedChild(notes, c.attempt, filterAlone());
        EXPECT_TRUE(said.starts_with("refused: ")) << c.name << ", the filter alone: " << said;
        EXPECT_TRUE(inConfinedChild(notes, c.attempt).starts_with("refused: ")) << c.name;
    }
    EXPECT_EQ(fileContent(notes), "the user's notes");
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(fs::status(notes).permissions() & fs::perms::others_write, fs::perms::none);
    EXPECT_FALSE(fs::exists("/dev/shm/" + sharedName));
}

// A process taken over cannot use up the machine's process numbers nor its
// kernel's memory for stacks: its threads stop at its bound, whatever user
// the program runs as (RLIMIT_NPROC alone binds no root process, and counts
// every process of a desktop's user together). And whatever its user, the
// kernel ends it first when memory runs out.
TEST(ModelHostConfinementTest, AModelsProcessIsHeldToItsShareWhateverUserItRunsAs)
{
    ScratchDirectory scratch;
    const fs::path archive = scratch / "model.pt";
    std::ofstream(archive) << "an archive";
    struct Case {
        const char* name;
        std::optional<uid_t> user;
    };
    std::vector<Case> cases { { geteuid() == 0 ? "as root" : "as the test's user", std::nullopt } };
    if (geteuid() == 0) {
        cases.push_back({ "as a user of its own", kThrowawayUser });
    }
    // The main thread counts.
    const std::string bounded = std::to_string(kMostTasks - 1) + ", then " + std::strerror(EAGAIN);
    for (const Case& c : cases) {
        EXPECT_EQ(inConfinedChild(
                      archive, [](int) { return threadsStarted(4000); }, asUser(c.user)),
            bounded)
            << c.name;
        // Read before the filter goes on, which lets it open nothing.
        static std::string adjustment;
        Confinement reading = asUser(c.user);
        reading.beforeConfining = [] { std::ifstream("/proc/self/oom_score_adj") >> adjustment; };
        EXPECT_EQ(inConfinedChild(
                      archive, [](int) { return adjustment; }, reading),
            "1000")
            << c.name << ": ended first when memory runs out";
    }
    // Beside another process of a desktop's user, which holds as many tasks
    // as the bound: the count is each process's own.
    {
        const Case& c = cases.back();
        int ready[2];
        int release[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
        const pid_t other = fork();
        if (other == 0) {
            if (c.user && (setresgid(*c.user, *c.user, *c.user) != 0 || setresuid(*c.user, *c.user, *c.user) != 0)) {
                _exit(1);
            }
            const std::string started = threadsStarted(kMostTasks);
            [[maybe_unused]] const auto written = write(ready[1], started.data(), started.size());
            close(release[1]);
            for (char byte; read(release[0], &byte, 1) > 0;) { }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char started[64] = {};
        ASSERT_GT(read(ready[0], started, sizeof(started) - 1), 0);
        EXPECT_EQ(std::string(started), std::to_string(kMostTasks)) << "the other process's threads";
        EXPECT_EQ(inConfinedChild(
                      archive, [](int) { return threadsStarted(4000); }, asUser(c.user)),
            bounded)
            << c.name << ", beside another process of its user";
        close(release[1]);
        close(ready[0]);
        waitpid(other, nullptr, 0);
    }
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
        withoutTaskBound([&] {
            earlier = new std::thread([&, waitFor = confined.get_future()]() mutable {
                waitFor.wait();
                said.set_value(outcome(open(notes.c_str(), O_RDONLY) >= 0));
            });
        }));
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
                      archive, [](int) { return outcome(true); }, answeringAt(descriptor)),
            "done")
            << descriptor;
    }
}

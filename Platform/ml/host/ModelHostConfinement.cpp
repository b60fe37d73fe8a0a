#include "Platform/ml/host/ModelHostConfinement.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <ucontext.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <vector>

namespace Platform::ml {

namespace {

// A build with the sanitizers (CORVALE_SANITIZED) confines a model's process
// less: their reports go where the test program's do, AddressSanitizer
// reserves terabytes of address space for its shadow, and their check of
// readable memory writes it to a pipe of their own.
#ifdef CORVALE_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// This process's memory as /proc counts it ("VmSize:", its address space),
// in bytes.
std::uint64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stoull(line.substr(field.size())) * 1024;
        }
    }
    return 0;
}

void setLimit(int resource, std::uint64_t soft, std::uint64_t hard)
{
    const rlimit value { static_cast<rlim_t>(soft), static_cast<rlim_t>(hard) };
    setrlimit(resource, &value);
}

void keepOnlyTheChannels(const std::vector<int>& inherited)
{
    // Above the standard streams and the channels' places first: a server
    // started with one of its streams closed got a channel there.
    const int above = ModelHostConfinement::channelDescriptor(static_cast<int>(inherited.size()));
    std::vector<int> channels;
    for (const int channel : inherited) {
        channels.push_back(fcntl(channel, F_DUPFD_CLOEXEC, above));
    }
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const int stream : { STDIN_FILENO, STDOUT_FILENO, kSanitized ? STDIN_FILENO : STDERR_FILENO }) {
        dup2(nothing, stream);
    }
    for (std::size_t index = 0; index < channels.size(); ++index) {
        dup2(channels[index], ModelHostConfinement::channelDescriptor(static_cast<int>(index)));
    }
    close_range(static_cast<unsigned>(above), ~0U, 0);
}

// The kernel's choice when memory runs out: this process before any other.
void endFirstWhenMemoryRunsOut()
{
    const int adjustment = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (adjustment >= 0) {
        [[maybe_unused]] const ssize_t written = write(adjustment, "1000", 4);
        close(adjustment);
    }
}

// Dies with its server, and no other process of its user may trace it or
// read its memory. Giving up root clears both.
void tieToServer()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_DUMPABLE, 0);
}

void setLimits(const ModelHostLimits& limits)
{
    tieToServer();
    setLimit(RLIMIT_CORE, 0, 0);
    // SIGXCPU ends it at the soft limit; the hard one stays open, for
    // liftProcessorLimit.
    setLimit(RLIMIT_CPU, static_cast<std::uint64_t>(limits.processorTime.count()), RLIM_INFINITY);
    // With AddressSanitizer's shadow, what the process writes instead.
    const int resource = kSanitized ? RLIMIT_DATA : RLIMIT_AS;
    const std::uint64_t memory = statusBytes(kSanitized ? "VmData:" : "VmSize:") + limits.memoryBytes;
    setLimit(resource, memory, memory);
}

// The overflow user, "nobody", which owns no file: the user root gives up
// its rights for.
constexpr uid_t kNobody = 65534;

std::optional<std::string> giveUpRoot()
{
    if (getuid() != 0 && geteuid() != 0) {
        return std::nullopt;
    }
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0
        || setresuid(kNobody, kNobody, kNobody) != 0) {
        return std::string("cannot give up root: ") + std::strerror(errno);
    }
    return std::nullopt;
}

// Landlock's ruleset, with the fields the kernel has added up to version 6
// (Debian 12's headers know only the first).
struct LandlockRuleset {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

// landlock_create_ruleset's flag that asks for the kernel's version.
constexpr std::uint32_t kAskVersion = 1U << 0;

// Landlock's rights to write, make, remove or rename, by the version that
// added them.
constexpr std::uint64_t kWriteFile = 1U << 1;
constexpr std::uint64_t kRemoveAndMake = 0x1ff0; // remove folders and files, make anything
constexpr std::uint64_t kRefer = 1U << 13; // version 2: rename or link across folders
constexpr std::uint64_t kTruncate = 1U << 14; // version 3
constexpr std::uint64_t kIoctlDevice = 1U << 15; // version 5
constexpr std::uint64_t kTcpBindAndConnect = 0x3; // version 4
constexpr std::uint64_t kAbstractSocketsAndSignals = 0x3; // version 6

std::uint64_t writeRightsOf(long version)
{
    return kWriteFile | kRemoveAndMake | (version >= 2 ? kRefer : 0) | (version >= 3 ? kTruncate : 0)
        | (version >= 5 ? kIoctlDevice : 0);
}

void restrictWithLandlock()
{
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, kAskVersion);
    if (version < 1) {
        return;
    }
    LandlockRuleset ruleset;
    ruleset.handledAccessFs = writeRightsOf(version);
    std::size_t size = sizeof(ruleset.handledAccessFs);
    if (version >= 4) {
        ruleset.handledAccessNet = kTcpBindAndConnect;
        size += sizeof(ruleset.handledAccessNet);
    }
    if (version >= 6) {
        ruleset.scoped = kAbstractSocketsAndSignals;
        size += sizeof(ruleset.scoped);
    }
    const long descriptor = syscall(SYS_landlock_create_ruleset, &ruleset, size, 0);
    if (descriptor < 0) {
        return;
    }
    syscall(SYS_landlock_restrict_self, descriptor, 0);
    close(static_cast<int>(descriptor));
}

// The system calls allowed whatever their arguments: reading what is open,
// memory of its own, threads and their waiting, what it may know of itself
// and the time.
// clang-format off
const int kPlainCalls[] = {
    SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(lseek), SCMP_SYS(close),
    SCMP_SYS(close_range), SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3), SCMP_SYS(fstat),
    SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(membarrier),
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq), SCMP_SYS(set_tid_address),
    SCMP_SYS(arch_prctl), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_getparam),
    SCMP_SYS(sched_getscheduler), SCMP_SYS(getpriority), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group),
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
    SCMP_SYS(getegid), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getrandom), SCMP_SYS(getrusage),
    SCMP_SYS(getrlimit), SCMP_SYS(times), SCMP_SYS(getcpu), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(poll),
    SCMP_SYS(ppoll),
};
// clang-format on

// clone()'s flags that make a namespace.
constexpr scmp_datum_t kNewNamespaces
    = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

// What the sanitizers' own work calls on: their check of readable memory
// writes it to a pipe of their own.
const int kSanitizersCalls[] = { SCMP_SYS(pipe2) };

using Filter = std::unique_ptr<void, void (*)(scmp_filter_ctx)>;

// A system call allowed when one of its arguments compares as given.
struct ComparedCall {
    int call;
    scmp_arg_cmp compare;
};

bool allowEach(const Filter& filter, std::span<const int> calls)
{
    for (const int call : calls) {
        if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0) {
            return false;
        }
    }
    return true;
}

bool allowAll(const Filter& filter, int channelCount)
{
    if (!allowEach(filter, kPlainCalls) || (kSanitized && !allowEach(filter, kSanitizersCalls))) {
        return false;
    }
    const scmp_datum_t mapType = 0x0f;
    const auto writable = kSanitized
        ? ~scmp_datum_t { 0 }
        : static_cast<scmp_datum_t>(ModelHostConfinement::channelDescriptor(channelCount - 1));
    const ComparedCall compared[] = {
        // Mapping only privately: a shared mapping of a file writes to it,
        // and shared memory outlives the process and escapes its limits.
        // MAP_SHARED_VALIDATE is MAP_SHARED with another bit.
        { SCMP_SYS(mmap), SCMP_A3(SCMP_CMP_MASKED_EQ, mapType, MAP_PRIVATE) },
        // Writing only to its standard streams (/dev/null) and its channels.
        { SCMP_SYS(write), SCMP_A0(SCMP_CMP_LE, writable) },
        { SCMP_SYS(writev), SCMP_A0(SCMP_CMP_LE, writable) },
        // Threads, never a process, nor a thread in namespaces of its own
        // (its user namespace lets it make them; see boundTasks).
        { SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | kNewNamespaces, CLONE_THREAD) },
        // Signals to itself (abort()), limits of its own.
        { SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())) },
        { SCMP_SYS(prlimit64), SCMP_A0(SCMP_CMP_EQ, 0) },
        // Naming its threads.
        { SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME) },
        { SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME) },
        // Descriptor flags; no locks on files others use.
        { SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_LE, F_SETFL) },
        { SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_DUPFD_CLOEXEC) },
    };
    for (const ComparedCall& allowed : compared) {
        if (seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, allowed.call, 1, &allowed.compare) != 0) {
            return false;
        }
    }
    // glibc makes threads with clone() when clone3() is missing, and its
    // fstat falls back on fstatat where statx is missing. fstatat resolves
    // the path it is given whatever its flags say, so it goes to the
    // handler below.
    return seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0
        && seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(statx), 0) == 0
        && seccomp_rule_add(filter.get(), SCMP_ACT_TRAP, SCMP_SYS(newfstatat), 0) == 0;
}

// The filter's answer to fstatat: the status of a descriptor, as glibc's
// fstat asks for it (a path of no characters, AT_EMPTY_PATH), through the
// call that takes a descriptor alone; no path's. The code of a process taken
// over could make that call itself: it reveals nothing the process may not
// know.
void answerFstatat(int, siginfo_t* info, void* context)
{
    auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (info->si_syscall != SCMP_SYS(newfstatat)) {
        registers[REG_RAX] = -ENOSYS;
        return;
    }
    const auto* path = reinterpret_cast<const char*>(registers[REG_RSI]);
    const long flags = registers[REG_R10];
    if (path == nullptr || path[0] != '\0' || (flags & AT_EMPTY_PATH) == 0) {
        registers[REG_RAX] = -EPERM;
        return;
    }
    const int saved = errno;
    const long result = syscall(SYS_fstat, static_cast<int>(registers[REG_RDI]), registers[REG_RDX]);
    registers[REG_RAX] = result == -1 ? -errno : result;
    errno = saved;
}

std::optional<std::string> filterSystemCalls(int channelCount)
{
    struct sigaction handler { };
    handler.sa_sigaction = &answerFstatat;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    const Filter filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)), &seccomp_release);
    // Every thread of the process, those it has now too: one started
    // before would otherwise run unfiltered.
    if (!filter || seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0 || !allowAll(filter, channelCount)
        || sigaction(SIGSYS, &handler, nullptr) != 0) {
        return "cannot make a system call filter";
    }
    if (const int error = seccomp_load(filter.get()); error != 0) {
        return std::string("cannot install a system call filter: ") + std::strerror(-error);
    }
    return std::nullopt;
}

} // namespace

void ModelHostConfinement::limit(const std::vector<int>& channels, const ModelHostLimits& limits)
{
    keepOnlyTheChannels(channels);
    // While /proc/self is still its user's: once it may not be traced (see
    // setLimits), it is root's, and only root could write there.
    endFirstWhenMemoryRunsOut();
    setLimits(limits);
}

std::optional<std::string> ModelHostConfinement::boundTasks(int most)
{
    const pid_t server = getppid();
    if (auto fault = giveUpRoot()) {
        return fault;
    }
    // Its tasks are counted apart from every other process's from here on.
    if (unshare(CLONE_NEWUSER) != 0) {
        return std::string("cannot make a user namespace: ") + std::strerror(errno);
    }
    rlimit tasks {};
    getrlimit(RLIMIT_NPROC, &tasks);
    const rlim_t bound = std::min(static_cast<rlim_t>(std::max(most, 1)), tasks.rlim_max);
    if (const rlimit bounded { bound, bound }; setrlimit(RLIMIT_NPROC, &bounded) != 0) {
        return std::string("cannot bound its tasks: ") + std::strerror(errno);
    }
    tieToServer();
    // Its server may have ended before it was tied to it again.
    if (getppid() != server) {
        return std::string("its server ended");
    }
    return std::nullopt;
}

std::optional<std::string> ModelHostConfinement::confine(int channelCount)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::string("cannot confine itself: ") + std::strerror(errno);
    }
    restrictWithLandlock();
    return filterSystemCalls(channelCount);
}

void ModelHostConfinement::liftProcessorLimit()
{
    setLimit(RLIMIT_CPU, RLIM_INFINITY, RLIM_INFINITY);
}

} // namespace Platform::ml

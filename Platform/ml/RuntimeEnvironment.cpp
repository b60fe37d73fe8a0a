/*
 * Works out which of two environment settings the process lacks and hands execve an environment
 * with them appended. The OpenBLAS setting depends on whether the processor supports the AVX-512
 * instructions. restartWithSettings computes the missing entries from the initial environment,
 * reads the running executable's path through /proc/self/exe, checks mayRestart, and re-executes
 * that file with the same arguments. runWithSettings starts another program the same way, without
 * those checks. Entries are only ever appended: a name already present keeps its value.
 */
#include "Platform/ml/RuntimeEnvironment.h"

#include <cpuid.h>
#include <unistd.h>

#include <array>
#include <string_view>

namespace Platform::ml {

namespace {

const char* const kWaitPolicy = "OMP_WAIT_POLICY=passive";
const char* const kCoreType = "OPENBLAS_CORETYPE=SkylakeX";
const char* const kSelf = "/proc/self/exe";

// The entry of `name` in `environment`, or none.
const char* entry(const char* const* environment, std::string_view name)
{
    for (const char* const* item = environment; *item != nullptr; ++item) {
        const std::string_view text(*item);
        // The '=' test keeps a longer name that shares the prefix, such as OMP_WAIT_POLICYX, from
        // matching; "NAME=" with an empty value still counts, being one character longer than the
        // name.
        if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
            return *item;
        }
    }
    return nullptr;
}

bool present(const char* const* environment, std::string_view name)
{
    return entry(environment, name) != nullptr;
}

// `environment` followed by `added`, null-terminated, as execve takes it; it
// points into both.
std::vector<char*> extended(char** environment, std::vector<std::string>& added)
{
    std::vector<char*> entries;
    for (char** item = environment; *item != nullptr; ++item) {
        entries.push_back(*item);
    }
    for (std::string& setting : added) {
        entries.push_back(setting.data());
    }
    entries.push_back(nullptr);
    return entries;
}

} // namespace

std::vector<std::string> RuntimeEnvironment::missingSettings(const char* const* environment, const Processor& processor)
{
    std::vector<std::string> missing;
    if (!present(environment, "OMP_WAIT_POLICY") && !present(environment, "GOMP_SPINCOUNT")) {
        missing.emplace_back(kWaitPolicy);
    }
    // Example: with an empty environment on a processor without AVX-512, the result is just
    // {"OMP_WAIT_POLICY=passive"}.
    if (processor.avx512 && !present(environment, "OPENBLAS_CORETYPE")) {
        missing.emplace_back(kCoreType);
    }
    return missing;
}

// Asked of the processor itself: libgcc's answers come from a constructor
// that has not run this early.
RuntimeEnvironment::Processor RuntimeEnvironment::thisProcessor()
{
    Processor processor;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Without OSXSAVE in leaf 1's ECX the system has not enabled xgetbv, so the processor is
    // reported as lacking AVX-512 rather than executing it.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) {
        return processor;
    }
    // The system saves the mask, upper-half and high registers on a switch.
    unsigned int stateLow = 0, stateHigh = 0;
    // With ECX 0, xgetbv reads XCR0, the register states the system has enabled.
    asm volatile("xgetbv" : "=a"(stateLow), "=d"(stateHigh) : "c"(0));
    constexpr unsigned int kAvx512State = 0xe6;
    const unsigned int enabledState = stateLow;
    // Every bit of kAvx512State must be enabled; leaf 7's feature bits alone do not show that the
    // system saves those registers.
    if ((enabledState & kAvx512State) != kAvx512State || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return processor;
    }
    constexpr unsigned int kFeatures = bit_AVX512F | bit_AVX512CD | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
    // All five bits are needed; a processor with only some of them, say F and CD, counts as
    // without.
    processor.avx512 = (ebx & kFeatures) == kFeatures;
    return processor;
}

bool RuntimeEnvironment::mayRestart(const char* const* environment, const std::string& executable)
{
    const char* preload = entry(environment, "LD_PRELOAD");
    // A plain substring test, so any preloaded path containing it anywhere blocks the restart.
    if (preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos) {
        return false;
    }
    const auto slash = executable.rfind('/');
    // Example: "/lib64/ld-linux-x86-64.so.2" gives the name "ld-linux-x86-64.so.2", so no restart;
    // "/opt/bin/tests" gives "tests", which may restart.
    const std::string_view name = std::string_view(executable).substr(slash == std::string::npos ? 0 : slash + 1);
    return !executable.empty() && !name.starts_with("ld-linux") && !name.starts_with("ld.so");
}

void RuntimeEnvironment::restartWithSettings(char** arguments, char** environment)
{
    std::vector<std::string> missing = missingSettings(environment, thisProcessor());
    if (missing.empty()) {
        return;
    }
    std::array<char, 4096> path {};
    // readlink does not terminate the text; the explicit length carries it, and reserving one byte
    // keeps the zeroed array terminated.
    const ssize_t length = readlink(kSelf, path.data(), path.size() - 1);
    // An unreadable link or a refused restart leaves the process running with the libraries'
    // defaults.
    if (length <= 0 || !mayRestart(environment, std::string(path.data(), static_cast<std::size_t>(length)))) {
        return;
    }
    // The running file itself, even if a newer build replaced its name.
    execve(kSelf, arguments, extended(environment, missing).data());
    // Not restarted: the libraries keep their own defaults.
}

void RuntimeEnvironment::runWithSettings(const char* program, char** arguments)
{
    // `environ` is the C library's current environment, so a setenv made before this call is
    // passed on; `missing` lives until execve replaces the process.
    std::vector<std::string> missing = missingSettings(environ, thisProcessor());
    // The temporary vector lasts to the end of the full expression, so its pointers stay valid
    // while execve runs; on failure execve returns -1 with errno set.
    execve(program, arguments, extended(environ, missing).data());
}

} // namespace Platform::ml

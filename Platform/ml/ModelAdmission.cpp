#include "Platform/ml/ModelAdmission.h"

#include "Platform/Paths.h"
#include "Platform/PlatformError.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace Platform::ml {

namespace {

const char* const kTrialProgram = "corvale-model-trial";
const char* const kStoreFolder = "corvale";
const char* const kStoreFile = "admitted-models";

// Room for libtorch to compile a model's code and build its objects, beyond
// the file and its weights: real models' trials take a small part of it.
constexpr std::uint64_t kBaseMemory = std::uint64_t { 512 } << 20;
constexpr std::chrono::seconds kBaseProcessorTime { 20 };
// Per GiB of tensor records: what repacking int8 weights or compiling a large
// model's code takes, several times over.
constexpr std::chrono::seconds kProcessorTimePerGiB { 10 };
// The clock's limit, for a trial that waits rather than computes: room for
// a machine busy with other programs.
constexpr int kWallTimesProcessorTime = 3;

std::filesystem::path storePath()
{
    return Paths::cachesDirectory() / kStoreFolder / kStoreFile;
}

// The store is digests, a line each: a store past this is not one the
// loader wrote, and is read no further.
constexpr std::size_t kLongestStore = std::size_t { 16 } << 20;

// The store opened with `flags`, when it is a regular file: never a FIFO or
// device that would block or feed it without end, never through a link.
int openStore(const std::filesystem::path& store, int flags)
{
    const int descriptor = open(store.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status { };
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// Whether the store holds `digest` as a line of its own.
bool storeHolds(const std::filesystem::path& store, const std::string& digest)
{
    const int descriptor = openStore(store, O_RDONLY);
    if (descriptor < 0) {
        return false;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t count; text.size() < kLongestStore && (count = read(descriptor, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    const std::string line = digest + "\n";
    return text.rfind(line, 0) == 0 || text.find("\n" + line) != std::string::npos;
}

std::filesystem::path besideThisProgram(const char* name)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return self.parent_path() / name;
}

} // namespace

ModelAdmission& ModelAdmission::shared()
{
    // Never destroyed: a model may be loaded by a thread still running while
    // static objects go; the trial server ends with the program.
    static ModelAdmission* const admission = new ModelAdmission(besideThisProgram(kTrialProgram));
    return *admission;
}

ModelAdmission::ModelAdmission(std::filesystem::path trialProgram)
    : trials_(std::move(trialProgram))
{
}

ModelTrialLimits ModelAdmission::limitsFor(std::uint64_t fileBytes, std::uint64_t tensorBytes)
{
    ModelTrialLimits limits;
    limits.processorTime
        = (kBaseProcessorTime + kProcessorTimePerGiB * static_cast<std::int64_t>(tensorBytes >> 30)) * slowdown;
    limits.wallTime = limits.processorTime * kWallTimesProcessorTime;
    // The archive's mapping counts as the trial's memory (every mapping
    // does), and its weights twice more for what repacking them takes: the
    // int8 Parakeet encoder's trial took its 0.6 GB file and 0.85 GB besides,
    // the fp32 one its 2.4 GB file and 0.1 GB.
    limits.memoryBytes = kBaseMemory + fileBytes + 2 * tensorBytes;
    return limits;
}

void ModelAdmission::admit(const std::filesystem::path& file, const std::string& digest, const ModelTrialLimits& limits)
{
    const std::filesystem::path store = storePath();
    if (admittedIn(store, digest)) {
        return;
    }
    const ModelTrialVerdict verdict = trials_.run(file, limits);
    {
        const std::lock_guard lock(mutex_);
        lastTrial_ = TrialRecord { file, limits, verdict };
    }
    if (verdict.outcome == ModelTrialVerdict::Outcome::unavailable) {
        throw PlatformError("MLModel", ModelLoadFailure::trialUnavailableCode, verdict.text);
    }
    if (verdict.outcome != ModelTrialVerdict::Outcome::admitted) {
        throw PlatformError("MLModel", ModelLoadFailure::refusedCode, verdict.text);
    }
    if (verdict.text != digest) {
        ModelLoadFailure::raise(file, "the file changed while it was tried; load it again");
    }
    remember(store, digest);
}

std::optional<ModelAdmission::TrialRecord> ModelAdmission::lastTrial() const
{
    const std::lock_guard lock(mutex_);
    return lastTrial_;
}

bool ModelAdmission::admitted(const std::string& digest)
{
    return admittedIn(storePath(), digest);
}

bool ModelAdmission::admittedIn(const std::filesystem::path& store, const std::string& digest)
{
    {
        const std::lock_guard lock(mutex_);
        if (admittedHere_.count(store.string() + "\n" + digest) != 0) {
            return true;
        }
    }
    return storeHolds(store, digest);
}

void ModelAdmission::remember(const std::filesystem::path& store, const std::string& digest)
{
    {
        const std::lock_guard lock(mutex_);
        admittedHere_.insert(store.string() + "\n" + digest);
    }
    try {
        createPrivateDirectories(store.parent_path());
    } catch (const std::filesystem::filesystem_error&) {
        return;
    }
    // One write of a whole line to a file opened for appending: lines of
    // programs admitting at the same time never interleave.
    const int descriptor = openStore(store, O_WRONLY | O_APPEND | O_CREAT);
    if (descriptor < 0) {
        return;
    }
    const std::string line = digest + "\n";
    [[maybe_unused]] const ssize_t written = write(descriptor, line.data(), line.size());
    close(descriptor);
}

} // namespace Platform::ml

#pragma once

#include "Platform/ml/ModelTrialLimits.h"
#include "Platform/ml/ModelTrialVerdict.h"
#include "Platform/ml/ModelTrials.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace Platform::ml {

// Which model archives this program may parse itself (see ModuleLoader).
// An archive is known by the digest of what libtorch parses of it (code,
// pickles, tensor records' sizes; see ArchiveRecords), never by its name: one
// admitted once, here or by an earlier run, loads with no extra cost, and
// one whose code or pickles differ in one byte is tried afresh. An archive
// not seen before is loaded by a trial in a process of its own (see
// ModelTrials), under limits that grow with its size; it is admitted when
// the trial loads it and parsed the same bytes.
//
// Admitted digests are kept, one per line, in "corvale/admitted-models"
// under the user's cache folder (Platform::Paths, read at each admission; its
// folder private to the user, the file read only when it is a regular file);
// when that cannot be written they are kept for this process alone. Only an
// admission writes there: a trial cannot write any file (see
// TrialConfinement), and no model's code can (see ComputeOperators).
class ModelAdmission {
public:
    struct TrialRecord {
        std::filesystem::path file;
        ModelTrialLimits limits;
        ModelTrialVerdict verdict;
    };

    // The process's admission, trying archives with the model trial program
    // beside this program ("corvale-model-trial").
    static ModelAdmission& shared();

    explicit ModelAdmission(std::filesystem::path trialProgram);

    // What a trial of an archive of `fileBytes`, whose tensor records hold
    // `tensorBytes`, may take. A few times what a sound model of the size
    // needs (its repacked weights, its code's compilation), and for one
    // without large weights well within a desktop's means: under 1 GB of
    // memory with the trial server's, and a minute.
    static ModelTrialLimits limitsFor(std::uint64_t fileBytes, std::uint64_t tensorBytes);

    // How many times longer the limits' times are in a build with the
    // sanitizers (CORVALE_SANITIZED), whose code runs several times slower:
    // a sound model's trial must not run out of its time for that.
#ifdef CORVALE_SANITIZED
    static constexpr int slowdown = 5;
#else
    static constexpr int slowdown = 1;
#endif

    // Whether `digest` was admitted, here or by an earlier run.
    bool admitted(const std::string& digest);

    // Returns when `digest`, the digest of `file` as this program will parse
    // it, is admitted (trying it first when it is new). Throws PlatformError
    // (domain "MLModel") naming the file, with the trial's reason, when its
    // trial does not load it, and when the trial read other bytes than
    // `digest` stands for (the file changed meanwhile); its code is
    // ModelLoadFailure::trialUnavailableCode when no trial could be run.
    void admit(const std::filesystem::path& file, const std::string& digest, const ModelTrialLimits& limits);

    // The last trial this admission ran, for its cost; none before the first.
    std::optional<TrialRecord> lastTrial() const;

private:
    bool admittedIn(const std::filesystem::path& store, const std::string& digest);
    void remember(const std::filesystem::path& store, const std::string& digest);

    ModelTrials trials_;
    mutable std::mutex mutex_;
    // "<store>\n<digest>" of what this process admitted.
    std::set<std::string> admittedHere_;
    std::optional<TrialRecord> lastTrial_;
};

} // namespace Platform::ml

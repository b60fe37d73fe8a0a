// The rule prescreen over a full day of review: CandidateSelector::assess on
// 2,000 turns of meeting speech (fillers, hedges, long sentences, numbers,
// addresses and links), under a stored policy with feedback weights. The
// "per_turn" counter is seconds per turn; the target is under 0.2 ms.

#include "Corvale/coaching/CandidateSelector.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <cstdint>
#include <vector>

namespace {

// Each iteration assesses this many turns, and the "per_turn" counter divides by it.
constexpr int turnCount = 2'000;

const char* const openings[] = {
    "Um, so",
    "I think maybe we could",
    "Okay, you know,",
    "Perhaps",
    "So basically",
    "Right, I mean",
    "Honestly, I guess",
    "Well,",
};

const char* const clauses[] = {
    "move the launch review to Thursday because the release notes are not ready yet",
    "ask the design team whether the onboarding flow still needs the extra consent step",
    "kind of wait until finance signs off on the budget for the next quarter",
    "ship the fix tonight if the regression tests pass on the staging cluster",
    "send the summary to jordan.lee@example.com before the call with the vendor",
    "check the dashboard at https://metrics.example.com/teams/alpha?range=7d when it refreshes",
    "call the support line on +1 415 555 0100 since the ticket is still open",
    "sort of split the migration into two phases, which would reduce the risk for customers",
    "potentially hire one more engineer once the contract with the partner is signed",
    "keep the scope small unless the client asks for the reporting feature again",
    "review the 2024-10-05 incident report while the details are still fresh",
    "double the cache size even though memory on the older machines is tight",
};

const char* const closings[] = {
    ".",
    ", right?",
    ". Does that make sense?",
    ", and then we can see.",
    ". Let's decide by Friday.",
};

// A small deterministic generator, so every run scores the same day.
class Sequence {
public:
    // Returns a value in [0, bound); bound must be non-zero, and pick passes the array's size.
    std::size_t next(std::size_t bound)
    {
        // A 64-bit linear congruential step; unsigned overflow wraps modulo 2^64, so the sequence
        // from the fixed seed is the same on every run.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 31 bits of the state before reducing to the bound.
        return static_cast<std::size_t>(state_ >> 33) % bound;
    }

private:
    std::uint64_t state_ = 0x5eed;
};

// N is deduced from the array's type, so the index always falls within the array.
template <typename T, std::size_t N> const char* pick(Sequence& sequence, T (&choices)[N])
{
    return choices[sequence.next(N)];
}

// Only the text and timing repeat from run to run; each turn's id comes from
// Platform::Uuid::random.
std::vector<Corvale::SpeechTurn> workday()
{
    Sequence sequence;
    std::vector<Corvale::SpeechTurn> turns;
    const Platform::json::Date morning = Platform::json::decodeDate(750'000'000);
    double offsetSeconds = 0;
    for (int index = 0; index < turnCount; ++index) {
        QStringList sentences;
        // next(4) gives 0 to 3, so a turn has 1 to 4 sentences.
        const std::size_t sentenceCount = 1 + sequence.next(4);
        for (std::size_t s = 0; s < sentenceCount; ++s) {
            // The first arg fills %1 and %2, the next %3 and the last %4; for index 3 and s = 1
            // the item number is 3 * 7 + 1 = 22.
            sentences << QString("%1 %2 for item %3%4")
                             .arg(pick(sequence, openings), pick(sequence, clauses))
                             .arg(index * 7 + static_cast<int>(s))
                             .arg(pick(sequence, closings));
        }
        Corvale::SpeechTurn turn;
        turn.id = Platform::Uuid::random();
        // The running offset is kept in seconds and turned into milliseconds here, truncated to a
        // whole number.
        turn.startedAt = morning + std::chrono::milliseconds(static_cast<std::int64_t>(offsetSeconds * 1'000));
        turn.text = sentences.join(' ');
        // Roughly 130 to 230 words a minute.
        const double wordsPerMinute = 130.0 + static_cast<double>(sequence.next(100));
        // Speaking time follows from the word count; for example, 40 words at 160 words a minute
        // gives 40 / 160 * 60,000 = 15,000 ms.
        turn.durationMilliseconds = static_cast<std::int64_t>(turn.wordCount() / wordsPerMinute * 60'000.0);
        // The next turn starts after this one ends plus a pause of 0 to 89 whole seconds.
        offsetSeconds
            += static_cast<double>(turn.durationMilliseconds) / 1'000.0 + static_cast<double>(sequence.next(90));
        turns.push_back(std::move(turn));
    }
    return turns;
}

void BM_AssessWorkday(benchmark::State& state)
{
    // Keeps the benchmark's policy out of the real home folder.
    const Corvale::TemporaryDataHomeFixture home;
    Corvale::CoachingPolicyStore store(Platform::Defaults("com.corvale.bench.policy"), Platform::SystemClock::shared());
    // Sets one local importance weight and one local accuracy weight, so the assessment runs under
    // a stored policy rather than the defaults.
    store.update([](Corvale::CoachingPolicy& policy) {
        policy.local.importanceByType["fluencyFillers"] = 20;
        policy.local.accuracyByType["confidenceHedging"] = -20;
    });
    const std::vector<Corvale::SpeechTurn> turns = workday();
    std::size_t candidates = 0;
    for (auto _ : state) {
        // The rules are read from the store on every run, as a review does.
        const std::vector<Corvale::CandidateMoment> assessed
            = Corvale::CandidateSelector::assess(turns, store.load().local);
        // Kept from the last iteration only; every iteration scores the same turns under the same
        // policy.
        candidates = assessed.size();
        benchmark::DoNotOptimize(assessed.data());
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    // kIsRate divides the turns assessed by the elapsed time, and kInvert turns that into seconds
    // per turn; 2,000 turns in 100 ms reads as 0.00005 s.
    state.counters["per_turn"]
        = benchmark::Counter(static_cast<double>(turnCount) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Iterations repeat until at least 3 s of measured time has passed.
BENCHMARK(BM_AssessWorkday)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

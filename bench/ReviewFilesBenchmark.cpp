// Reloading the review history: SecureSessionStore::allReviews over 500
// sealed review files (six issues each, favourites, a progress snapshot and
// signals) in a temporary data home. Every file is listed, read, opened and
// decoded under one keychain lookup for the whole listing.
// - BM_AllReviews, with the in-memory keychain: target under 150 ms.
// - BM_AllReviewsDesktopKeychain, with a keychain that takes 2 ms per lookup
//   as gnome-keyring does: target under 100 ms. (With a lookup per file, as
//   the store once did, this was over a second.)

#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "DelayingSecretStore.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

constexpr int reviewCount = 500;
constexpr int issuesPerReview = 6;
// What one lookup in gnome-keyring takes.
constexpr std::chrono::microseconds desktopLookup { 2000 };

Corvale::CoachingIssue issue(int review, int index)
{
    const auto type
        = Corvale::IssueType::allCases()[static_cast<std::size_t>(review + index) % Corvale::IssueType::count];
    return Corvale::CoachingIssue(Platform::Uuid::random(), type, QString("开门见山，先给结论 %1").arg(index),
        QString("你在回答预算问题时先讲了三分钟背景，直到最后才说出结论 (review %1).").arg(review),
        QString("忙碌的听众会在前三十秒决定是否继续听下去，结论靠后会让对方失去耐心。"),
        "The short answer is yes: we can ship on Friday if QA signs off tonight.",
        QString("先说结论，再补一两个理由。"),
        "so basically what happened was that we, um, kind of looked at the numbers again and", 70 + index,
        QStringList { "Yes, we can ship on Friday.", "My recommendation is option B.",
            "The main risk is the vendor's timeline." });
}

Corvale::ReviewArchive review(int number, Platform::json::Date reviewedAt)
{
    std::vector<Corvale::CoachingIssue> issues;
    for (int index = 0; index < issuesPerReview; ++index) {
        issues.push_back(issue(number, index));
    }
    const auto favourite = issues[1].id;
    const auto dismissed = issues[4].id;
    Corvale::ProgressSnapshot snapshot { 24, 1800, 3.1, 1.4, 2.5, 0.8,
        { Corvale::IssueType::clarity, Corvale::IssueType::grammar } };
    Corvale::ProgressSignal signal { Platform::Uuid::random(), Corvale::ProgressMetricKind::fillerRate,
        QString("填充词减少"), QString("每 100 词的填充词从 4.2 降到 3.1"), 26 };
    return Corvale::ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(),
        reviewedAt - std::chrono::hours(3), reviewedAt, QString("本地模板分析"), QString("规则初筛 · 本地重排"), 40, 3,
        std::move(issues), { dismissed }, { favourite }, 3, snapshot, { signal }, Corvale::IssueType::clarity);
}

void saveReviews()
{
    const auto start = Platform::json::decodeDate(800'000'000);
    for (int number = 0; number < reviewCount; ++number) {
        Corvale::testing::sealedStore().saveReview(review(number, start + std::chrono::hours(number)));
    }
}

void listReviews(benchmark::State& state)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto reviews = Corvale::testing::sealedStore().allReviews();
        listed = reviews.size();
        benchmark::DoNotOptimize(reviews.data());
    }
    if (listed != reviewCount) {
        state.SkipWithError("not every review file was listed");
    }
    state.counters["files"] = static_cast<double>(listed);
}

void BM_AllReviews(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    saveReviews();
    listReviews(state);
}

void BM_AllReviewsDesktopKeychain(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    saveReviews();
    const Corvale::bench::DelayedKeychain delayed(desktopLookup);
    listReviews(state);
}

} // namespace

BENCHMARK(BM_AllReviews)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_AllReviewsDesktopKeychain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Defined here because the fixtures' library also carries the unit tests'
// main(), which the linker would otherwise take in place of the benchmark's.
BENCHMARK_MAIN();

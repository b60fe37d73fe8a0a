/*
 * Tests importing a backend coaching result through the sealed store, each test in its own
 * temporary data home and in-memory keychain. import() passes a result and context to
 * importBackendReview for the production backend with a fixed model and completion time, and
 * archiveFile() derives where that archive is sealed. The tests check four things: a repeated
 * import returns the saved archive without rewriting it, a changed result or a damaged file fails
 * and leaves the file as it was, refused imports and non-production backends write nothing, and
 * progress is measured against saved reviews handed over newest first.
 */
#include "Corvale/backend/testing/BackendEnvironmentTestAccess.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/BackendReviewImport.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/storage/tests/BackendReviewImportFixture.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/crypto/CryptoError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Corvale;
using namespace Corvale::import_testing;
namespace fs = std::filesystem;

namespace {

// Fixed so that every import() call passes the same completion time and a repeated import matches
// the saved archive.
const Platform::json::Date completedAt = at(800'003'600.5);

std::string readFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    // Reads raw bytes so tests can compare a sealed file exactly before and after an import; the
    // extra parentheses keep this from parsing as a function declaration.
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

class SecureSessionStoreImportTest : public ::testing::Test {
protected:
    // With no arguments this repeats the same task each time; analyzed defaults to nullopt and is
    // passed through as the last argument.
    static ReviewArchive import(const BackendCoachingResult& from = result(),
        const BackendReviewImportContext& given = context(), std::optional<std::int64_t> analyzed = std::nullopt)
    {
        return Corvale::testing::sealedStore().importBackendReview(
            from, given, production(), "openai", false, "GPT-5", completedAt, analyzed);
    }

    static fs::path archiveFile()
    {
        // The name depends only on the context and the backend environment, so every default
        // import() targets this one file.
        return SecureSessionStore::directory()
            / SecureSessionStore::fileName(BackendReviewImport::archiveID(context(), production()), "cvreview");
    }

    // A review of an earlier workday, saved as the coordinator would.
    static void saveEarlierReview(double reviewedAt, std::optional<ProgressSnapshot> snapshot)
    {
        // Two random IDs keep each saved review distinct; its two dates lie an hour apart, ending
        // at reviewedAt.
        Corvale::testing::sealedStore().saveReview(ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(),
            at(reviewedAt - 3600), at(reviewedAt), "本地", "本地", 1, 0, {}, {}, {}, 3, std::move(snapshot)));
    }

    // Members, so each test gets a fresh data home and keychain before its body runs.
    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
};

ProgressSnapshot comparableWithFillerRate(double fillerRate)
{
    // Every field but the filler rate is fixed, so these snapshots differ only in that rate.
    return { 10, 400, fillerRate, 1.0, 3.0, 4.0, {} };
}

} // namespace

TEST_F(SecureSessionStoreImportTest, SavesOnceAndHandsTheSavedArchiveBackAfterwards)
{
    const ReviewArchive first = import();
    ASSERT_TRUE(fs::exists(archiveFile()));
    // The archive read back by ID equals the one returned, so what was handed back is what was
    // sealed.
    EXPECT_EQ(Corvale::testing::sealedStore().review(first.id())->toJson(), first.toJson());

    // The user works on the review; then the same finished task comes in again.
    ReviewArchive worked = first;
    worked.setHighlightedIssueIDs({ first.issues().at(0).id });
    Corvale::testing::sealedStore().saveReview(worked);
    const std::string sealed = readFile(archiveFile());

    // The saved, user-edited archive wins over a fresh build from the same result.
    const ReviewArchive second = import();
    EXPECT_EQ(second.toJson(), worked.toJson());
    // A byte-for-byte match shows the file was not even resealed.
    EXPECT_EQ(readFile(archiveFile()), sealed) << "nothing is written for a known task";
    EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
}

TEST_F(SecureSessionStoreImportTest, AChangedResultForASavedTaskFailsAndLeavesTheFile)
{
    import();
    const std::string sealed = readFile(archiveFile());

    auto changed = result();
    changed.issues[0].title = "Another point";
    expectInvalidResponse([&] { import(changed); }, "changed result");
    EXPECT_EQ(readFile(archiveFile()), sealed);
}

TEST_F(SecureSessionStoreImportTest, AnUnreadableSavedArchiveFailsTheImportAndStays)
{
    // Damaged under the key there is: a file without any key would be one
    // a lost key sealed.
    Corvale::testing::sealedStore().encryptionKey();
    // Written after the key exists, so the file fails to open under a real key.
    std::ofstream(archiveFile(), std::ios::binary) << "not a sealed file at all";

    // The decrypt error surfaces unchanged, and the damaged file is neither replaced nor removed.
    EXPECT_THROW(import(), Platform::crypto::CryptoError);
    EXPECT_EQ(readFile(archiveFile()), "not a sealed file at all");
}

TEST_F(SecureSessionStoreImportTest, RefusalsWriteNothing)
{
    expectInvalidResponse([] { import(result(), context(), 0); }, "0 analysed");
    expectInvalidResponse([] { import(result(), context("account-1", "task-1", submittedSegments(), 21)); }, "limit");
    // Both refusals happen before any file or listed review exists.
    EXPECT_FALSE(fs::exists(archiveFile()));
    EXPECT_TRUE(Corvale::testing::sealedStore().allReviews().empty());
}

TEST_F(SecureSessionStoreImportTest, OnlyTheProductionBackendImportsAndOthersTouchNoFile)
{
    // An unreadable file where the archive would be: any read before the
    // refusal would fail with the file's own error instead.
    for (const auto kind : { BackendEnvironment::Kind::staging, BackendEnvironment::Kind::local }) {
        const BackendEnvironment environment
            = BackendEnvironmentTestAccess::make(kind, QStringLiteral("https://api.example.com"));
        // The archive ID includes the environment, so each kind gets its own trap path.
        const fs::path trap = SecureSessionStore::directory()
            / SecureSessionStore::fileName(BackendReviewImport::archiveID(context(), environment), "cvreview");
        std::ofstream(trap) << "not a sealed archive";
        expectInvalidResponse(
            [&] {
                Corvale::testing::sealedStore().importBackendReview(
                    result(), context(), environment, "openai", false, "GPT-5", completedAt, std::nullopt);
            },
            BackendEnvironment::rawValue(kind).toStdString());
        // An unchanged trap shows the refusal came before any read or write.
        EXPECT_EQ(readFile(trap), "not a sealed archive");
    }
}

TEST_F(SecureSessionStoreImportTest, ProgressComparesWithSavedReviewsNewestFirst)
{
    // Only the newest three comparable snapshots count, so the order in
    // which the history is handed over shows in the signal's numbers.
    saveEarlierReview(700'000'000, comparableWithFillerRate(40.0));
    saveEarlierReview(700'100'000, comparableWithFillerRate(4.0));
    saveEarlierReview(700'200'000, std::nullopt);
    saveEarlierReview(700'300'000, comparableWithFillerRate(6.0));
    saveEarlierReview(700'400'000, comparableWithFillerRate(5.0));

    auto given = context();
    given.setProgressBaseline(comparableWithFillerRate(2.0));
    // The context also carries a baseline with filler rate 2.0.
    const ReviewArchive archive = import(result(), given);

    const ProgressSnapshot snapshot = *archive.progressSnapshot();
    // Expected history: the newest first, the review without a snapshot left out; passed oldest
    // first, the first three would be 40, 4 and 6 instead.
    const auto expected = ProgressAnalyzer::progressSignals(snapshot,
        { comparableWithFillerRate(5.0), comparableWithFillerRate(6.0), comparableWithFillerRate(4.0),
            comparableWithFillerRate(40.0) },
        std::nullopt);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(archive.progressSignals().size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(archive.progressSignals()[index].detail, expected[index].detail);
        EXPECT_EQ(archive.progressSignals()[index].improvementPercent, expected[index].improvementPercent);
    }
    // The newest three rates 5.0, 6.0 and 4.0 average 5.0; 2.0 lies 60 percent below that.
    EXPECT_EQ(archive.progressSignals()[0].improvementPercent, 60) << "against the mean 5.0 of the newest three";
}

/*
 * Tests CoachingPolicyStore, which keeps one versioned JSON CoachingPolicy as data under
 * storageKey in a Platform::Defaults suite and takes time from an injected clock. The fixture
 * gives each test its own data home, a named suite and a manual clock held at a fixed instant, so
 * updatedAt can be compared exactly. load only reads, falling back to a default; ensureStored
 * writes a default once, migrating legacy per-type feedback keys, and refreshes a prompt that no
 * longer matches its weights; update runs a closure, then counts a revision and rebuilds the
 * prompt; clear removes the record and the legacy keys. Prompt text is checked against lines
 * derived from the cloud weight maps.
 */
#include "Corvale/coaching/CoachingPolicyStore.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

using namespace Corvale;
namespace json = Platform::json;
using json::Json;
using std::chrono::seconds;

namespace {

// kBase is the prompt when no weight crosses a threshold; kAdjustments is the text that precedes
// the per-type lines once any weight does.
const QString kBase = QString::fromLatin1(CoachingPolicy::baseCloudPrompt);
const QString kAdjustments = kBase + "\nPersistent user-feedback adjustments:\n";

class CoachingPolicyStoreTest : public ::testing::Test {
protected:
    // Reads the raw bytes under the storage key straight from the suite, bypassing the store, so
    // tests can tell whether anything was written.
    std::optional<Platform::Defaults::Data> storedData() const
    {
        return suite_.dataForKey(CoachingPolicyStore::storageKey);
    }

    // The stored record decoded as it is, whatever its version.
    std::optional<CoachingPolicy> stored() const
    {
        const auto data = storedData();
        if (!data) {
            return std::nullopt;
        }
        return CoachingPolicy::fromJson(json::parse(std::string(data->begin(), data->end())));
    }

    // Plants a JSON record or raw text under the storage key, including records of another version
    // or with keys missing, as if an earlier run had written them.
    void store(const Json& record) { store(json::write(record)); }
    void store(const std::string& text)
    {
        suite_.set(Platform::Defaults::Data(text.begin(), text.end()), CoachingPolicyStore::storageKey);
    }

    // Uses the same date decoder as the JSON, so timestamps given here compare exactly with those
    // read back.
    CoachingPolicy::Date at(double secondsSince2001) const { return json::decodeDate(secondsSince2001); }

    TemporaryDataHomeFixture home_;
    Platform::Defaults suite_ { "com.corvale.tests.policy" };
    // The quarter second lets the equality checks on stored updatedAt values show that fractional
    // seconds survive encoding.
    Platform::ManualClock clock_ { json::decodeDate(700000000.25) };
    // Declared after suite_ and clock_ so both are constructed before the store receives them.
    CoachingPolicyStore store_ { suite_, clock_ };
};

} // namespace

TEST_F(CoachingPolicyStoreTest, LoadFallsBackToAFreshDefaultAndWritesNothing)
{
    // With nothing stored, the default is stamped with the clock's current time instead of any
    // stored date.
    EXPECT_EQ(store_.load(), CoachingPolicy { .updatedAt = clock_.now() });

    Json otherVersion = CoachingPolicy { .revision = 4 }.toJson();
    otherVersion["version"] = 2;
    // The three unusable forms are a value that is not data, bytes that are not JSON, and JSON
    // lacking required keys; comparing dictionary snapshots shows load writes nothing even then.
    const std::map<std::string, Json> unusable {
        { "a string, not data", Json("{}") },
        { "data that is no JSON", Platform::Defaults::dataValue({ 'n', 'o' }) },
        { "a record lacking a key", Platform::Defaults::dataValue({ '{', '}' }) },
    };
    for (const auto& [what, value] : unusable) {
        suite_.set(value, CoachingPolicyStore::storageKey);
        const auto before = suite_.dictionaryRepresentation();
        EXPECT_EQ(store_.load(), CoachingPolicy { .updatedAt = clock_.now() }) << what;
        EXPECT_EQ(suite_.dictionaryRepresentation(), before) << what;
    }
    // A record that decodes but carries version 2 is treated as absent, so revision reads 0 from
    // the default rather than the stored 4.
    store(otherVersion);
    EXPECT_EQ(store_.load().revision, 0) << "another version counts as absent";
}

TEST_F(CoachingPolicyStoreTest, LoadReturnsTheStoredRecordUnchanged)
{
    // The stored prompt comes back as written; load does not rebuild it from the weights.
    CoachingPolicy policy { .revision = 3, .updatedAt = at(5.5), .cloudPrompt = "not rebuilt on reading" };
    policy.local.maximumCloudCandidates = 12;
    store(policy.toJson());
    EXPECT_EQ(store_.load(), policy);
}

TEST_F(CoachingPolicyStoreTest, EnsureStoredCreatesTheDefaultOnceAndThenWritesNothing)
{
    store_.ensureStored();
    EXPECT_EQ(stored(), CoachingPolicy { .updatedAt = clock_.now() });
    const auto first = storedData();

    // A minute later the bytes are identical, so once a current record exists ensureStored
    // rewrites nothing, not even updatedAt.
    clock_.advance(seconds(60));
    store_.ensureStored();
    EXPECT_EQ(storedData(), first);
}

TEST_F(CoachingPolicyStoreTest, EnsureStoredMigratesLegacyWeightsIntoBothMaps)
{
    // A legacy feedbackWeight key is copied into importanceByType of both the local and the cloud
    // maps; -20 then produces the low-importance prompt line, and the legacy key itself is left in
    // place.
    suite_.set(-20, "feedbackWeight.confidenceHedging");
    store_.ensureStored();

    const auto policy = stored();
    ASSERT_TRUE(policy);
    const IssueTypeWeights expected { { "confidenceHedging", -20 } };
    EXPECT_EQ(policy->local.importanceByType, expected);
    EXPECT_EQ(policy->cloud.importanceByType, expected);
    EXPECT_TRUE(policy->local.accuracyByType.empty());
    EXPECT_TRUE(policy->cloud.accuracyByType.empty());
    EXPECT_EQ(policy->revision, 0);
    EXPECT_EQ(policy->updatedAt, clock_.now());
    EXPECT_EQ(policy->cloudPrompt,
        kAdjustments + "For confidence_hedging, require exceptional usefulness before ranking it highly.");
    EXPECT_EQ(suite_.integerForKey("feedbackWeight.confidenceHedging"), -20) << "legacy keys stay until clear";
}

TEST_F(CoachingPolicyStoreTest, MigrationTakesValuesUnboundedAndSkipsZeroes)
{
    // Values are copied unclamped (-100), zeroes are skipped, feedbackAccuracy keys fill
    // accuracyByType, and neither the bare feedback prefix nor an unknown type name is migrated.
    suite_.set(-100, "feedbackWeight.grammar");
    suite_.set(0, "feedbackWeight.clarity");
    suite_.set(-30, "feedbackAccuracy.pacePauses");
    suite_.set(0, "feedbackAccuracy.grammar");
    suite_.set(55, "feedback.wordChoice");
    suite_.set(15, "feedbackWeight.notAType");
    store_.ensureStored();

    const auto policy = stored();
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->local.importanceByType, (IssueTypeWeights { { "grammar", -100 } }));
    EXPECT_EQ(policy->local.accuracyByType, (IssueTypeWeights { { "pacePauses", -30 } }));
    EXPECT_EQ(policy->cloud.importanceByType, policy->local.importanceByType);
    EXPECT_EQ(policy->cloud.accuracyByType, policy->local.accuracyByType);
}

TEST_F(CoachingPolicyStoreTest, EnsureStoredReplacesAnotherVersionOrAnUndecodableRecord)
{
    suite_.set(10, "feedbackWeight.clarity");
    // A record of another version and one holding only a version are both replaced: version 1,
    // revision 0, the migrated clarity weight of 10 and its useful-category line.
    for (const std::string& record : { [] {
                                          Json other = CoachingPolicy { .revision = 9 }.toJson();
                                          other["version"] = 2;
                                          return json::write(other);
                                      }(),
             std::string("{\"version\":1}") }) {
        store(record);
        store_.ensureStored();
        const auto policy = stored();
        ASSERT_TRUE(policy);
        EXPECT_EQ(policy->version, 1);
        EXPECT_EQ(policy->revision, 0);
        EXPECT_EQ(policy->local.importanceByType, (IssueTypeWeights { { "clarity", 10 } }));
        EXPECT_EQ(policy->cloudPrompt,
            kAdjustments + "For clarity, the user has found this category useful, but still require clear evidence.");
    }
}

TEST_F(CoachingPolicyStoreTest, EnsureStoredRefreshesAStalePromptButKeepsTheRevision)
{
    // This usable record holds a prompt that does not match its cloud weights, so ensureStored
    // rebuilds the prompt and restamps updatedAt, but keeps revision 5 and ignores the legacy
    // clarity key.
    CoachingPolicy policy { .revision = 5, .updatedAt = at(10), .cloudPrompt = kBase };
    policy.cloud.accuracyByType = { { "grammar", -20 } };
    store(policy.toJson());
    suite_.set(-20, "feedbackWeight.clarity");

    store_.ensureStored();

    CoachingPolicy expected = policy;
    expected.cloudPrompt = kAdjustments
        + "For grammar, prior diagnoses were inaccurate; require explicit quoted evidence and be ready to omit it.";
    expected.updatedAt = clock_.now();
    EXPECT_EQ(stored(), expected) << "a usable record takes no legacy weights";
}

TEST_F(CoachingPolicyStoreTest, UpdateAlwaysCountsARevision)
{
    store_.ensureStored();
    clock_.advance(seconds(30));
    // Even a closure that changes nothing raises the revision from 0 to 1 and stamps the current
    // time.
    store_.update([](CoachingPolicy&) {});
    const auto policy = stored();
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->revision, 1);
    EXPECT_EQ(policy->updatedAt, clock_.now());

    // A change the closure makes to the prompt or the revision is overruled.
    store_.update([](CoachingPolicy& p) {
        p.local.maximumPreliminaryCandidates = 20;
        p.cloudPrompt = "mine";
        p.revision = 100;
    });
    // The revision counts up from the stored 1 rather than the closure's 100, and with no weights
    // set the prompt reverts to kBase, while other changes such as the candidate limit are kept.
    EXPECT_EQ(stored()->revision, 101);
    EXPECT_EQ(stored()->cloudPrompt, kBase);
    EXPECT_EQ(stored()->local.maximumPreliminaryCandidates, 20);
}

TEST_F(CoachingPolicyStoreTest, UpdateWithoutARecordStartsFromTheDefaultWithoutMigrating)
{
    suite_.set(-20, "feedbackWeight.grammar");
    // With no record, update starts from the default and ignores the legacy grammar key, so only
    // the closure's concision weight of 10 reaches the prompt.
    store_.update([](CoachingPolicy& p) { p.cloud.importanceByType["concision"] = 10; });

    CoachingPolicy expected { .revision = 1, .updatedAt = clock_.now() };
    expected.cloud.importanceByType = { { "concision", 10 } };
    expected.cloudPrompt
        = kAdjustments + "For concision, the user has found this category useful, but still require clear evidence.";
    EXPECT_EQ(stored(), expected);
}

// One prompt expectation; name becomes the test's suffix in the instantiation below.
struct PromptCase {
    const char* name;
    IssueTypeWeights importance;
    IssueTypeWeights accuracy;
    // Empty: the base prompt alone.
    QStringList lines;
};

class CoachingPolicyPrompt : public CoachingPolicyStoreTest, public ::testing::WithParamInterface<PromptCase> { };

TEST_P(CoachingPolicyPrompt, IsBuiltFromTheCloudWeights)
{
    const PromptCase& promptCase = GetParam();
    store_.update([&](CoachingPolicy& p) {
        p.cloud.importanceByType = promptCase.importance;
        p.cloud.accuracyByType = promptCase.accuracy;
        // The local copy plays no part in the prompt.
        p.local.importanceByType = { { "grammar", -50 } };
    });
    // Expected lines follow kAdjustments, joined by newlines with no trailing one.
    const QString expected = promptCase.lines.isEmpty() ? kBase : kAdjustments + promptCase.lines.join('\n');
    EXPECT_EQ(stored()->cloudPrompt, expected);
}

// Each prompt line is "For " plus the type's cloud identifier plus one of these endings.
const QString kLow = ", require exceptional usefulness before ranking it highly.";
const QString kWrong = ", prior diagnoses were inaccurate; require explicit quoted evidence and be ready to omit it.";
const QString kUseful = ", the user has found this category useful, but still require clear evidence.";

// Thresholds shown by these cases: importance at -20 or below gives the low line and at 10 or
// above the useful line (-19 and 9 give none); accuracy at -20 or below gives the inaccurate line,
// and a high accuracy adds nothing. Within one type the order is low, then inaccurate, then
// useful; types follow declaration order, and a name that is no type is ignored.
INSTANTIATE_TEST_SUITE_P(Lines, CoachingPolicyPrompt,
    ::testing::Values(PromptCase { "NothingNearTheThresholds", { { "grammar", -19 }, { "clarity", 9 } },
                          { { "grammar", -19 }, { "clarity", 100 } }, {} },
        PromptCase { "ImportanceAtMinus20", { { "grammar", -20 } }, {}, { "For grammar" + kLow } },
        PromptCase { "ImportanceAt10", { { "grammar", 10 } }, {}, { "For grammar" + kUseful } },
        PromptCase { "AccuracyAtMinus20", {}, { { "grammar", -20 } }, { "For grammar" + kWrong } },
        PromptCase { "ImportanceBeforeAccuracy", { { "pacePauses", -50 } }, { { "pacePauses", -50 } },
            { "For pace_pauses" + kLow, "For pace_pauses" + kWrong } },
        PromptCase { "AccuracyBeforeUsefulness", { { "wordChoice", 40 } }, { { "wordChoice", -20 } },
            { "For word_choice" + kWrong, "For word_choice" + kUseful } },
        // Alphabetical order would put confidenceHedging before directness.
        PromptCase { "TypesInDeclarationOrder",
            { { "confidenceHedging", 10 }, { "directness", -20 }, { "answerStructure", 20 }, { "unknownType", -50 } },
            {}, { "For answer_structure" + kUseful, "For directness" + kLow, "For confidence_hedging" + kUseful } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoachingPolicyStoreTest, ClearRemovesTheRecordAndAllThirtyLegacyKeysOnly)
{
    store_.ensureStored();
    // Ten types times three prefixes make the thirty legacy keys counted below, plus one for the
    // record itself.
    for (const IssueType type : IssueType::allCases()) {
        for (const char* prefix : { "feedbackWeight.", "feedbackAccuracy.", "feedback." }) {
            suite_.set(5, prefix + type.rawValue().toStdString());
        }
    }
    // Keys that merely resemble the legacy or record keys, with no type name or a different
    // suffix, must survive clear.
    const std::map<std::string, Json> kept {
        { "feedback.notAType", 1 },
        { "feedbackWeight", 2 },
        { "progress.nextFocus.v1", "clarity" },
        { "coachingPolicy.v2", "x" },
    };
    for (const auto& [key, value] : kept) {
        suite_.set(value, key);
    }
    EXPECT_EQ(suite_.dictionaryRepresentation().size(), 1u + 30u + kept.size());

    store_.clear();
    EXPECT_EQ(suite_.dictionaryRepresentation(), kept);
    EXPECT_EQ(store_.load(), CoachingPolicy { .updatedAt = clock_.now() });
}

TEST_F(CoachingPolicyStoreTest, EachStoreReadsAndWritesOnlyItsOwnSuite)
{
    Platform::Defaults otherSuite("com.corvale.tests.otherPolicy");
    CoachingPolicyStore other(otherSuite, clock_);
    // The other store's update creates nothing in this suite, which still yields the default
    // window of 900, and clearing the other suite leaves this record in place.
    other.update([](CoachingPolicy& p) { p.local.timeWindowSeconds = 120; });
    EXPECT_EQ(other.load().local.timeWindowSeconds, 120);
    EXPECT_EQ(store_.load().local.timeWindowSeconds, 900);
    EXPECT_FALSE(storedData().has_value());

    store_.ensureStored();
    other.clear();
    EXPECT_FALSE(otherSuite.dataForKey(CoachingPolicyStore::storageKey).has_value());
    EXPECT_TRUE(storedData().has_value());
}

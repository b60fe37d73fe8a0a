/*
 * Tests how PersistedWorkdaySession encodes to and decodes from JSON: the six keys it writes,
 * round trips, defaults for keys older files lack, values decoding refuses, and how a sealed-store
 * listing treats an undecodable file. A fixed three-turn session from threeTurns is the common
 * fixture. storedJson gives its encoding at the selectingTurns stage, and each case edits a fresh
 * copy before decoding. Stage raw values are also checked to be exactly the enum case names.
 */
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvale;
using Platform::Uuid;
using Platform::json::DecodingError;
using Platform::json::Json;

namespace {

using Session = PersistedWorkdaySession;

// Turns stored seconds into a Session date through the same JSON date decoder that decoding uses.
Session::Date referenceDate(double seconds)
{
    return Platform::json::decodeDate(seconds);
}

// Three turn IDs plus one ID with no turn, used to show that exclusions without a matching turn
// are dropped on decode.
const Uuid sessionID = *Uuid::fromString("6F1C2A3B-4D5E-4F60-8172-839405A6B7C8");
const Uuid turnA = *Uuid::fromString("00000000-0000-4000-8000-00000000000A");
const Uuid turnB = *Uuid::fromString("00000000-0000-4000-8000-00000000000B");
const Uuid turnC = *Uuid::fromString("00000000-0000-4000-8000-00000000000C");
const Uuid stranger = *Uuid::fromString("00000000-0000-4000-8000-0000000000FF");

// Every turn shares the same time and the same 1500 value; only the ID and text differ.
SpeechTurn turn(const Uuid& id, const char* text)
{
    return SpeechTurn { id, referenceDate(800000001.25), 1500, text, std::nullopt };
}

// Keeps excluded IDs as given; only fromJson filters them against the turns, as the round-trip
// test shows.
Session threeTurns(PersistedSessionStage stage, std::set<Uuid> excluded)
{
    return Session(sessionID, referenceDate(800000000.5), referenceDate(800003600.5),
        { turn(turnA, "first"), turn(turnB, "second"), turn(turnC, "third") }, stage, std::move(excluded));
}

// Built fresh on every call, so each case edits its own copy.
Json storedJson()
{
    return threeTurns(PersistedSessionStage::selectingTurns, {}).toJson();
}

} // namespace

TEST(PersistedWorkdaySession, EncodesAllSixKeysInTheStoreCoding)
{
    // The capturing stage and no exclusions still write both keys, stage as its raw name and
    // exclusions as an empty array; dates are written as plain seconds.
    const Json json = threeTurns(PersistedSessionStage::capturing, {}).toJson();
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(json.at("id"), "6F1C2A3B-4D5E-4F60-8172-839405A6B7C8");
    EXPECT_EQ(json.at("startedAt"), 800000000.5);
    EXPECT_EQ(json.at("finishedAt"), 800003600.5);
    EXPECT_EQ(json.at("turns").size(), 3u);
    EXPECT_EQ(json.at("turns").at(1), turn(turnB, "second").toJson());
    EXPECT_EQ(json.at("stage"), "capturing");
    EXPECT_EQ(json.at("excludedTurnIDs"), Json::array());
}

TEST(PersistedWorkdaySession, RoundTripsAndDropsExcludedIDsWithoutATurn)
{
    const Session original = threeTurns(PersistedSessionStage::selectingTurns, { turnB, stranger });
    EXPECT_EQ(original.excludedTurnIDs().size(), 2u) << "the initializer stores its arguments unchanged";

    // Passes through written text and a parse, not just toJson. turnB survives because it has a
    // turn, while stranger is dropped.
    const Session decoded = Session::fromJson(Json::parse(Platform::json::write(original.toJson())));
    EXPECT_EQ(decoded, threeTurns(PersistedSessionStage::selectingTurns, { turnB }));
}

TEST(PersistedWorkdaySession, ReadsFilesOfEarlierVersionsWithTheirDefaults)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        PersistedSessionStage stage;
        std::set<Uuid> excluded;
    };
    // Each edit mimics an older file: a missing or null stage means completed, and missing or null
    // exclusions mean none. Lower-case IDs still decode, and an excluded ID with no turn is
    // dropped.
    const std::vector<Case> cases {
        { "no stage, no exclusions",
            [](Json& j) {
                j.erase("stage");
                j.erase("excludedTurnIDs");
            },
            PersistedSessionStage::completed, {} },
        { "null stage and exclusions",
            [](Json& j) {
                j["stage"] = nullptr;
                j["excludedTurnIDs"] = nullptr;
            },
            PersistedSessionStage::completed, {} },
        { "every stage raw value", [](Json& j) { j["stage"] = "capturing"; }, PersistedSessionStage::capturing, {} },
        { "excluded id of the second turn", [](Json& j) { j["excludedTurnIDs"] = { turnB.uuidString() }; },
            PersistedSessionStage::selectingTurns, { turnB } },
        { "excluded ids in lower case, one without a turn",
            [](Json& j) {
                j["excludedTurnIDs"] = { "00000000-0000-4000-8000-00000000000c", stranger.uuidString() };
            },
            PersistedSessionStage::selectingTurns, { turnC } },
        { "unknown keys", [](Json& j) { j["future"] = 1; }, PersistedSessionStage::selectingTurns, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = storedJson();
        c.edit(json);
        const Session decoded = Session::fromJson(json);
        EXPECT_EQ(decoded.stage(), c.stage);
        EXPECT_EQ(decoded.excludedTurnIDs(), c.excluded);
        EXPECT_EQ(decoded.turns().size(), 3u);
    }

    // A file with only the four required keys and no turns decodes to an empty, completed session.
    const Session empty = Session::fromJson(Json {
        { "id", sessionID.uuidString() }, { "startedAt", 0.0 }, { "finishedAt", 1.0 }, { "turns", Json::array() } });
    EXPECT_TRUE(empty.turns().empty());
    EXPECT_TRUE(empty.excludedTurnIDs().empty());
    EXPECT_EQ(empty.stage(), PersistedSessionStage::completed);
}

TEST(PersistedWorkdaySession, RefusesMissingMistypedOrUnknownValues)
{
    // Each edit makes one value absent, of the wrong type, or an unrecognized stage. Stage names
    // are matched exactly, so a different case or an empty string is refused too.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> cases {
        { "no id", [](Json& j) { j.erase("id"); } },
        { "no startedAt", [](Json& j) { j.erase("startedAt"); } },
        { "no finishedAt", [](Json& j) { j.erase("finishedAt"); } },
        { "no turns", [](Json& j) { j.erase("turns"); } },
        { "null turns", [](Json& j) { j["turns"] = nullptr; } },
        { "turns not a list", [](Json& j) { j["turns"] = Json::object(); } },
        { "a malformed turn", [](Json& j) { j["turns"][0].erase("text"); } },
        { "date as text", [](Json& j) { j["startedAt"] = "2024-01-01T00:00:00Z"; } },
        { "id not a UUID", [](Json& j) { j["id"] = "session-1"; } },
        { "unknown stage", [](Json& j) { j["stage"] = "recovering"; } },
        { "stage in another case", [](Json& j) { j["stage"] = "Capturing"; } },
        { "empty stage", [](Json& j) { j["stage"] = ""; } },
        { "stage as a number", [](Json& j) { j["stage"] = 0; } },
        { "exclusions not a list", [](Json& j) { j["excludedTurnIDs"] = turnA.uuidString(); } },
        { "excluded id not a UUID", [](Json& j) { j["excludedTurnIDs"] = { "turn-a" }; } },
    };
    for (const auto& [name, edit] : cases) {
        Json json = storedJson();
        edit(json);
        EXPECT_THROW(Session::fromJson(json), DecodingError) << name;
    }
    // A top-level array instead of an object fails as well.
    EXPECT_THROW(Session::fromJson(Json::array()), DecodingError);
}

TEST(PersistedWorkdaySession, AnUndecodableSessionFileIsSkippedByListingsAndFailsSingleReads)
{
    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
    const Session good = threeTurns(PersistedSessionStage::capturing, { turnA });
    Json bad = storedJson();
    // An unknown stage makes this record undecodable, although its sealed file stays readable.
    bad["stage"] = "recovering";
    Corvale::testing::sealedStore().writeSealed(SecureSessionStore::fileName(good.id(), "cvenc"), good.toJson());
    Corvale::testing::sealedStore().writeSealed(SecureSessionStore::fileName(stranger, "cvenc"), bad);

    // The listing decodes each .cvenc file and leaves out the one that throws, returning the good
    // record with its path. Reading the bad file alone and decoding it still throws.
    const auto listed = Corvale::testing::sealedStore().listSealed<Session>("cvenc", Session::fromJson);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].record, good);
    EXPECT_EQ(listed[0].path.filename(), "6F1C2A3B-4D5E-4F60-8172-839405A6B7C8.cvenc");
    EXPECT_THROW(
        Session::fromJson(*Corvale::testing::sealedStore().readSealed(SecureSessionStore::fileName(stranger, "cvenc"))),
        DecodingError);
}

TEST(PersistedSessionStage, RawValuesAreTheCaseNamesAndNothingElse)
{
    for (const auto stage :
        { PersistedSessionStage::capturing, PersistedSessionStage::selectingTurns, PersistedSessionStage::completed }) {
        EXPECT_EQ(persistedSessionStageFromRawValue(rawValue(stage)), stage);
    }
    EXPECT_EQ(rawValue(PersistedSessionStage::selectingTurns), "selectingTurns");
    // Raw values are case-sensitive: a lower-cased name maps to no stage.
    EXPECT_EQ(persistedSessionStageFromRawValue("selectingturns"), std::nullopt);
}

/*
 * Checks the practice voice list, how the chosen voice is stored and loaded, and the practice
 * speech rate. The voice list must hold eight options in a fixed order, with labels joining name
 * and description, and the default identifier must be the first option. SpeechVoiceSettings reads
 * and writes one key in a Defaults store under a temporary data home. Only an identifier on the
 * list, matched exactly, is loaded or saved; anything else falls back to af_heart on load and is
 * ignored on save. PracticeSpeechRate carries its label and two rates, and next alternates the
 * rate only when the same sentence is repeated exactly.
 */
#include "Corvale/practice-speech/PracticeSpeechRate.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

TEST(SpeechVoiceSettings, OffersTheEightVoicesInOrderWithTheirLabels)
{
    // One row per voice: identifier, display name, description and the full label.
    struct Row {
        const char* id;
        const char* name;
        const char* description;
        const char* label;
    };
    const Row expected[] = {
        { "af_heart", "Heart", "美式女声 · 推荐", "Heart · 美式女声 · 推荐" },
        { "af_bella", "Bella", "美式女声", "Bella · 美式女声" },
        { "af_nova", "Nova", "美式女声", "Nova · 美式女声" },
        { "af_sky", "Sky", "美式女声", "Sky · 美式女声" },
        { "af_sarah", "Sarah", "美式女声", "Sarah · 美式女声" },
        { "am_liam", "Liam", "美式男声", "Liam · 美式男声" },
        { "am_michael", "Michael", "美式男声", "Michael · 美式男声" },
        { "am_adam", "Adam", "美式男声", "Adam · 美式男声" },
    };
    const QList<SpeechVoiceOption>& voices = SpeechVoiceSettings::availableVoices();
    ASSERT_EQ(voices.size(), std::size(expected));
    for (qsizetype i = 0; i < voices.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(voices[i].id, QString::fromUtf8(expected[i].id));
        EXPECT_EQ(voices[i].name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(voices[i].description, QString::fromUtf8(expected[i].description));
        // Each label is the name and the description joined by " · ".
        EXPECT_EQ(voices[i].label(), QString::fromUtf8(expected[i].label));
    }
    // The default identifier must be the first option in the list.
    EXPECT_EQ(QString::fromLatin1(SpeechVoiceSettings::defaultVoiceIdentifier), voices.front().id);
}

TEST(SpeechVoiceOption, EqualityAndHashCoverEveryField)
{
    // Two copies, each differing from the original in a single field, show that equality reads
    // both name and description; the hash is checked for the rename.
    const SpeechVoiceOption heart { QStringLiteral("af_heart"), QStringLiteral("Heart"), QStringLiteral("x") };
    SpeechVoiceOption renamed = heart;
    renamed.name = QStringLiteral("Herz");
    SpeechVoiceOption redescribed = heart;
    redescribed.description = QStringLiteral("y");
    EXPECT_EQ(heart, SpeechVoiceOption(heart));
    EXPECT_EQ(qHash(heart), qHash(SpeechVoiceOption(heart)));
    EXPECT_NE(heart, renamed);
    EXPECT_NE(heart, redescribed);
    EXPECT_NE(qHash(heart), qHash(renamed));
}

class SpeechVoiceSettingsTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before defaults_ and settings_, which are built in
    // declaration order.
    TemporaryDataHomeFixture home_;
    Platform::Defaults defaults_ { "com.corvale.tests.voice" };
    SpeechVoiceSettings settings_ { defaults_ };
};

TEST_F(SpeechVoiceSettingsTest, LoadsOnlyAListedIdentifierStoredExactly)
{
    // With nothing stored, load gives the default af_heart.
    EXPECT_EQ(settings_.load(), QStringLiteral("af_heart")) << "nothing stored";

    struct Case {
        Platform::Defaults::Json stored;
        const char* expected;
    };
    // Only listed identifiers stored exactly load as stored. An unlisted id, different letter
    // case, a leading space, a trailing newline, and JSON that is not a string all fall back to
    // af_heart.
    const Case cases[] = {
        { "am_adam", "am_adam" },
        { "af_sky", "af_sky" },
        { "bf_emma", "af_heart" },
        { "AF_HEART", "af_heart" },
        { " af_bella", "af_heart" },
        { "af_bella\n", "af_heart" },
        { 7, "af_heart" },
        { true, "af_heart" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        defaults_.set(c.stored, SpeechVoiceSettings::key);
        EXPECT_EQ(settings_.load(), QString::fromUtf8(c.expected));
        // load never rewrites the stored value, even when it falls back.
        EXPECT_EQ(defaults_.objectForKey(SpeechVoiceSettings::key), c.stored) << "loading writes nothing";
    }
}

TEST_F(SpeechVoiceSettingsTest, SavesOnlyListedIdentifiersAndKeepsTheEarlierChoiceOtherwise)
{
    settings_.save(QStringLiteral("am_adam"));
    // The value is stored under practiceKokoroVoiceIdentifier.
    EXPECT_EQ(defaults_.stringForKey("practiceKokoroVoiceIdentifier"), "am_adam");
    EXPECT_EQ(settings_.load(), QStringLiteral("am_adam"));

    // An unlisted id, a listed one in upper case, and the empty string are all refused, and
    // am_adam stays stored.
    for (const QString& refused : { QStringLiteral("bf_emma"), QStringLiteral("AM_LIAM"), QString() }) {
        settings_.save(refused);
        EXPECT_EQ(defaults_.stringForKey("practiceKokoroVoiceIdentifier"), "am_adam") << refused.toStdString();
    }
}

TEST(PracticeSpeechRate, CarriesItsLabelAndBothRates)
{
    // allCases lists normal first and then slow.
    ASSERT_EQ(PracticeSpeechRate::allCases.size(), 2u);
    EXPECT_EQ(PracticeSpeechRate::allCases[0], PracticeSpeechRate::normal);
    EXPECT_EQ(PracticeSpeechRate::allCases[1], PracticeSpeechRate::slow);

    const PracticeSpeechRate normal = PracticeSpeechRate::normal;
    const PracticeSpeechRate slow = PracticeSpeechRate::slow;
    EXPECT_EQ(normal.accessibilityLabel(), QStringLiteral("正常速度"));
    EXPECT_EQ(slow.accessibilityLabel(), QStringLiteral("慢速"));
    // The rates are compared exactly as float values: 1.0 and 0.7 for the player, and 0.48 and
    // 0.34 for system speech.
    EXPECT_EQ(normal.audioPlayerRate(), 1.0F);
    EXPECT_EQ(slow.audioPlayerRate(), 0.7F);
    EXPECT_EQ(normal.systemSpeechRate(), 0.48F);
    EXPECT_EQ(slow.systemSpeechRate(), 0.34F);
}

TEST(PracticeSpeechRate, AlternatesOnlyForTheSameSentenceExactly)
{
    const QString text = QStringLiteral("Let me walk you through it.");
    struct Case {
        std::optional<QString> previousText;
        PracticeSpeechRate previousRate;
        PracticeSpeechRate expected;
    };
    // next returns slow only when the previous text equals this sentence exactly and the previous
    // rate was normal; a repeat after slow goes back to normal. No previous text, a trailing
    // space, lower case or another sentence all give normal.
    const Case cases[] = {
        { std::nullopt, PracticeSpeechRate::normal, PracticeSpeechRate::normal },
        { std::nullopt, PracticeSpeechRate::slow, PracticeSpeechRate::normal },
        { text, PracticeSpeechRate::normal, PracticeSpeechRate::slow },
        { text, PracticeSpeechRate::slow, PracticeSpeechRate::normal },
        { text + QLatin1Char(' '), PracticeSpeechRate::normal, PracticeSpeechRate::normal },
        { text.toLower(), PracticeSpeechRate::normal, PracticeSpeechRate::normal },
        { QStringLiteral("Another sentence."), PracticeSpeechRate::slow, PracticeSpeechRate::normal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previousText.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(PracticeSpeechRate::next(text, c.previousText, c.previousRate), c.expected);
    }
}

} // namespace
} // namespace Corvale

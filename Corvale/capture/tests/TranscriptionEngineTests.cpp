/*
 * Checks the transcription engine choice: two cases in fixed order, with their raw values and
 * labels, and parsing that accepts only an exact raw value. It also checks the user-facing error
 * texts. TranscriptionEngineStore reads the choice from defaults and returns apple unless the
 * stored value is exactly the string "murmuro". save writes the raw value under
 * "transcriptionEngine.v1".
 */
#include "Corvale/capture/TranscriptionEngine.h"
#include "Corvale/capture/TranscriptionEngineStore.h"
#include "Corvale/capture/TranscriptionError.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

// Parsing is case-sensitive: "Apple" and an empty string give nullopt.
TEST(TranscriptionEngine, CasesRawValuesAndLabels)
{
    ASSERT_EQ(TranscriptionEngineCases::allCases.size(), 2u);
    EXPECT_EQ(TranscriptionEngineCases::allCases[0], TranscriptionEngine::apple);
    EXPECT_EQ(TranscriptionEngineCases::allCases[1], TranscriptionEngine::murmuro);
    EXPECT_EQ(rawValue(TranscriptionEngine::apple), "apple");
    EXPECT_EQ(rawValue(TranscriptionEngine::murmuro), "murmuro");
    EXPECT_EQ(label(TranscriptionEngine::apple), "系统本机转写");
    EXPECT_EQ(label(TranscriptionEngine::murmuro), "Murmuro · Parakeet v2（英文）");
    EXPECT_EQ(transcriptionEngineFromRawValue("murmuro"), TranscriptionEngine::murmuro);
    EXPECT_EQ(transcriptionEngineFromRawValue("apple"), TranscriptionEngine::apple);
    EXPECT_EQ(transcriptionEngineFromRawValue("Apple"), std::nullopt);
    EXPECT_EQ(transcriptionEngineFromRawValue(""), std::nullopt);
}

// what() returns the fixed text for each kind.
TEST(TranscriptionError, DescriptionsAreTheUserFacingTexts)
{
    EXPECT_STREQ(TranscriptionError(TranscriptionError::Kind::englishUnsupported).what(),
        "这台电脑还没有可用的英文语音转写能力。");
    EXPECT_STREQ(TranscriptionError(TranscriptionError::Kind::noCompatibleOfflineModel).what(),
        "找不到与已安装英文离线转写模型兼容的音频格式。");
}

// The store is built from `defaults`, so `defaults` must be declared above it.
class TranscriptionEngineStoreTest : public ::testing::Test {
protected:
    TemporaryDataHomeFixture home_;
    Platform::Defaults defaults { "com.corvale.tests.engine" };
    TranscriptionEngineStore store { defaults };
};

// Wrong case, empty text, an unknown name and a non-string JSON value all load as apple.
TEST_F(TranscriptionEngineStoreTest, OnlyTheExactStringMurmuroChoosesTheTransducer)
{
    EXPECT_EQ(store.load(), TranscriptionEngine::apple) << "no value";

    struct Case {
        Platform::Defaults::Json stored;
        TranscriptionEngine expected;
    };
    const Case cases[] = {
        { "murmuro", TranscriptionEngine::murmuro },
        { "Murmuro", TranscriptionEngine::apple },
        { "MURMURO", TranscriptionEngine::apple },
        { "", TranscriptionEngine::apple },
        { "apple", TranscriptionEngine::apple },
        { "whisper", TranscriptionEngine::apple },
        { true, TranscriptionEngine::apple },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        // Each case overwrites the same key, so every load sees only that case's value.
        defaults.set(c.stored, TranscriptionEngineStore::key);
        EXPECT_EQ(store.load(), c.expected);
    }
}

// Each save overwrites the stored string with the engine's raw value, and load reads it back.
TEST_F(TranscriptionEngineStoreTest, SavesTheRawValue)
{
    store.save(TranscriptionEngine::murmuro);
    EXPECT_EQ(defaults.stringForKey("transcriptionEngine.v1"), "murmuro");
    EXPECT_EQ(store.load(), TranscriptionEngine::murmuro);
    store.save(TranscriptionEngine::apple);
    EXPECT_EQ(defaults.stringForKey("transcriptionEngine.v1"), "apple");
}

} // namespace
} // namespace Corvale

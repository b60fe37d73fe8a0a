/*
 * Tests TextNormalizer against fake normaliser libraries that are loaded into the process's global
 * symbols, and against none at all. Each test builds a FakeNemo before the normaliser, so the fake
 * is loaded first and, because locals are destroyed in reverse order, unloaded after the
 * normaliser is gone. The fake's controls set how each library function answers and report its
 * calls, inputs, spans and string frees. The tests check which library functions are used, how
 * fallbacks run, how returned strings are released, and when results are repaired or keep their
 * metrics.
 */
#include "Murmuro/asr/TextNormalizer.h"
#include "Platform/testing/BuildFolderPath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using Murmuro::ASRResult;
using Murmuro::TextNormalizer;

namespace {

// Indices and answer modes of the fake library's controls.
enum FakeFunction { normalizeFunction = 0, sentenceFunction = 1, maxSpanFunction = 2 };
enum FakeMode { tagged = 0, nullResult = 1, echoed = 2 };

// True when any of the three library symbols resolves through the global scope, which shows
// whether some fake library is still loaded.
bool nemoSymbolsVisible()
{
    return dlsym(RTLD_DEFAULT, "nemo_normalize") != nullptr || dlsym(RTLD_DEFAULT, "nemo_free_string") != nullptr
        || dlsym(RTLD_DEFAULT, "nemo_version") != nullptr;
}

// Loads a fake normaliser into the process's global symbols for one test and
// unloads it afterwards, so each test sees only its own fake.
class FakeNemo {
public:
    // RTLD_GLOBAL puts the fake's symbols where RTLD_DEFAULT lookups can find them. If loading
    // fails, the failure is recorded without stopping the test, and the handle stays null.
    explicit FakeNemo(const char* path)
        : handle_(dlopen(path, RTLD_NOW | RTLD_GLOBAL))
    {
        if (handle_ == nullptr) {
            ADD_FAILURE() << dlerror();
            return;
        }
        control<void (*)()>("fake_nemo_reset")();
    }
    // The visibility check runs even when loading failed, so a test that leaves the library loaded
    // is reported here rather than in a later test.
    ~FakeNemo()
    {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        EXPECT_FALSE(nemoSymbolsVisible()) << "the fake library stayed loaded";
    }
    // Copying is deleted so that only one object owns the handle and dlclose runs once for it.
    FakeNemo(const FakeNemo&) = delete;
    FakeNemo& operator=(const FakeNemo&) = delete;

    void setMode(FakeFunction function, FakeMode mode)
    {
        control<void (*)(int, int)>("fake_nemo_set_mode")(function, mode);
    }
    void setFixed(FakeFunction function, const char* output)
    {
        control<void (*)(int, const char*)>("fake_nemo_set_fixed")(function, output);
    }
    int calls(FakeFunction function) { return control<int (*)(int)>("fake_nemo_calls")(function); }
    std::string lastInput(FakeFunction function)
    {
        return control<const char* (*)(int)>("fake_nemo_last_input")(function);
    }
    std::uint32_t lastSpan() { return control<std::uint32_t (*)()>("fake_nemo_last_span")(); }
    int liveStrings() { return control<int (*)()>("fake_nemo_live_strings")(); }
    int frees() { return control<int (*)()>("fake_nemo_frees")(); }
    int badFrees() { return control<int (*)()>("fake_nemo_bad_frees")(); }

private:
    // Resolves a control by name in this fake only; the caller's function type must match the
    // fake's signature, since the cast is not checked.
    template <typename Function> Function control(const char* name)
    {
        return reinterpret_cast<Function>(dlsym(handle_, name));
    }

    void* handle_;
};

// Every field gets a non-default value, so comparing two results also compares the timings,
// metrics and detected terms.
ASRResult resultWithText(const std::string& text)
{
    ASRResult result;
    result.text = text;
    result.confidence = 0.7f;
    result.duration = 3.0;
    result.processingTime = 0.2;
    result.tokenTimings = std::vector<Murmuro::TokenTiming> { { " ten", 5, 0.0, 0.3, 0.9f } };
    result.performanceMetrics = Murmuro::ASRPerformanceMetrics { 0, 0, 0, 0.2, 15, 90, {} };
    result.ctcDetectedTerms = std::vector<std::string> { "ten" };
    return result;
}

} // namespace

// This test needs no fake to be loaded, which is why it asserts that first.
TEST(TextNormalizer, WithoutTheLibraryEverythingComesBackUnchanged)
{
    ASSERT_FALSE(nemoSymbolsVisible());
    const TextNormalizer normalizer;

    EXPECT_FALSE(normalizer.isNativeAvailable());
    const std::string text = "ten  dollars period";
    EXPECT_EQ(normalizer.normalize(text), text);
    EXPECT_EQ(normalizer.normalizeSentence(text), text);
    EXPECT_EQ(normalizer.normalizeSentence(text, 4), text);
    EXPECT_EQ(normalizer.normalize(resultWithText(text)), resultWithText(text));
    normalizer.addRule("ten", "10");
    normalizer.clearRules();
    EXPECT_FALSE(normalizer.removeRule("ten"));
    EXPECT_EQ(normalizer.ruleCount(), 0);
    EXPECT_EQ(normalizer.version(), std::nullopt);
}

TEST(TextNormalizer, EveryFunctionOfTheLibraryIsFound)
{
    FakeNemo fake(buildFolderPath(ITN_TEST_FAKE_PATH).c_str());
    const TextNormalizer normalizer;

    ASSERT_TRUE(normalizer.isNativeAvailable());
    // In tagged mode the fake wraps its input in N(, S( or M( to show which function answered; the
    // span-limited call passed 6 through.
    EXPECT_EQ(normalizer.normalize("ten"), "N(ten)");
    EXPECT_EQ(normalizer.normalizeSentence("ten"), "S(ten)");
    EXPECT_EQ(normalizer.normalizeSentence("ten", 6), "M(ten)");
    EXPECT_EQ(fake.lastSpan(), 6u);
    EXPECT_EQ(normalizer.version(), "fake-nemo 1.0");

    normalizer.addRule("ten", "10");
    normalizer.addRule("five", "5");
    EXPECT_EQ(normalizer.ruleCount(), 2);
    EXPECT_TRUE(normalizer.removeRule("ten"));
    EXPECT_FALSE(normalizer.removeRule("ten"));
    normalizer.clearRules();
    EXPECT_EQ(normalizer.ruleCount(), 0);
}

// Without the version function the whole library is ignored: rules are not kept, and the call
// counts show no normalising function was reached.
TEST(TextNormalizer, WithoutTheVersionFunctionTheLibraryIsUnavailable)
{
    FakeNemo fake(buildFolderPath(ITN_TEST_FAKE_WITHOUT_VERSION_PATH).c_str());
    const TextNormalizer normalizer;

    EXPECT_FALSE(normalizer.isNativeAvailable());
    EXPECT_EQ(normalizer.normalizeSentence("ten  period"), "ten  period");
    normalizer.addRule("ten", "10");
    EXPECT_EQ(normalizer.ruleCount(), 0);
    EXPECT_EQ(fake.calls(normalizeFunction) + fake.calls(sentenceFunction), 0);
}

TEST(TextNormalizer, WithOnlyTheRequiredFunctionsSentencesEndInWordNormalisation)
{
    FakeNemo fake(buildFolderPath(ITN_TEST_FAKE_REQUIRED_ONLY_PATH).c_str());
    const TextNormalizer normalizer;

    ASSERT_TRUE(normalizer.isNativeAvailable());
    // With no sentence functions, sentences go to word normalisation after the pre-pass; here "ten
    // Period " becomes "ten Period". The count of 2 is one call for each of the two sentences.
    EXPECT_EQ(normalizer.normalizeSentence("ten  period"), "N(ten period)");
    EXPECT_EQ(normalizer.normalizeSentence("ten  Period ", 3), "N(ten Period)");
    EXPECT_EQ(fake.calls(normalizeFunction), 2);
    EXPECT_EQ(normalizer.ruleCount(), 0);
    EXPECT_FALSE(normalizer.removeRule("ten"));
}

TEST(TextNormalizer, TheFallbackChainFollowsNullResults)
{
    FakeNemo fake(buildFolderPath(ITN_TEST_FAKE_PATH).c_str());
    const TextNormalizer normalizer;
    // A null from the sentence functions hands back the pre-passed text; the
    // span function falls back only when it is missing, not on null.
    fake.setMode(sentenceFunction, nullResult);
    fake.setMode(maxSpanFunction, nullResult);

    // Each input is paired with the text expected to reach the library after the pre-pass; some
    // inputs keep their runs of spaces or tabs.
    const struct {
        const char* input;
        const char* prePassed;
    } cases[] = {
        { "ten  dollars period", "ten dollars period" },
        { "  one   PERIOD  ", "one PERIOD" },
        { "ten\tdash  five", "ten\tdash  five" },
        { "ten\tfive  dash", "ten\tfive dash" },
        { "ten  dollars fifty", "ten  dollars fifty" },
        { "ten  period.", "ten  period." },
        { "pipe", "pipe" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalizer.normalizeSentence(c.input), c.prePassed);
        EXPECT_EQ(fake.lastInput(sentenceFunction), c.prePassed);
        EXPECT_EQ(normalizer.normalizeSentence(c.input, 5), c.prePassed);
        EXPECT_EQ(fake.lastInput(maxSpanFunction), c.prePassed);
        // Word normalisation gets the input exactly as given, with no pre-pass.
        EXPECT_EQ(normalizer.normalize(std::string(c.input)), std::string("N(") + c.input + ")");
    }
    // One word call per case shows that a null from the sentence functions never falls through to
    // word normalisation.
    EXPECT_EQ(fake.calls(normalizeFunction), static_cast<int>(std::size(cases)));
}

TEST(TextNormalizer, EveryReturnedStringIsReleasedOnceAndTheVersionNever)
{
    FakeNemo fake(buildFolderPath(ITN_TEST_FAKE_PATH).c_str());
    const TextNormalizer normalizer;

    normalizer.normalize("one");
    normalizer.normalizeSentence("two");
    normalizer.normalizeSentence("three", 2);
    normalizer.normalize(resultWithText("four"));
    normalizer.version();
    normalizer.version();
    fake.setMode(sentenceFunction, nullResult);
    normalizer.normalizeSentence("five");

    // Four strings are freed, one each for "one" to "four", with the result's text going through
    // the sentence function. Neither version call frees anything, and the null returned for "five"
    // is not freed.
    EXPECT_EQ(fake.frees(), 4);
    EXPECT_EQ(fake.liveStrings(), 0);
    EXPECT_EQ(fake.badFrees(), 0);
}

TEST(TextNormalizer, IllFormedUtf8FromTheLibraryIsRepaired)
{
    FakeNemo fake(buildFolderPath(ITN_TEST_FAKE_PATH).c_str());
    const TextNormalizer normalizer;
    // A lone 0xFF and a truncated three-byte sequence each come back as one U+FFFD replacement
    // character.
    fake.setFixed(normalizeFunction, "ok\xFF then \xE2\x82");
    EXPECT_EQ(normalizer.normalize("x"), "ok\xEF\xBF\xBD then \xEF\xBF\xBD");
    EXPECT_EQ(fake.liveStrings(), 0);
}

TEST(TextNormalizer, AResultKeepsItsMetricsOnlyWhenItsTextIsUnchanged)
{
    FakeNemo fake(buildFolderPath(ITN_TEST_FAKE_PATH).c_str());
    const TextNormalizer normalizer;

    // Echoed mode returns the input, so the text is unchanged and the metrics stay.
    fake.setMode(sentenceFunction, echoed);
    const ASRResult same = resultWithText("ten dollars");
    EXPECT_EQ(normalizer.normalize(same), same);

    // "é" precomposed and decomposed are the same text.
    const ASRResult composed = resultWithText("caf\xC3\xA9");
    // The decomposed form counts as the same text as the precomposed input, so the result stays
    // equal.
    fake.setFixed(sentenceFunction, "cafe\xCC\x81");
    EXPECT_EQ(normalizer.normalize(composed), composed);

    fake.setMode(sentenceFunction, tagged);
    const ASRResult changed = normalizer.normalize(same);
    ASRResult expected = same;
    expected.text = "S(ten dollars)";
    // Only the performance metrics are dropped when the text changes; timings, terms and the other
    // fields are kept.
    expected.performanceMetrics.reset();
    EXPECT_EQ(changed, expected);
}

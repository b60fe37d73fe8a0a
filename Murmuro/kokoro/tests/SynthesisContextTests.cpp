/*
 * Checks how the thread-local synthesis context behaves. A `Context::Binding` installs a whole
 * context for its lifetime and puts back the one it replaced. A new thread starts with no context
 * until it binds one. Synthesizer entry points throw a `processingFailed` error naming the missing
 * context when none is bound.
 */
#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/KokoroSynthesizerModels.h"
#include "Murmuro/kokoro/KokoroSynthesizerVoices.h"
#include "Murmuro/kokoro/LexiconAssetManager.h"
#include "Murmuro/kokoro/SynthesisContext.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Murmuro::KokoroSynthesizer::Context;

// Error text shared by every entry point that needs a model cache: the `processingFailed` prefix
// followed by the sentence.
const std::string kModelCacheContextSentence
    = "Processing failed: KokoroSynthesizer requires a model cache context. Use KokoroTtsManager or "
      "withModelCache(_:operation:).";

TEST(SynthesisContextTests, BindingsNestAndRestoreWhatTheyReplaced)
{
    // Before any binding, the calling thread sees an empty context.
    EXPECT_EQ(Context::current().modelCache, nullptr);
    const auto outerCache = std::make_shared<Murmuro::KokoroModelCache>();
    const auto innerCache = std::make_shared<Murmuro::KokoroModelCache>();
    const auto assets = std::make_shared<Murmuro::LexiconAssetManager>();
    {
        const Context::Binding outer(Context { .modelCache = outerCache, .lexiconAssets = assets });
        {
            // The inner binding replaces the whole context rather than merging into it, so
            // `lexiconAssets` reads as null here even though the outer binding set it.
            const Context::Binding inner(Context { .modelCache = innerCache });
            EXPECT_EQ(Context::current().modelCache, innerCache);
            EXPECT_EQ(Context::current().lexiconAssets, nullptr);
        }
        // Destroying the inner binding brings back both fields of the outer context, not just the
        // model cache.
        EXPECT_EQ(Context::current().modelCache, outerCache);
        EXPECT_EQ(Context::current().lexiconAssets, assets);
    }
    EXPECT_EQ(Context::current().modelCache, nullptr);
    EXPECT_EQ(Context::current().lexiconAssets, nullptr);
}

TEST(SynthesisContextTests, AnotherThreadSeesNoContextUntilItBindsOne)
{
    const auto cache = std::make_shared<Murmuro::KokoroModelCache>();
    const Context::Binding binding(Context { .modelCache = cache });
    // Starting from the cache, not null, proves the thread actually wrote null. The check would
    // otherwise pass even if the thread never ran.
    std::shared_ptr<Murmuro::KokoroModelCache> unbound = cache;
    std::shared_ptr<Murmuro::KokoroModelCache> bound;
    // The outer context is copied into the lambda on the test thread. The new thread reads its
    // own, still empty, current context before binding that copy.
    std::thread([&, context = Context::current()] {
        unbound = Context::current().modelCache;
        const Context::Binding inherited(context);
        bound = Context::current().modelCache;
    }).join();
    EXPECT_EQ(unbound, nullptr);
    EXPECT_EQ(bound, cache);
}

TEST(SynthesisContextTests, OperationsOutsideASynthesisContextFailWithTheContextSentence)
{
    // Runs the operation and expects a `TTSError` of kind `processingFailed` with exactly the
    // given text. If nothing is thrown, the test fails.
    const auto expectContextError = [](const std::function<void()>& operation, const std::string& sentence) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const Murmuro::TTSError& error) {
            EXPECT_EQ(error.kind(), Murmuro::TTSErrorKind::processingFailed);
            EXPECT_EQ(std::string(error.what()), sentence);
        }
    };
    using Murmuro::ModelNames;
    expectContextError([] { Murmuro::KokoroSynthesizer::loadModel(std::nullopt); }, kModelCacheContextSentence);
    expectContextError(
        [] { Murmuro::KokoroSynthesizer::model(ModelNames::TTS::Variant::fiveSecond); }, kModelCacheContextSentence);
    expectContextError([] { Murmuro::KokoroSynthesizer::tokenLength(ModelNames::TTS::Variant::fifteenSecond); },
        kModelCacheContextSentence);
    expectContextError(
        [] { Murmuro::KokoroSynthesizer::loadVoiceEmbedding("af_heart", 10); }, kModelCacheContextSentence);
    // `ensureRequiredFiles` depends on lexicon assets rather than the model cache, so its sentence
    // names that context instead.
    expectContextError([] { Murmuro::KokoroSynthesizer::ensureRequiredFiles(); },
        "Processing failed: KokoroSynthesizer requires lexicon assets context. Use KokoroTtsManager or "
        "withLexiconAssets(_:operation:).");
}

} // namespace

/*
 * Keeps one Context per thread; a Binding swaps its context in and puts the previous one back when
 * destroyed, so nested bindings unwind innermost first.
 */
#include "Murmuro/kokoro/SynthesisContext.h"

#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/LexiconAssetManager.h"
#include "Murmuro/tts-text/TtsCustomLexicon.h"

namespace Murmuro::KokoroSynthesizer {

namespace {

thread_local Context boundContext;

} // namespace

const Context& Context::current()
{
    return boundContext;
}

Context::Binding::Binding(Context context)
    : previous_(std::exchange(boundContext, std::move(context)))
{
}

Context::Binding::~Binding()
{
    boundContext = std::move(previous_);
}

} // namespace Murmuro::KokoroSynthesizer

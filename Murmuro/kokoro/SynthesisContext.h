#pragma once

#include <memory>

namespace Murmuro {
class KokoroModelCache;
class LexiconAssetManager;
class TtsCustomLexicon;
} // namespace Murmuro

namespace Murmuro::KokoroSynthesizer {

// What a synthesis reaches its model cache, lexicon assets and custom lexicon
// through. Bound per thread: a synthesis binds it on its own thread and on
// every thread it hands chunk work to, so work started for it sees the same
// values and any other caller sees none.
struct Context {
    std::shared_ptr<KokoroModelCache> modelCache {};
    std::shared_ptr<LexiconAssetManager> lexiconAssets {};
    std::shared_ptr<const TtsCustomLexicon> customLexicon {};

    // The calling thread's binding; every member null when nothing is bound.
    static const Context& current();

    class Binding;
};

// Binds a context on this thread for its lifetime and restores the one it
// replaced. Bindings nest; destroy them on the thread that made them.
class Context::Binding {
public:
    explicit Binding(Context context);
    ~Binding();

    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    Context previous_;
};

} // namespace Murmuro::KokoroSynthesizer

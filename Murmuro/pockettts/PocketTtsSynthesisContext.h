#pragma once

#include <memory>

namespace Murmuro {

class PocketTtsModelStore;

// The model store a PocketTTS synthesis reads. Bound per thread by the
// caller (the manager) for the length of one call; a streaming generation
// thread never needs it, since the entry point reads everything up front.
struct PocketTtsSynthesisContext {
    std::shared_ptr<PocketTtsModelStore> modelStore {};

    // The calling thread's binding; a null store when nothing is bound.
    static const PocketTtsSynthesisContext& current();
    // The store bound on this thread. Throws PocketTTSError::processingFailed
    // without one.
    static PocketTtsModelStore& boundStore();

    class Binding;
};

// Binds a context on this thread for its lifetime and restores the one it
// replaced. Bindings nest; destroy them on the thread that made them.
class PocketTtsSynthesisContext::Binding {
public:
    explicit Binding(PocketTtsSynthesisContext context);
    ~Binding();

    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    PocketTtsSynthesisContext previous_;
};

} // namespace Murmuro

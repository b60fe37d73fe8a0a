/*
 * Each thread keeps its own synthesis context in a thread-local, which current() and boundStore()
 * read. A Binding swaps a new context in and puts the displaced one back when it is destroyed, so
 * nested bindings unwind in reverse order.
 */
#include "Murmuro/pockettts/PocketTtsSynthesisContext.h"

#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"

#include <utility>

namespace Murmuro {

namespace {

thread_local PocketTtsSynthesisContext boundContext;

} // namespace

const PocketTtsSynthesisContext& PocketTtsSynthesisContext::current()
{
    return boundContext;
}

PocketTtsModelStore& PocketTtsSynthesisContext::boundStore()
{
    if (!boundContext.modelStore) {
        throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    }
    return *boundContext.modelStore;
}

// std::exchange installs the new context and hands back the one it replaced, which the destructor
// restores.
PocketTtsSynthesisContext::Binding::Binding(PocketTtsSynthesisContext context)
    : previous_(std::exchange(boundContext, std::move(context)))
{
}

PocketTtsSynthesisContext::Binding::~Binding()
{
    boundContext = std::move(previous_);
}

} // namespace Murmuro

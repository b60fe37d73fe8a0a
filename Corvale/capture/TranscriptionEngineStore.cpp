#include "Corvale/capture/TranscriptionEngineStore.h"

namespace Corvale {

TranscriptionEngine TranscriptionEngineStore::load(Platform::Defaults defaults)
{
    const auto stored = defaults.stringForKey(key);
    return stored && *stored == "murmuro" ? TranscriptionEngine::murmuro : TranscriptionEngine::apple;
}

void TranscriptionEngineStore::save(TranscriptionEngine engine, Platform::Defaults defaults)
{
    defaults.set(rawValue(engine).toStdString(), key);
}

} // namespace Corvale

#pragma once

#include "Corvale/capture/TranscriptionEngine.h"
#include "Corvale/base/AppDataScope.h"
#include "Platform/Defaults.h"

namespace Corvale {

// The user's engine choice in the user defaults. Only the exact string
// "murmuro" chooses the transducer; no value or any other string gives
// `apple`.
class TranscriptionEngineStore {
public:
    TranscriptionEngineStore() = delete;

    static constexpr const char* key = "transcriptionEngine.v1";

    static TranscriptionEngine load(Platform::Defaults defaults = AppDataScope::defaults());
    static void save(TranscriptionEngine engine, Platform::Defaults defaults = AppDataScope::defaults());
};

} // namespace Corvale

#pragma once

#include "Corvale/capture/TranscriptionEngine.h"
#include "Platform/Defaults.h"

#include <utility>

namespace Corvale {

// The user's engine choice in the user defaults. Only the exact string
// "murmuro" chooses the transducer; no value or any other string gives
// `apple`.
class TranscriptionEngineStore {
public:
    explicit TranscriptionEngineStore(Platform::Defaults defaults)
        : defaults_(std::move(defaults))
    {
    }

    static constexpr const char* key = "transcriptionEngine.v1";

    TranscriptionEngine load() const;
    void save(TranscriptionEngine engine);

private:
    Platform::Defaults defaults_;
};

} // namespace Corvale

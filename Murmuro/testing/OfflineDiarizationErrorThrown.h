#pragma once

#include "Murmuro/offline-diarization/OfflineDiarizationError.h"

#include <stdexcept>

namespace Murmuro::testing {

// The OfflineDiarizationError that `call` throws; std::logic_error when it
// throws none (so the test fails on it), other exceptions pass through.
template <typename Call> OfflineDiarizationError offlineDiarizationErrorThrownBy(Call call)
{
    try {
        call();
    } catch (const OfflineDiarizationError& error) {
        return error;
    }
    throw std::logic_error("no OfflineDiarizationError was thrown");
}

} // namespace Murmuro::testing

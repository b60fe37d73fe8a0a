/*
 * Collects the token text of each timing in order, reserving room for all of them first.
 */
#include "Murmuro/streaming/StreamingTranscriptionUpdate.h"

namespace Murmuro {

std::vector<std::string> StreamingTranscriptionUpdate::tokens() const
{
    std::vector<std::string> texts;
    texts.reserve(tokenTimings.size());
    for (const TokenTiming& timing : tokenTimings) {
        texts.push_back(timing.token);
    }
    return texts;
}

} // namespace Murmuro

#pragma once

#include "Murmuro/pockettts/PocketTtsAudioStream.h"
#include "Murmuro/pockettts/PocketTtsFrameGenerator.h"

#include <stop_token>
#include <string>
#include <vector>

namespace Murmuro {

// Everything one stream's generation thread needs, taken at set-up; it never
// reads the model store again, so a later change to the store does not touch
// a running stream. Lives on that thread alone.
class StreamingGenerator {
public:
    StreamingGenerator(PocketTtsFrameGenerator frames, std::vector<std::string> chunks);

    // Yields every chunk's frames in order, each chunk normalised, tokenised
    // and prefilled when its turn comes. Stops without error before the next
    // flow-LM step or chunk once `stop` is requested; model errors propagate.
    void generate(const PocketTtsAudioStream::Channel::Sender& sender, std::stop_token stop);

private:
    PocketTtsFrameGenerator frames_;
    std::vector<std::string> chunks_;
    int chunkCount_;
};

} // namespace Murmuro

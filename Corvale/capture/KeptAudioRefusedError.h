#pragma once

#include <stdexcept>
#include <string>

namespace Corvale {

// The transducer's recogniser refused a chunk of the audio kept for it: that
// chunk and every one kept after it stay kept, for the next try. The
// description is Chinese, for the workday page, and names the model and what
// it said in one line; the cause is the engine's own words in full, for the
// log.
class KeptAudioRefusedError : public std::runtime_error {
public:
    explicit KeptAudioRefusedError(std::string cause);

    const std::string& cause() const noexcept { return cause_; }

private:
    std::string cause_;
};

} // namespace Corvale

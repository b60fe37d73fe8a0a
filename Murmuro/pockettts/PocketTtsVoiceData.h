#pragma once

#include <memory>
#include <vector>

namespace Murmuro {

// A voice's conditioning frames, frame-major: frame f is the values
// f * 1024 ..< (f + 1) * 1024. Immutable; copies share the floats.
class PocketTtsVoiceData {
public:
    // `promptLength` frames, 1 to 250, of `audioPrompt`.
    PocketTtsVoiceData(std::vector<float> audioPrompt, int promptLength)
        : audioPrompt_(std::make_shared<const std::vector<float>>(std::move(audioPrompt)))
        , promptLength_(promptLength)
    {
    }

    const std::vector<float>& audioPrompt() const noexcept { return *audioPrompt_; }
    int promptLength() const noexcept { return promptLength_; }

private:
    std::shared_ptr<const std::vector<float>> audioPrompt_;
    int promptLength_;
};

} // namespace Murmuro

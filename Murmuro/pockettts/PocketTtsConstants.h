#pragma once

#include <string>

namespace Murmuro {

// The fixed numbers of the PocketTTS engine. Constants, not settings.
struct PocketTtsConstants {
    PocketTtsConstants() = delete;

    // Hz, for all PocketTTS audio.
    static constexpr int audioSampleRate = 24000;
    // Audio samples per Mimi frame (12.5 frames per second).
    static constexpr int samplesPerFrame = 1920;
    // Width of one latent frame and length of the begin-of-sequence latent.
    static constexpr int latentDim = 32;
    // Width of the flow language model's output vector.
    static constexpr int transformerDim = 1024;
    // Rows of the text embedding table; token ids run from 0 to 4000.
    static constexpr int vocabSize = 4001;
    // Width of one text embedding row and of one voice prompt frame.
    static constexpr int embeddingDim = 1024;
    // Flow-decoding steps per generated frame.
    static constexpr int numLsdSteps = 8;
    static constexpr float temperature = 0.7f;
    // End-of-speech logit threshold.
    static constexpr float eosThreshold = -4.0f;
    // Frames kept after end of speech for a short text, and for a longer one.
    static constexpr int shortTextPadFrames = 3;
    static constexpr int longTextExtraFrames = 1;
    // Further frames added to that end-of-speech tail.
    static constexpr int extraFramesAfterDetection = 2;
    // A text of fewer words than this counts as short.
    static constexpr int shortTextWordThreshold = 5;
    static constexpr int maxTokensPerChunk = 50;
    // Transformer layers with a key-value cache, and positions in each.
    static constexpr int kvCacheLayers = 6;
    static constexpr int kvCacheMaxLen = 512;
    static inline const std::string defaultVoice = "alba";
    // Frames of a stock voice prompt (10 s of audio).
    static constexpr int voicePromptLength = 125;
    // The folder under the cache root that holds the model repositories.
    static inline const std::string defaultModelsSubdirectory = "Models";
};

} // namespace Murmuro

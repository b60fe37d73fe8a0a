#pragma once

#include "Murmuro/shared/SortformerConfig.h"
#include "Murmuro/shared/Repo.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace Murmuro {

// The file-system names of every engine model family inside its repository
// folder. They are also the names in the model hub's repository trees, so they
// are part of the on-disk and on-wire format: exact and case-sensitive.
//
// Base names are model names without ".mlmodelc"; file names include it.
// A required set holds the names that must all be present before the family
// can load.
//
// The constants are initialised before main and readable from any thread; they
// must not be read from another translation unit's static initialiser.
struct ModelNames {
    ModelNames() = delete;

    // The required set of a repository. For `kokoro` and `sortformer` a given
    // variant is a model file name taken as is (not checked against the
    // variant tables); `diarizer` takes the offline models for the variant
    // "offline" exactly; every other repository ignores the variant.
    static std::set<std::string> getRequiredModelNames(Repo repo, std::optional<std::string> variant);

    struct ASR {
        ASR() = delete;
        static inline const std::string preprocessor = "Preprocessor";
        static inline const std::string encoder = "Encoder";
        static inline const std::string decoder = "Decoder";
        static inline const std::string joint = "JointDecision";
        static inline const std::string preprocessorFile = "Preprocessor.mlmodelc";
        static inline const std::string encoderFile = "Encoder.mlmodelc";
        static inline const std::string decoderFile = "Decoder.mlmodelc";
        static inline const std::string jointFile = "JointDecision.mlmodelc";
        static inline const std::string vocabularyFile = "parakeet_vocab.json";
        // The vocabulary is checked separately, so it is not required here.
        static inline const std::set<std::string> requiredModels { preprocessorFile, encoderFile, decoderFile,
            jointFile };

        // Every repository of the family uses the same vocabulary file name.
        static std::string vocabulary(Repo repo);
    };

    struct CTC {
        CTC() = delete;
        static inline const std::string melSpectrogram = "MelSpectrogram";
        static inline const std::string audioEncoder = "AudioEncoder";
        static inline const std::string melSpectrogramPath = "MelSpectrogram.mlmodelc";
        static inline const std::string audioEncoderPath = "AudioEncoder.mlmodelc";
        static inline const std::string vocabularyPath = "vocab.json";
        static inline const std::set<std::string> requiredModels { melSpectrogramPath, audioEncoderPath };
    };

    struct Qwen3ASR {
        Qwen3ASR() = delete;
        static inline const std::string audioEncoderFile = "qwen3_asr_audio_encoder.mlmodelc";
        static inline const std::string embeddingFile = "qwen3_asr_embedding.mlmodelc";
        static inline const std::string embeddingsFile = "qwen3_asr_embeddings.bin";
        static inline const std::string decoderStatefulFile = "qwen3_asr_decoder_stateful.mlmodelc";
        static inline const std::string decoderFullFile = "qwen3_asr_decoder_full.mlmodelc";
        static inline const std::string lmHeadFile = "qwen3_asr_lm_head.mlmodelc";
        static inline const std::string decoderStackFile = "qwen3_asr_decoder_stack.mlmodelc";
        static inline const std::string decoderPrefillFile = "qwen3_asr_decoder_prefill.mlmodelc";
        static inline const std::set<std::string> requiredModels { audioEncoderFile, embeddingFile,
            decoderStatefulFile };
        // What downloads and cache checks use: the embeddings data file takes
        // the place of the embedding model.
        static inline const std::set<std::string> requiredModelsFull { audioEncoderFile, decoderStatefulFile,
            embeddingsFile };
    };

    struct Diarizer {
        Diarizer() = delete;
        static inline const std::string segmentation = "pyannote_segmentation";
        static inline const std::string embedding = "wespeaker_v2";
        static inline const std::string segmentationFile = "pyannote_segmentation.mlmodelc";
        static inline const std::string embeddingFile = "wespeaker_v2.mlmodelc";
        static inline const std::set<std::string> requiredModels { segmentationFile, embeddingFile };
    };

    struct OfflineDiarizer {
        OfflineDiarizer() = delete;
        static inline const std::string segmentation = "Segmentation";
        static inline const std::string fbank = "FBank";
        static inline const std::string embedding = "Embedding";
        static inline const std::string pldaRho = "PldaRho";
        static inline const std::string segmentationFile = "Segmentation.mlmodelc";
        static inline const std::string fbankFile = "FBank.mlmodelc";
        static inline const std::string embeddingFile = "Embedding.mlmodelc";
        static inline const std::string pldaRhoFile = "PldaRho.mlmodelc";
        static inline const std::string segmentationPath = segmentationFile;
        static inline const std::string fbankPath = fbankFile;
        static inline const std::string embeddingPath = embeddingFile;
        static inline const std::string pldaRhoPath = pldaRhoFile;
        static inline const std::set<std::string> requiredModels { segmentationFile, fbankFile, embeddingFile,
            pldaRhoFile };
    };

    struct VAD {
        VAD() = delete;
        static inline const std::string sileroVad = "silero-vad-unified-256ms-v6.0.0";
        static inline const std::string sileroVadFile = "silero-vad-unified-256ms-v6.0.0.mlmodelc";
        static inline const std::set<std::string> requiredModels { sileroVadFile };
    };

    struct ParakeetEOU {
        ParakeetEOU() = delete;
        static inline const std::string encoder = "streaming_encoder";
        static inline const std::string decoder = "decoder";
        static inline const std::string joint = "joint_decision";
        static inline const std::string vocab = "vocab.json";
        static inline const std::string encoderFile = "streaming_encoder.mlmodelc";
        static inline const std::string decoderFile = "decoder.mlmodelc";
        static inline const std::string jointFile = "joint_decision.mlmodelc";
        static inline const std::set<std::string> requiredModels { encoderFile, decoderFile, jointFile, vocab };
    };

    struct PocketTTS {
        PocketTTS() = delete;
        static inline const std::string condStep = "cond_step";
        static inline const std::string flowlmStep = "flowlm_step";
        static inline const std::string flowDecoder = "flow_decoder";
        static inline const std::string mimiDecoder = "mimi_decoder_v2";
        static inline const std::string mimiEncoder = "mimi_encoder";
        static inline const std::string condStepFile = "cond_step.mlmodelc";
        static inline const std::string flowlmStepFile = "flowlm_step.mlmodelc";
        static inline const std::string flowDecoderFile = "flow_decoder.mlmodelc";
        static inline const std::string mimiDecoderFile = "mimi_decoder_v2.mlmodelc";
        static inline const std::string mimiEncoderFile = "mimi_encoder.mlmodelc";
        // A folder of constant tables, not a model.
        static inline const std::string constantsBinDir = "constants_bin";
        static inline const std::set<std::string> requiredModels { condStepFile, flowlmStepFile, flowDecoderFile,
            mimiDecoderFile, constantsBinDir };
        // Needed only to clone a voice, so not part of the required set.
        static inline const std::set<std::string> voiceCloningModels { mimiEncoderFile };
    };

    struct MultilingualG2P {
        MultilingualG2P() = delete;
        static inline const std::string encoder = "MultilingualG2PEncoder";
        static inline const std::string decoder = "MultilingualG2PDecoder";
        static inline const std::string encoderFile = "MultilingualG2PEncoder.mlmodelc";
        static inline const std::string decoderFile = "MultilingualG2PDecoder.mlmodelc";
        static inline const std::set<std::string> requiredModels { encoderFile, decoderFile };
    };

    struct G2P {
        G2P() = delete;
        static inline const std::string encoder = "G2PEncoder";
        static inline const std::string decoder = "G2PDecoder";
        static inline const std::string vocabulary = "g2p_vocab";
        static inline const std::string encoderFile = "G2PEncoder.mlmodelc";
        static inline const std::string decoderFile = "G2PDecoder.mlmodelc";
        static inline const std::string vocabularyFile = "g2p_vocab.json";
        static inline const std::set<std::string> requiredModels { encoderFile, decoderFile, vocabularyFile };
    };

    struct Sortformer {
        Sortformer() = delete;

        // A streaming Sortformer model build, tied to the configuration preset
        // it was exported for.
        class Variant {
        public:
            enum Case {
                default_, // `default` is a keyword in C++
                nvidiaLowLatency,
                nvidiaHighLatency,
            };

            constexpr Variant(Case value)
                : value_(value)
            {
            }
            constexpr operator Case() const { return value_; }

            static const std::array<Variant, 3>& allCases();

            std::string name() const;
            // name() followed by ".mlmodelc".
            std::string fileName() const;
            const SortformerConfig& defaultConfiguration() const;

            // SortformerConfig::isCompatible between this variant's preset and
            // the configuration.
            bool isCompatible(const SortformerConfig& configuration) const;

        private:
            Case value_;
        };

        static inline const Variant defaultVariant = Variant::default_;
        static inline const std::string defaultBundle = "SortformerV2.mlmodelc";

        // Every variant's file, so a check without a variant requires them all.
        static std::set<std::string> requiredModels();

        static std::string bundle(Variant variant);
        // The file of the first variant, in allCases() order, compatible with
        // the configuration; none when no variant is.
        static std::optional<std::string> bundle(const SortformerConfig& configuration);
    };

    struct TTS {
        TTS() = delete;

        // A Kokoro model build, by the longest utterance it can synthesise.
        class Variant {
        public:
            enum Case {
                fiveSecond,
                fifteenSecond,
            };

            constexpr Variant(Case value)
                : value_(value)
            {
            }
            constexpr operator Case() const { return value_; }

            static const std::array<Variant, 2>& allCases();

            std::string fileName() const;
            int maxDurationSeconds() const;

        private:
            Case value_;
        };

        static inline const Variant defaultVariant = Variant::fifteenSecond;
        static inline const std::string defaultBundle = "kokoro_21_15s.mlmodelc";

        // Every variant's file, so a check without a variant requires them all.
        static std::set<std::string> requiredModels();

        static std::string bundle(Variant variant);
    };
};

} // namespace Murmuro

template <> struct std::hash<Murmuro::ModelNames::Sortformer::Variant> {
    std::size_t operator()(Murmuro::ModelNames::Sortformer::Variant variant) const noexcept
    {
        return std::hash<int> {}(
            static_cast<int>(static_cast<Murmuro::ModelNames::Sortformer::Variant::Case>(variant)));
    }
};

template <> struct std::hash<Murmuro::ModelNames::TTS::Variant> {
    std::size_t operator()(Murmuro::ModelNames::TTS::Variant variant) const noexcept
    {
        return std::hash<int> {}(static_cast<int>(static_cast<Murmuro::ModelNames::TTS::Variant::Case>(variant)));
    }
};

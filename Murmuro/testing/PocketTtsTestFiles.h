#pragma once

#include "Murmuro/pockettts/SentencePieceProto.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Murmuro::testing {

// A SentencePiece model file holding `pieces` in order (text as field 1 and
// score as field 2 of each piece message, as the published layout has them).
std::string sentencePieceModel(const std::vector<SentencePieceProto::Piece>& pieces);

// A model with one piece per scalar of `characters` and one for "▁", all of
// score -1, so every character and every space is one token: "ab c"
// encodes to "▁", "a", "b", "▁", "c".
std::string characterModel(std::string_view characters);

// Writes `values` as packed little-endian floats.
void writeFloats(const std::filesystem::path& file, const std::vector<float>& values);

// A sound "constants_bin" below `repositoryFolder`: a begin-of-sequence
// latent of 32 values, a full-size embedding table (a sparse file of zeros,
// so nothing writes its 16 MB) and `tokenizerModel` as "tokenizer.model".
void writeConstantsFolder(const std::filesystem::path& repositoryFolder, const std::string& tokenizerModel);

// A voice prompt file of `byteCount` bytes for `name` ("alba" gives
// "constants_bin/alba_audio_prompt.bin"); value i is i as a float.
void writeVoicePrompt(const std::filesystem::path& repositoryFolder, const std::string& name, std::size_t byteCount);

} // namespace Murmuro::testing

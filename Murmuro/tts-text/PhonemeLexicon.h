#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Murmuro {

// A word (UTF-8) to its Kokoro phoneme tokens, in order. Each token is
// normally one character of the Kokoro symbol set; " " separates words.
using PhonemeLexicon = std::unordered_map<std::string, std::vector<std::string>>;

// The tokens the loaded Kokoro vocabulary accepts; nothing outside it is
// ever handed to the model.
using PhonemeSet = std::unordered_set<std::string>;

} // namespace Murmuro

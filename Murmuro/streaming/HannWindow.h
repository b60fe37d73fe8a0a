#pragma once

#include <cstddef>
#include <vector>

namespace Murmuro {

// The Hann window of the mel front ends, in single precision with 2π taken as
// 6.283185 so every front end shapes its frames identically:
// w[n] = (1 − cos(n·2π / d)) · 0.5, where d is `length` for a periodic window
// (Whisper) and `length` − 1 for a symmetric one (NeMo). Length 0 gives an
// empty window, and a symmetric window of length 1 is {0}.
std::vector<float> hannWindow(std::size_t length, bool periodic);

} // namespace Murmuro

#include "Murmuro/streaming/HannWindow.h"

#include <cmath>

namespace Murmuro {

std::vector<float> hannWindow(std::size_t length, bool periodic)
{
    constexpr float twoPi = 6.283185f;
    std::vector<float> window(length);
    const std::size_t divisor = periodic ? length : length - 1;
    for (std::size_t n = 0; n < length; ++n) {
        // A symmetric window of one sample would divide by zero; its one
        // value is the window's edge, 0.
        const float phase = divisor == 0 ? 0.0f : static_cast<float>(n) * twoPi / static_cast<float>(divisor);
        window[n] = (1.0f - std::cos(phase)) * 0.5f;
    }
    return window;
}

} // namespace Murmuro

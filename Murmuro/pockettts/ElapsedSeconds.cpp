/*
 * Formats steady-clock time elapsed since a start point as seconds with two decimals, using
 * Platform's fixed-decimal formatter.
 */
#include "Murmuro/pockettts/ElapsedSeconds.h"

#include "Platform/text/FixedDecimal.h"

namespace Murmuro {

std::string elapsedSeconds(std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return Platform::text::fixedDecimal(elapsed.count(), 2);
}

} // namespace Murmuro

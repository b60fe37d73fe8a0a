#pragma once

#include <chrono>
#include <string>

namespace Murmuro {

// The seconds since `start` with two decimals ("%.2f"), as the PocketTTS
// timing logs print them.
std::string elapsedSeconds(std::chrono::steady_clock::time_point start);

} // namespace Murmuro

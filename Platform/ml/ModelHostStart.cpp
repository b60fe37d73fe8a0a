#include "Platform/ml/ModelHostStart.h"

#include <algorithm>
#include <sstream>

namespace Platform::ml {

namespace {

// What a prediction may ask for whatever the process's cores: see
// mostPredictionThreads.
constexpr int kThreadsAnyProcessOffers = 8;
// Requests ask for at most this many (see ModelHostMessages).
constexpr int kMostRequestThreads = 4096;
// The main thread, the weights' mapping thread, the load's stack and
// libtorch's inter-op thread (see mostTasks).
constexpr int kOwnThreads = 4;
// Room for threads a library starts that the count above does not know of.
constexpr int kLibraryThreads = 8;

} // namespace

int ModelHostStart::mostPredictionThreads(int threads)
{
    return std::clamp(threads, kThreadsAnyProcessOffers, kMostRequestThreads);
}

int ModelHostStart::mostTasks(int threads)
{
    const int helpers = mostPredictionThreads(threads) - 1;
    // An OpenMP team for the load and each channel, the tile pool, OpenBLAS.
    const int teams = channelCount + 1 + 2;
    return kOwnThreads + channelCount + teams * helpers + kLibraryThreads;
}

std::string ModelHostStart::encode() const
{
    std::ostringstream text;
    text << "start " << limits.processorTime.count() << ' ' << limits.wallTime.count() << ' ' << limits.memoryBytes
         << ' ' << threads << '\n'
         << file.string();
    return text.str();
}

std::optional<ModelHostStart> ModelHostStart::decode(const std::string& text)
{
    const auto newline = text.find('\n');
    if (newline == std::string::npos || newline + 1 == text.size()) {
        return std::nullopt;
    }
    std::istringstream header(text.substr(0, newline));
    std::string word;
    std::int64_t processor = 0;
    std::int64_t wall = 0;
    ModelHostStart start;
    if (!(header >> word >> processor >> wall >> start.limits.memoryBytes >> start.threads) || word != "start"
        || processor <= 0 || wall <= 0 || start.threads <= 0) {
        return std::nullopt;
    }
    start.limits.processorTime = std::chrono::seconds(processor);
    start.limits.wallTime = std::chrono::seconds(wall);
    start.file = text.substr(newline + 1);
    return start;
}

} // namespace Platform::ml

#include "Platform/ml/ModelHostLimits.h"

namespace Platform::ml {

namespace {

constexpr std::chrono::seconds kBaseProcessorTime { 20 };
// Per GiB of the file, counted to the byte.
constexpr double kProcessorSecondsPerGiB = 60;
// The clock's limit, for a load that waits rather than computes: room for a
// machine busy with other programs.
constexpr int kWallTimesProcessorTime = 3;
// Room for libtorch to compile a model's code and build its objects, then
// for its predictions' tensors, beyond the file: the largest models' loads
// took a small part of it.
constexpr std::uint64_t kBaseMemory = std::uint64_t { 512 } << 20;

} // namespace

ModelHostLimits ModelHostLimits::forModel(std::uint64_t fileBytes)
{
    ModelHostLimits limits;
    const double gibibytes = static_cast<double>(fileBytes) / static_cast<double>(std::uint64_t { 1 } << 30);
    const auto perFile = std::chrono::seconds(static_cast<std::int64_t>(kProcessorSecondsPerGiB * gibibytes + 0.999));
    limits.processorTime = (kBaseProcessorTime + perFile) * slowdown;
    limits.wallTime = limits.processorTime * kWallTimesProcessorTime;
    // The archive's mapping counts (every mapping does), and its weights
    // twice more for what repacking them takes: the int8 Parakeet encoder's
    // load took its 0.6 GB file and 0.85 GB besides, the fp32 one its 2.4 GB
    // file and 0.1 GB. The file's bytes stand for its weights' here: the
    // program reads nothing of a model file but its size.
    limits.memoryBytes = kBaseMemory + 3 * fileBytes;
    return limits;
}

} // namespace Platform::ml

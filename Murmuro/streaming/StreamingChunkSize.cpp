/*
 * Maps each chunk size to its constants by indexing a fixed table with the Case's enumerator
 * value, so ms160, ms320 and ms1600 read rows 0, 1 and 2. Every accessor returns one field of that
 * row.
 */
#include "Murmuro/streaming/StreamingChunkSize.h"

namespace Murmuro {

namespace {

struct ChunkConstants {
    int chunkSamples;
    int shiftSamples;
    int melFrames;
    int validOutputLen;
    int preCacheSize;
    const char* modelSubdirectory;
};

// Rows must stay in Case order and each row's values in the struct's field order. For example,
// ms320 is 1 and reads 10080 chunk samples, 5120 shift samples and the "320ms" subdirectory.
constexpr ChunkConstants kChunkConstants[] = {
    { 2560, 1280, 17, 2, 16, "160ms" },
    { 10080, 5120, 64, 4, 9, "320ms" },
    { 50928, 25600, 320, 20, 9, "1600ms" },
};

constexpr const ChunkConstants& constantsOf(StreamingChunkSize::Case value)
{
    return kChunkConstants[static_cast<int>(value)];
}

} // namespace

int StreamingChunkSize::chunkSamples() const noexcept
{
    return constantsOf(value_).chunkSamples;
}
int StreamingChunkSize::shiftSamples() const noexcept
{
    return constantsOf(value_).shiftSamples;
}
int StreamingChunkSize::melFrames() const noexcept
{
    return constantsOf(value_).melFrames;
}
int StreamingChunkSize::validOutputLen() const noexcept
{
    return constantsOf(value_).validOutputLen;
}
int StreamingChunkSize::preCacheSize() const noexcept
{
    return constantsOf(value_).preCacheSize;
}
std::string StreamingChunkSize::modelSubdirectory() const
{
    return constantsOf(value_).modelSubdirectory;
}

} // namespace Murmuro

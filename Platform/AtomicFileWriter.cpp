/*
 * Writes one file atomically through a one-entry AtomicFileBatch; commit returns one status per
 * added file, so front() is this file's.
 */
#include "Platform/AtomicFileWriter.h"

#include "Platform/AtomicFileBatch.h"

namespace Platform {

struct stat AtomicFileWriter::write(
    const std::filesystem::path& destination, std::span<const std::uint8_t> data, mode_t permissions)
{
    AtomicFileBatch batch;
    batch.add(destination, Bytes(data.begin(), data.end()), permissions);
    return batch.commit().front();
}

} // namespace Platform

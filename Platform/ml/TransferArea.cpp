/*
 * Makes and maps the shared memory behind TransferArea. make() creates a close-on-exec memfd,
 * fixes its size, seals it and maps it. map() maps a descriptor received from the other side at
 * whatever size fstat reports. The move operations and the destructor leave each mapping with one
 * owner, which unmaps it once.
 */
#include "Platform/ml/TransferArea.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Platform::ml {

namespace {

std::byte* mapped(int descriptor, std::size_t bytes)
{
    // MAP_SHARED, so that what either process writes is seen by the other.
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    return data == MAP_FAILED ? nullptr : static_cast<std::byte*>(data);
}

} // namespace

std::optional<TransferArea::Made> TransferArea::make(std::size_t bytes, std::string& fault)
{
    const int descriptor = memfd_create("corvale-model-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0) {
        fault = strerror(errno);
        return std::nullopt;
    }
    std::byte* data = nullptr;
    // The size is set before it is sealed: after F_SEAL_SHRINK and F_SEAL_GROW no ftruncate can
    // change it, and F_SEAL_SEAL stops the seals from being changed. errno is read before close(),
    // so the fault names the call that failed.
    if (ftruncate(descriptor, static_cast<off_t>(bytes)) != 0
        || fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0
        || (data = mapped(descriptor, bytes)) == nullptr) {
        fault = strerror(errno);
        close(descriptor);
        return std::nullopt;
    }
    return Made { TransferArea(data, bytes), descriptor };
}

std::optional<TransferArea> TransferArea::map(int descriptor)
{
    struct stat status { };
    // A descriptor that cannot be examined, or is empty, gives no area.
    if (fstat(descriptor, &status) != 0 || status.st_size <= 0) {
        return std::nullopt;
    }
    const auto bytes = static_cast<std::size_t>(status.st_size);
    std::byte* data = mapped(descriptor, bytes);
    if (data == nullptr) {
        return std::nullopt;
    }
    return TransferArea(data, bytes);
}

// The moved-from area is left null, so its destructor unmaps nothing.
TransferArea::TransferArea(TransferArea&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
    , bytes_(std::exchange(other.bytes_, 0))
{
}

TransferArea& TransferArea::operator=(TransferArea&& other) noexcept
{
    if (this != &other) {
        // An area assigned to unmaps its own mapping before taking the other's.
        if (data_ != nullptr) {
            munmap(data_, bytes_);
        }
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

TransferArea::~TransferArea()
{
    if (data_ != nullptr) {
        munmap(data_, bytes_);
    }
}

} // namespace Platform::ml

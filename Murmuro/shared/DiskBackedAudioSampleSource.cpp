/*
 * Presents a file of raw floats as a sample source. The whole file is memory-mapped once, and
 * every copy of the source shares that mapping through a shared_ptr. Opening, measuring and
 * mapping all happen in the constructor, which closes the file descriptor before returning. Reads
 * go through copyClamped over the mapped floats, bounded by the sample count.
 */
#include "Murmuro/shared/DiskBackedAudioSampleSource.h"

#include "Platform/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Murmuro {

namespace {

Platform::PlatformError posixError(const std::string& what, const std::filesystem::path& path)
{
    // errno is read first, because building the message strings below could change it.
    const int code = errno;
    return Platform::PlatformError("POSIX", code, what + " " + path.string() + ": " + std::strerror(code));
}

// Owns a descriptor and closes it on scope exit, so every throw after a successful open still
// closes the file; a negative value from a failed open is never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor)
        : descriptor_(descriptor)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

} // namespace

// The read-only mapping of the whole file; an empty file has no mapping.
class DiskBackedAudioSampleSource::MappedData {
public:
    explicit MappedData(const std::filesystem::path& path)
    {
        // This descriptor is closed when the constructor returns; under POSIX an established
        // mapping stays valid after its descriptor is closed.
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) {
            throw posixError("Can't open", path);
        }
        struct stat status { };
        if (::fstat(file.get(), &status) != 0) {
            throw posixError("Can't read the size of", path);
        }
        size_ = static_cast<std::size_t>(status.st_size);
        // mmap rejects a zero length, so an empty file keeps a null address and yields a sample
        // count of 0.
        if (size_ == 0) {
            return;
        }
        void* address = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, file.get(), 0);
        if (address == MAP_FAILED) {
            throw posixError("Can't map", path);
        }
        address_ = address;
    }
    MappedData(const MappedData&) = delete;
    MappedData& operator=(const MappedData&) = delete;
    // Unmaps only a real mapping, so the empty-file case with its null address does nothing here.
    ~MappedData()
    {
        if (address_ != nullptr) {
            ::munmap(address_, size_);
        }
    }

    const float* floats() const noexcept { return static_cast<const float*>(address_); }
    std::size_t size() const noexcept { return size_; }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// mappedData_ is declared before fileURL_, so it is built from fileURL while that is still
// unmoved; sampleCount_ comes last and reads the finished mapping, e.g. a 10-byte file gives 10 /
// 4 = 2 samples.
DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(std::filesystem::path fileURL)
    : mappedData_(std::make_shared<const MappedData>(fileURL))
    , fileURL_(std::move(fileURL))
    , sampleCount_(static_cast<std::int64_t>(mappedData_->size()) / floatStride)
{
}

std::int64_t DiskBackedAudioSampleSource::sampleCount() const
{
    return sampleCount_;
}

void DiskBackedAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const
{
    copyClamped(mappedData_->floats(), sampleCount_, destination, offset, count);
}

void DiskBackedAudioSampleSource::cleanup() const
{
    std::error_code ignored;
    // The error_code overload keeps removal from throwing; samples stay readable through
    // mappedData_ after the file is unlinked.
    std::filesystem::remove(fileURL_, ignored);
}

} // namespace Murmuro

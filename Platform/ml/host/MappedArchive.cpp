/*
 * Maps a zip archive privately and indexes its entries as pointers and sizes inside the mapping,
 * each marked as stored or deflated. open maps the file, closes the descriptor and then runs
 * readDirectory. readDirectory scans backwards for the end record, follows the zip64 records when
 * a field is saturated, and walks each directory entry to its local header. Every directory read
 * goes through Bytes, which checks bounds against the mapped size and populates the pages it
 * touches. A file shorter than its records claim therefore fails as a load failure rather than a
 * fault. Entry pointers stay valid only while the archive object lives, because its destructor
 * unmaps the file.
 */
#include "Platform/ml/host/MappedArchive.h"

#include "Platform/ml/ModelLoadFailure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace Platform::ml {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndOfDirectorySize = 56;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLongestComment = 0xffff;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kStoredMethod = 0;
constexpr std::uint16_t kDeflatedMethod = 8;

#ifndef MADV_POPULATE_READ
// Defined only when the system headers lack it; a kernel that does not know this advice fails
// madvise with EINVAL, which mapPages counts as success.
#define MADV_POPULATE_READ 22
#endif

// Maps the pages holding [data, data + length) now; false when the file no
// longer holds them. Kernels before 5.14 cannot be asked to, and map each
// page as it is read.
bool mapPages(const std::byte* data, std::size_t length)
{
    // Page sizes are powers of two, so masking with pageSize - 1 rounds an address down to its
    // page start.
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (length == 0) {
        return true;
    }
    // madvise needs a page-aligned start: with 4096-byte pages, data at 0x1234 and length 8 give
    // first 0x1000 and a length of 0x23c, covering that one page.
    const auto first = reinterpret_cast<std::uintptr_t>(data) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + length;
    // Any other failure, such as pages lying past the file's current end, reports the range as not
    // held.
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_READ) == 0 || errno == EINVAL;
}

// Bounds-checked little-endian reads within [0, size).
class Bytes {
public:
    Bytes(const std::byte* data, std::size_t size, const std::filesystem::path& file)
        : data_(data)
        , size_(size)
        , file_(file)
    {
    }

    // Subtracting instead of adding keeps an offset or length taken from the file from wrapping
    // around; offset is tested first, so size_ - offset cannot underflow.
    bool holds(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    // The range lies within the file, and its pages are mapped: a file cut
    // short since it was measured fails here rather than faulting.
    void require(std::uint64_t offset, std::uint64_t length) const
    {
        if (!holds(offset, length) || !mapPages(data_ + offset, length)) {
            ModelLoadFailure::raise(file_, "the archive is truncated or corrupted");
        }
    }

    // Builds the value from the least significant byte upward, so it is little-endian on any host
    // and needs no alignment: bytes 01 02 read as uint16 give 0x0201.
    template <typename Number> Number read(std::uint64_t offset) const
    {
        require(offset, sizeof(Number));
        Number value = 0;
        for (std::size_t i = 0; i < sizeof(Number); ++i) {
            value |= static_cast<Number>(std::to_integer<unsigned>(data_[offset + i])) << (8 * i);
        }
        return value;
    }

    std::string text(std::uint64_t offset, std::uint64_t length) const
    {
        require(offset, length);
        return { reinterpret_cast<const char*>(data_ + offset), static_cast<std::size_t>(length) };
    }

private:
    const std::byte* data_;
    std::size_t size_;
    const std::filesystem::path& file_;
};

// Entry count, start offset and byte size of the central directory, from the end record or its
// zip64 counterpart.
struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

std::uint64_t endOfDirectoryOffset(const Bytes& bytes, std::size_t size, const std::filesystem::path& file)
{
    if (size < kEndOfDirectorySize) {
        ModelLoadFailure::raise(file, "not a zip archive");
    }
    // The end record can be followed by a comment of at most kLongestComment bytes, so its
    // signature can start no earlier than first and no later than last.
    const std::size_t last = size - kEndOfDirectorySize;
    const std::size_t first = last > kLongestComment ? last - kLongestComment : 0;
    // Counts down from last to first inclusive; the post-decrement test cannot wrap below zero
    // when first is 0. The match nearest the end wins.
    for (std::size_t offset = last + 1; offset-- > first;) {
        if (bytes.read<std::uint32_t>(offset) == kEndOfDirectory) {
            return offset;
        }
    }
    ModelLoadFailure::raise(file, "not a zip archive");
}

Directory readEndOfDirectory(const Bytes& bytes, std::size_t size, const std::filesystem::path& file)
{
    const std::uint64_t end = endOfDirectoryOffset(bytes, size, file);
    Directory directory { bytes.read<std::uint16_t>(end + 10), bytes.read<std::uint32_t>(end + 16),
        bytes.read<std::uint32_t>(end + 12) };
    // A saturated 16- or 32-bit field means the real values are in the zip64 end record.
    const bool zip64 = directory.entries == 0xffff || directory.offset == 0xffffffff || directory.size == 0xffffffff;
    if (!zip64) {
        return directory;
    }
    // The zip64 locator lies immediately before the end record; its 64-bit field at offset 8 gives
    // where the zip64 end record starts.
    if (end < kZip64LocatorSize || bytes.read<std::uint32_t>(end - kZip64LocatorSize) != kZip64Locator) {
        ModelLoadFailure::raise(file, "the archive is truncated or corrupted");
    }
    const auto record = bytes.read<std::uint64_t>(end - kZip64LocatorSize + 8);
    // That offset comes from the file, so the whole record is checked before its fields are read.
    bytes.require(record, kZip64EndOfDirectorySize);
    if (bytes.read<std::uint32_t>(record) != kZip64EndOfDirectory) {
        ModelLoadFailure::raise(file, "the archive is truncated or corrupted");
    }
    return { bytes.read<std::uint64_t>(record + 32), bytes.read<std::uint64_t>(record + 48),
        bytes.read<std::uint64_t>(record + 40) };
}

// The sizes and header offset of one directory entry, with the 64-bit
// values its zip64 extra field holds for those saturated in the entry.
struct EntrySizes {
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t header = 0;
};

// Walks the extra area's id/length blocks. A zip64 block holds 64-bit values only for the fields
// saturated in the entry, in the order uncompressed, compressed, header offset. Each value is
// taken only when its field is 0xffffffff and the block still has eight bytes left.
void widenFromExtra(const Bytes& bytes, std::uint64_t extra, std::uint64_t extraLength, EntrySizes& sizes)
{
    for (std::uint64_t at = extra; at + 4 <= extra + extraLength;) {
        const auto id = bytes.read<std::uint16_t>(at);
        const auto length = bytes.read<std::uint16_t>(at + 2);
        std::uint64_t field = at + 4;
        const std::uint64_t fieldEnd = field + length;
        if (id == kZip64Extra) {
            for (std::uint64_t* value : { &sizes.uncompressed, &sizes.compressed, &sizes.header }) {
                if (*value == 0xffffffff && field + 8 <= fieldEnd) {
                    *value = bytes.read<std::uint64_t>(field);
                    field += 8;
                }
            }
        }
        at = fieldEnd;
    }
}

} // namespace

MappedArchive::MappedArchive(const std::byte* bytes, std::size_t size)
    : bytes_(bytes)
    , size_(size)
{
}

MappedArchive::~MappedArchive()
{
    if (size_ > 0) {
        munmap(const_cast<std::byte*>(bytes_), size_);
    }
}

std::shared_ptr<const MappedArchive> MappedArchive::open(const std::filesystem::path& file)
{
    // O_CLOEXEC keeps the descriptor out of any child process started before it is closed.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        ModelLoadFailure::raise(file, std::strerror(errno));
    }
    struct stat status { };
    // Only regular, non-empty files are mapped, since a zero-length mmap fails.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(descriptor);
        ModelLoadFailure::raise(file, "not a zip archive");
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // Writable but private: see the class comment.
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    // The mapping stands without the descriptor, so it is already closed whichever way mmap went.
    if (address == MAP_FAILED) {
        ModelLoadFailure::raise(file, std::strerror(errno));
    }
    // Built with new because the constructor is private; readDirectory runs once the pointer owns
    // the mapping, so an exception from it unmaps the file through the destructor.
    std::shared_ptr<MappedArchive> archive(new MappedArchive(static_cast<const std::byte*>(address), size));
    archive->readDirectory(file);
    return archive;
}

void MappedArchive::mapPagesOf(const Entry& entry, const std::filesystem::path& file) const
{
    if (!mapPages(entry.data, entry.size)) {
        ModelLoadFailure::raise(file, "the archive is truncated or corrupted");
    }
}

void MappedArchive::readDirectory(const std::filesystem::path& file)
{
    const Bytes bytes(bytes_, size_, file);
    const Directory directory = readEndOfDirectory(bytes, size_, file);
    // The directory must fit in the file before it is walked; each entry's fields are still
    // bounds-checked as read, since names and extras may run past the declared size.
    bytes.require(directory.offset, directory.size);
    std::uint64_t at = directory.offset;
    for (std::uint64_t index = 0; index < directory.entries; ++index) {
        if (bytes.read<std::uint32_t>(at) != kDirectoryEntry) {
            ModelLoadFailure::raise(file, "the archive is truncated or corrupted");
        }
        const auto flags = bytes.read<std::uint16_t>(at + 8);
        const auto method = bytes.read<std::uint16_t>(at + 10);
        EntrySizes sizes { bytes.read<std::uint32_t>(at + 20), bytes.read<std::uint32_t>(at + 24),
            bytes.read<std::uint32_t>(at + 42) };
        const auto nameLength = bytes.read<std::uint16_t>(at + 28);
        const auto extraLength = bytes.read<std::uint16_t>(at + 30);
        const auto commentLength = bytes.read<std::uint16_t>(at + 32);
        const std::string name = bytes.text(at + kDirectoryEntrySize, nameLength);
        widenFromExtra(bytes, at + kDirectoryEntrySize + nameLength, extraLength, sizes);
        // Advanced before the local header is read: the next entry follows this one's name, extra
        // field and comment.
        at += kDirectoryEntrySize + nameLength + extraLength + commentLength;

        if (bytes.read<std::uint32_t>(sizes.header) != kLocalHeader) {
            ModelLoadFailure::raise(file, "the archive is truncated or corrupted");
        }
        // Data starts after the local header's own name and extra field, whose lengths may differ
        // from the directory entry's.
        const std::uint64_t data = sizes.header + kLocalHeaderSize + bytes.read<std::uint16_t>(sizes.header + 26)
            + bytes.read<std::uint16_t>(sizes.header + 28);
        // Only its bounds: its pages are mapped when it is read, and an
        // entry nothing reads is never brought into memory.
        if (!bytes.holds(data, sizes.compressed)) {
            ModelLoadFailure::raise(file, "the archive is truncated or corrupted");
        }
        // An encrypted entry is neither stored nor deflated. A stored entry whose two sizes differ
        // is not marked stored either, so a stored entry's data and size are always the entry
        // itself.
        const bool plain = (flags & kEncryptedFlag) == 0;
        const bool stored = plain && method == kStoredMethod && sizes.compressed == sizes.uncompressed;
        const bool deflated = plain && method == kDeflatedMethod;
        // A later entry with the same name replaces an earlier one.
        entries_[name]
            = Entry { bytes_ + data, static_cast<std::size_t>(sizes.compressed), stored, deflated, sizes.uncompressed };
    }
}

// Returns a copy of the Entry, whose data pointer remains valid only while this archive lives.
std::optional<MappedArchive::Entry> MappedArchive::entry(const std::string& name) const
{
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace Platform::ml

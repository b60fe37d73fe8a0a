#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Platform::ml {

// A zip archive (a TorchScript "model.pt") mapped into memory, so that its
// uncompressed entries can be used where they lie instead of being copied
// into freshly allocated memory.
//
// The mapping is private and copy-on-write: its pages are the file's pages
// in the system's cache, shared with every other process that maps or reads
// the file, and a write into one (an in-place operation on a weight) gives
// this process its own copy of that page and never reaches the file. The
// mapping lives as long as the archive object; hold the shared pointer as long
// as anything points into it. A file replaced by a rename while mapped keeps
// its old contents here. One written over in place shows its new bytes here,
// in every page this process has not written itself, without any error; one
// truncated in place while mapped is outside the contract (its lost pages
// would fault).
class MappedArchive {
public:
    // One entry's bytes within the mapping.
    struct Entry {
        const std::byte* data = nullptr;
        std::size_t size = 0;
        // Stored without compression, so `data` is the entry itself.
        bool stored = false;
        // Deflated, unencrypted: `data` inflates to `inflatedSize` bytes (as
        // its directory entry says).
        bool deflated = false;
        std::uint64_t inflatedSize = 0;
    };

    // Maps `file` and reads its central directory; every entry's header and
    // bytes are checked to lie within the file. Throws PlatformError (domain
    // "MLModel") when the file cannot be read or is not a well-formed zip
    // archive (a truncated or corrupted file among them).
    static std::shared_ptr<const MappedArchive> open(const std::filesystem::path& file);

    // Maps the pages of one entry now, read-only until written, so that
    // reading it later takes no page faults; done before its bytes are read.
    // Throws PlatformError (domain "MLModel") naming `file` when the file was
    // cut short since it was opened, which would otherwise fault at a later
    // read.
    void mapPagesOf(const Entry& entry, const std::filesystem::path& file) const;

    ~MappedArchive();
    MappedArchive(const MappedArchive&) = delete;
    MappedArchive& operator=(const MappedArchive&) = delete;

    // The entry named `name` (its full path within the archive), if any.
    std::optional<Entry> entry(const std::string& name) const;

    // Every entry, by full path.
    const std::map<std::string, Entry>& entries() const { return entries_; }

    // The whole file's bytes; valid while the archive lives.
    const std::byte* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    MappedArchive(const std::byte* bytes, std::size_t size);

    void readDirectory(const std::filesystem::path& file);

    const std::byte* bytes_;
    std::size_t size_;
    std::map<std::string, Entry> entries_;
};

} // namespace Platform::ml

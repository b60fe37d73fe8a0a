/*
 * Builds an index of a TorchScript zip archive. The constructor takes the top folder from the
 * first entry's name, then, for entries below it, copies the bytes of code files and top-level
 * pickles into parsed_ and keeps only the names and sizes of tensor records. Other entries are
 * ignored, and a pickle or tensor record that is not stored, or a code file neither stored nor
 * deflated, aborts the load. text returns a record's bytes, inflating deflated code on demand with
 * raw zlib under size checks. digest hashes the copied bytes, how each is stored, and the tensor
 * sizes, all length-prefixed.
 */
#include "Platform/ml/ArchiveRecords.h"

#include "Platform/crypto/Sha256.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <zlib.h>

#include <limits>
#include <string_view>

namespace Platform::ml {

namespace {

const char* const kCodeFiles = "code/";
const char* const kCodeSuffix = ".py";
const char* const kPickleSuffix = ".pkl";
// The folders of the two pickles' tensors.
const char* const kTensorFolders[] = { "data/", "constants/" };
// No deflated stream inflates to more than about 1,032 times its size.
constexpr std::uint64_t kMostInflation = 1032;

bool startsWith(const std::string& text, const std::string& prefix)
{
    // The text must be strictly longer than the prefix, so the folder name "data/" alone does not
    // match; endsWith likewise rejects ".pkl" alone.
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isCode(const std::string& name)
{
    return startsWith(name, kCodeFiles) && endsWith(name, kCodeSuffix);
}

// Only the top folder's own pickles: "code/" holds others (debug ranges)
// that nothing here reads.
bool isPickle(const std::string& name)
{
    // Names have the top folder stripped, so "data.pkl" counts but "code/x.pkl" does not.
    return endsWith(name, kPickleSuffix) && name.find('/') == std::string::npos;
}

bool isTensorRecord(const std::string& name)
{
    for (const char* folder : kTensorFolders) {
        if (startsWith(name, folder)) {
            return true;
        }
    }
    return false;
}

// Each piece with its length first, so that no two different sequences of
// pieces read alike.
void appendPiece(std::string& text, std::string_view piece)
{
    // For example, the pieces "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
    text += std::to_string(piece.size());
    text += ':';
    text += piece;
}

// The raw deflated bytes inflated; none when they are damaged or inflate to
// another size.
std::optional<std::string> inflated(const std::string& bytes, std::uint64_t size)
{
    // Refuses before allocating: a claimed size beyond the ceiling plus 1024 bytes of slack, or
    // either size beyond zlib's uInt counters, which the single inflate call below relies on. For
    // example, 10 deflated bytes may claim at most 10 × 1032 + 1024 = 11,344.
    if (size > bytes.size() * kMostInflation + 1024 || bytes.size() > std::numeric_limits<uInt>::max()
        || size > std::numeric_limits<uInt>::max()) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    z_stream stream {};
    // Negative window bits select raw deflate with no zlib header or checksum, as zip entries hold
    // it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(text.size());
    const int result = inflate(&stream, Z_FINISH);
    // inflate runs once with Z_FINISH into a buffer of exactly the claimed size. Z_STREAM_END
    // together with total_out equal to size means the stream ended and filled the buffer exactly,
    // so shorter output, or output needing more room, is rejected.
    const bool whole = result == Z_STREAM_END && stream.total_out == size;
    // Frees zlib's state on success and failure alike.
    inflateEnd(&stream);
    return whole ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

} // namespace

ArchiveRecords::ArchiveRecords(const MappedArchive& archive, const std::filesystem::path& file)
    : file_(file)
{
    if (archive.entries().empty()) {
        ModelLoadFailure::raise(file, "the archive is empty");
    }
    // The first entry's part up to its first slash is taken as the top folder for the whole
    // archive.
    const std::string& first = archive.entries().begin()->first;
    const auto slash = first.find('/');
    if (slash == std::string::npos) {
        ModelLoadFailure::raise(file, "not a TorchScript archive");
    }
    top_ = first.substr(0, slash + 1);
    for (const auto& [path, entry] : archive.entries()) {
        // Entries outside the top folder are skipped, not rejected.
        if (!startsWith(path, top_)) {
            continue;
        }
        const std::string name = path.substr(top_.size());
        const bool code = isCode(name);
        if (!code && !isPickle(name) && !isTensorRecord(name)) {
            continue;
        }
        // Only code files may be deflated; every other entry kept here must be stored.
        if (!entry.stored && !(code && entry.deflated)) {
            ModelLoadFailure::raise(file, "its entry " + path + " is compressed, which TorchScript never does to it");
        }
        if (isTensorRecord(name)) {
            // Only the size of a tensor record is kept; its bytes are not copied.
            tensorSizes_.emplace(name, entry.size);
        } else {
            archive.mapPagesOf(entry, file);
            // The raw bytes are copied, still deflated when they were, and inflatedSize is kept
            // for text's size check.
            parsed_.emplace(name,
                Record { std::string(reinterpret_cast<const char*>(entry.data), entry.size), !entry.stored,
                    entry.inflatedSize });
        }
    }
}

std::string ArchiveRecords::text(const std::string& name) const
{
    const auto found = parsed_.find(name);
    if (found == parsed_.end()) {
        ModelLoadFailure::raise(file_, "the archive has no " + name);
    }
    const Record& record = found->second;
    // A stored record is returned as a copy; a deflated one is inflated again on each call, not
    // cached.
    if (!record.deflated) {
        return record.bytes;
    }
    auto text = inflated(record.bytes, record.inflatedSize);
    if (!text) {
        ModelLoadFailure::raise(file_, "its entry " + top_ + name + " is damaged");
    }
    return std::move(*text);
}

std::map<std::string, std::uint64_t> ArchiveRecords::tensorRecordSizes(const std::string& pickleName) const
{
    // Names are matched below "data/" and returned with that prefix stripped, so "data/0" is keyed
    // "0".
    const std::string folder = pickleName + "/";
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& [name, size] : tensorSizes_) {
        if (startsWith(name, folder)) {
            sizes.emplace(name.substr(folder.size()), size);
        }
    }
    return sizes;
}

std::string ArchiveRecords::digest(std::uint64_t formatVersion) const
{
    std::string text;
    appendPiece(text, std::to_string(formatVersion));
    // Both maps are ordered by name, so the same archive always yields the same text. Each record
    // contributes its name, how it is stored (with the inflated size when deflated), and its raw
    // bytes.
    for (const auto& [name, record] : parsed_) {
        appendPiece(text, name);
        appendPiece(text, record.deflated ? "deflated " + std::to_string(record.inflatedSize) : "stored");
        appendPiece(text, record.bytes);
    }
    for (const auto& [name, size] : tensorSizes_) {
        appendPiece(text, name);
        appendPiece(text, std::to_string(size));
    }
    return crypto::Sha256::hexDigest(text);
}

} // namespace Platform::ml

/*
 * Indexes the records libtorch parses in a mapped TorchScript zip. The constructor takes the top
 * folder from the name of the first entry. It keeps code files, pickles and tensor records beneath
 * that folder, refuses any compression but a deflated code file, and then reads the format
 * version. text() copies a code file or pickle out on each call, inflating it if needed.
 * tensorRecordSizes() filters the tensor records by their pickle's folder.
 */
#include "Platform/ml/host/ArchiveRecords.h"

#include "Platform/ml/ModelLoadFailure.h"

#include <caffe2/serialize/versions.h>
#include <zlib.h>

#include <cctype>
#include <limits>
#include <string_view>

namespace Platform::ml {

namespace {

const char* const kCodeFiles = "code/";
const char* const kCodeSuffix = ".py";
// The two pickles the importer reads; any other is never read.
const char* const kPickles[] = { "data.pkl", "constants.pkl" };
// The folders of the two pickles' tensors.
const char* const kTensorFolders[] = { "data/", "constants/" };
// Where the format version lies, the first found.
const char* const kVersionRecords[] = { ".data/version", "version" };
// A version is a number and a line break.
constexpr std::size_t kLongestVersion = 32;
// No deflated stream inflates to more than about 1,032 times its size.
constexpr std::uint64_t kMostInflation = 1032;

// The text must be strictly longer than the prefix, so a bare "code/" or "data/" is not a record.
bool startsWith(const std::string& text, const std::string& prefix)
{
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

bool isPickle(const std::string& name)
{
    for (const char* pickle : kPickles) {
        if (name == pickle) {
            return true;
        }
    }
    return false;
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

std::string_view bytesOf(const MappedArchive::Entry& entry)
{
    return { reinterpret_cast<const char*>(entry.data), entry.size };
}

// The raw deflated bytes inflated; none when they are damaged or inflate to
// another size.
std::optional<std::string> inflated(const std::string& bytes, std::uint64_t size)
{
    // Refuses a claimed size beyond what the bytes could inflate to before allocating it: 1,000
    // deflated bytes may claim at most 1,033,024. Both counts must fit zlib's uInt because one
    // inflate call takes them whole.
    if (size > bytes.size() * kMostInflation + 1024 || bytes.size() > std::numeric_limits<uInt>::max()
        || size > std::numeric_limits<uInt>::max()) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    z_stream stream {};
    // Negative window bits read raw deflate with no zlib header, as zip entries hold it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(text.size());
    // The buffer holds exactly `size`, so a stream that would inflate to more runs out of room and
    // never reaches Z_STREAM_END, and one that inflates to less fails the total_out check.
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

// The number a version record holds, as libtorch reads it: digits after
// any white space, whatever follows them.
std::optional<std::uint64_t> versionNumber(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    // " 7\n" gives 7. Empty text, or text with no digit after its white space, gives none.
    if (at == text.size() || std::isdigit(static_cast<unsigned char>(text[at])) == 0) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
        // Stops before number * 10 + 9 could pass the largest uint64.
        if (number > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    return number;
}

} // namespace

ArchiveRecords::ArchiveRecords(const MappedArchive& archive, const std::filesystem::path& file)
    : file_(file)
{
    if (archive.entries().empty()) {
        ModelLoadFailure::raise(file, "the archive is empty");
    }
    // "model/code/__torch__/a.py" gives the top folder "model/". Entries outside it are skipped
    // below.
    const std::string& first = archive.entries().begin()->first;
    const auto slash = first.find('/');
    if (slash == std::string::npos) {
        ModelLoadFailure::raise(file, "not a TorchScript archive");
    }
    top_ = first.substr(0, slash + 1);
    for (const auto& [path, entry] : archive.entries()) {
        if (!startsWith(path, top_)) {
            continue;
        }
        const std::string name = path.substr(top_.size());
        const bool code = isCode(name);
        if (!code && !isPickle(name) && !isTensorRecord(name)) {
            continue;
        }
        // Every kept record must be stored as it is. Only a code file may be deflated instead.
        if (!entry.stored && !(code && entry.deflated)) {
            ModelLoadFailure::raise(file, "its entry " + path + " is compressed, which TorchScript never does to it");
        }
        // Tensor records are only indexed here. Code files and pickles also go through mapPagesOf.
        if (isTensorRecord(name)) {
            tensorRecords_.emplace(name, entry);
        } else {
            archive.mapPagesOf(entry, file);
            parsed_.emplace(name, entry);
        }
    }
    readVersion(archive);
}

void ArchiveRecords::readVersion(const MappedArchive& archive)
{
    for (const char* name : kVersionRecords) {
        // ".data/version" is tried before "version", and the first one found is the only one read.
        const auto entry = archive.entry(top_ + name);
        if (!entry) {
            continue;
        }
        if (!entry->stored || entry->size > kLongestVersion) {
            ModelLoadFailure::raise(file_, "its entry " + top_ + name + " is not a format version TorchScript writes");
        }
        archive.mapPagesOf(*entry, file_);
        const auto version = versionNumber(bytesOf(*entry));
        // Refuses a version outside the range this libtorch's serializer supports.
        if (!version || *version < caffe2::serialize::kMinSupportedFileFormatVersion
            || *version > caffe2::serialize::kMaxSupportedFileFormatVersion) {
            ModelLoadFailure::raise(file_, "its format version is not one this libtorch reads");
        }
        formatVersion_ = *version;
        return;
    }
    ModelLoadFailure::raise(file_, "the archive has no format version");
}

std::string ArchiveRecords::text(const std::string& name) const
{
    const auto found = parsed_.find(name);
    if (found == parsed_.end()) {
        ModelLoadFailure::raise(file_, "the archive has no " + name);
    }
    const MappedArchive::Entry& entry = found->second;
    // A fresh copy is made on each call, so the checks and libtorch's parse can share one copy
    // even if the file changes.
    std::string bytes(bytesOf(entry));
    if (entry.stored) {
        return bytes;
    }
    auto text = inflated(bytes, entry.inflatedSize);
    if (!text) {
        ModelLoadFailure::raise(file_, "its entry " + top_ + name + " is damaged");
    }
    return std::move(*text);
}

std::map<std::string, std::uint64_t> ArchiveRecords::tensorRecordSizes(const std::string& pickleName) const
{
    // For "data", the record "data/0" is returned under "0". "data/" alone and records of
    // "constants/" are left out.
    const std::string folder = pickleName + "/";
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& [name, entry] : tensorRecords_) {
        if (startsWith(name, folder)) {
            sizes.emplace(name.substr(folder.size()), entry.size);
        }
    }
    return sizes;
}

} // namespace Platform::ml

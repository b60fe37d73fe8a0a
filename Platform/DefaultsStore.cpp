#include "Platform/DefaultsStore.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/DefaultsFileCoding.h"
#include "Platform/FileLock.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/json/Json.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <span>
#include <sstream>
#include <system_error>

namespace Platform {

Defaults::Store::FileSignature Defaults::Store::FileSignature::of(const struct stat& info)
{
    return { true, info.st_dev, info.st_ino, info.st_size,
        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
}

Defaults::Store::Store(std::filesystem::path file) : file_(std::move(file)) {}

Defaults::Store::~Store() = default;

void Defaults::Store::change(const std::function<bool(Values&)>& edit)
{
    std::lock_guard lock(mutex_);
    const auto folderLock = lockFolder();
    refreshIfChanged();
    if (edit(values_) || dirty_) {
        persist();
    }
}

bool Defaults::Store::synchronize()
{
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    if (dirty_) {
        const auto folderLock = lockFolder();
        persist();
    }
    return !dirty_;
}

std::unique_ptr<FileLock> Defaults::Store::lockFolder() const
{
    try {
        createPrivateDirectories(file_.parent_path());
    } catch (const std::filesystem::filesystem_error&) {
        // The write then fails and the values stay unsaved, as for any
        // other write failure.
    }
    try {
        return std::make_unique<FileLock>(file_.parent_path(), FileLock::Target::folder);
    } catch (const std::filesystem::filesystem_error&) {
        return nullptr;
    }
}

void Defaults::Store::refreshIfChanged()
{
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            // Someone removed the file: the suite is empty now. A change that
            // never reached a file stays, to be written next time.
            if (known_ && known_->exists) {
                values_.clear();
                dirty_ = false;
            }
            known_ = FileSignature {};
        }
        return;
    }
    const auto signature = FileSignature::of(info);
    if (known_ == signature) {
        return;
    }
    load(signature);
}

void Defaults::Store::load(const FileSignature& signature)
{
    std::ifstream input(file_, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    if (!input) {
        // Unreadable right now (permissions): try again next time.
        values_.clear();
        known_.reset();
        return;
    }
    values_.clear();
    dirty_ = false;
    known_ = signature;
    const std::string content = text.str();
    // The coders recurse: a file nested deeper than any value could be is
    // damaged, and is set aside before anything walks it.
    if (json::nestingDepth(content) > DefaultsFileCoding::maximumFileDepth) {
        setAsideDamagedFile();
        return;
    }
    Json parsed = Json::parse(content, nullptr, false);
    if (!parsed.is_object()) {
        setAsideDamagedFile();
        return;
    }
    for (const auto& [key, encoded] : parsed.items()) {
        // A value this build cannot read reads as absent rather than costing
        // the rest of the suite; so does one that set() would refuse (nested
        // too deeply), which could otherwise never be written back.
        auto value = DefaultsFileCoding::decode(encoded);
        if (value && DefaultsFileCoding::whyNotStorable(*value).empty()) {
            values_.emplace(key, std::move(*value));
        }
    }
}

// Keeps a damaged file for inspection instead of overwriting it with the next
// change.
void Defaults::Store::setAsideDamagedFile()
{
    std::error_code ignored;
    std::filesystem::rename(file_, std::filesystem::path(file_) += ".damaged", ignored);
    known_ = FileSignature {};
}

void Defaults::Store::persist()
{
    Json document = Json::object();
    for (const auto& [key, value] : values_) {
        document[key] = DefaultsFileCoding::encode(value);
    }
    // Everything stored was checked to be valid UTF-8; replacing is only a
    // guard against throwing from a write.
    const std::string bytes = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    struct stat info {};
    try {
        info = AtomicFileWriter::write(
            file_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0600);
    } catch (const std::exception&) {
        dirty_ = true;
        return;
    }
    // Renaming keeps the inode, size and modification time, so this is the
    // signature the file now has; a later replacement by another process
    // differs from it.
    known_ = FileSignature::of(info);
    dirty_ = false;
}

// One store per suite file for the life of the process: handles come and go
// (the application makes a new one for every access), the store keeps the
// values read so far.
std::shared_ptr<Defaults::Store> Defaults::sharedStore(const std::filesystem::path& file)
{
    static std::mutex registryMutex;
    static std::map<std::filesystem::path, std::shared_ptr<Store>> stores;
    std::lock_guard lock(registryMutex);
    auto& store = stores[file];
    if (!store) {
        store = std::make_shared<Store>(file);
    }
    return store;
}

} // namespace Platform

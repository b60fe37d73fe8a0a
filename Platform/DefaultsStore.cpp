#include "Platform/DefaultsStore.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/DefaultsFileCoding.h"
#include "Platform/FileLock.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/crypto/SecureRandom.h"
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

Defaults::Store::Store(std::filesystem::path file)
    : file_(std::move(file))
{
}

Defaults::Store::~Store()
{
    writer_.request_stop();
    if (writer_.joinable()) {
        writer_.join();
    }
    writeQueued();
}

void Defaults::Store::change(Edit edit)
{
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    if (edit(values_)) {
        queue_.push_back(std::move(edit));
    }
    if (!queue_.empty()) {
        wakeWriter();
    }
}

bool Defaults::Store::synchronize()
{
    writeQueued();
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    return queue_.empty();
}

void Defaults::Store::wakeWriter()
{
    writeRequested_ = true;
    if (writerRunning_) {
        wake_.notify_one();
        return;
    }
    // A writer that went idle has left the loop for good and no longer
    // needs the mutex, so joining it here is quick.
    if (writer_.joinable()) {
        writer_.join();
    }
    writerRunning_ = true;
    writer_ = std::jthread([this](std::stop_token stop) { runWriter(stop); });
}

void Defaults::Store::runWriter(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (wake_.wait_for(lock, stop, writerIdleTime, [this] { return writeRequested_; })) {
        writeRequested_ = false;
        lock.unlock();
        writeQueued();
        lock.lock();
    }
    writerRunning_ = false;
}

void Defaults::Store::writeQueued()
{
    std::lock_guard writing(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return;
        }
    }
    const auto folderLock = lockFolder();
    std::string bytes;
    std::size_t written = 0;
    {
        // Under the folder lock, so another process's change read here is
        // not lost by the write below.
        std::lock_guard lock(mutex_);
        refreshIfChanged();
        bytes = encodedValues();
        written = queue_.size();
    }
    std::optional<FileSignature> signature;
    try {
        signature = FileSignature::of(AtomicFileWriter::write(
            file_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0600));
    } catch (const std::exception&) {
        // Kept queued: the next change or synchronize() tries again.
    }
    if (!signature) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Renaming keeps the inode, size and modification time, so this is the
    // signature the file now has; a later replacement by another process
    // differs from it.
    known_ = signature;
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(written));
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
    struct stat info { };
    if (::stat(file_.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            // Someone removed the file: the suite holds only what this
            // process has not written yet.
            if (known_ && known_->exists) {
                values_.clear();
                replayQueue();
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
    values_.clear();
    if (!input) {
        // Unreadable right now (permissions): try again next time.
        known_.reset();
        replayQueue();
        return;
    }
    known_ = signature;
    const std::string content = text.str();
    // The coders recurse: a file nested deeper than any value could be is
    // damaged, and is set aside before anything walks it.
    if (json::nestingDepth(content) > DefaultsFileCoding::maximumFileDepth) {
        setAsideDamagedFile();
        replayQueue();
        return;
    }
    Json parsed = Json::parse(content, nullptr, false);
    if (!parsed.is_object()) {
        setAsideDamagedFile();
        replayQueue();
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
    replayQueue();
}

// What this process changed but has not written yet still holds on top of
// what another process wrote.
void Defaults::Store::replayQueue()
{
    for (const Edit& edit : queue_) {
        edit(values_);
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

std::string Defaults::Store::encodedValues() const
{
    Json document = Json::object();
    for (const auto& [key, value] : values_) {
        document[key] = DefaultsFileCoding::encode(value);
    }
    // Everything stored was checked to be valid UTF-8; replacing is only a
    // guard against throwing from a write.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// One store per suite file while a handle of it lives, so every handle sees
// the values of the others at once. A store ends with its last handle, which
// writes what it has queued and ends its writer: a process that opens the
// suites of many folders (a test program, one per test) keeps no store or
// thread of a folder it is done with. A handle made while another store of
// the same file is still ending meets it as it would another process's.
std::shared_ptr<Defaults::Store> Defaults::sharedStore(const std::filesystem::path& file)
{
    // A store's last write names its temporary file with OpenSSL's random
    // bytes, and a handle kept in a static object ends at exit: OpenSSL must
    // be set up before the first store, so that its exit clean-up,
    // registered first, runs after the stores are done.
    static const bool randomReady = !crypto::SecureRandom::bytes(1).empty();
    (void)randomReady;
    static std::mutex registryMutex;
    static std::map<std::filesystem::path, std::weak_ptr<Store>> stores;
    std::lock_guard lock(registryMutex);
    std::erase_if(stores, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<Store>& entry = stores[file];
    std::shared_ptr<Store> store = entry.lock();
    if (!store) {
        store = std::make_shared<Store>(file);
        entry = store;
    }
    return store;
}

} // namespace Platform

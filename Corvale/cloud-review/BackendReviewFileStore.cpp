/*
 * Implements the per-account journal file store. Each public call hands one Actor method to the
 * storage executor through runOffThread, capturing the shared Actor so the work keeps it alive.
 * Every Actor operation takes one mutex and, on its first run, sweeps leftover staged copies. It
 * then works on files named after the account hash. Load checks the closed marker, prunes old
 * quarantined copies, reads and opens the journal, and may then quarantine or expire it. Save
 * seals the JSON with AES-GCM bound to the user id and writes it atomically, with the key coming
 * from the test key or the keychain.
 */
#include "Corvale/cloud-review/BackendReviewFileStore.h"

#include "Corvale/base/AppDataScope.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Corvale/cloud-review/CloudReviewLog.h"
#include "Platform/AtomicFileStaging.h"
#include "Platform/AtomicFileWriter.h"
#include "Platform/DescribeException.h"
#include "Platform/Paths.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/crypto/AesGcm.h"
#include "Platform/crypto/Sha256.h"
#include "Platform/keychain/KeychainKey.h"
#include "Platform/keychain/SecretStore.h"
#include "Platform/qt/RunOffThread.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

namespace Corvale {

namespace fs = std::filesystem;
namespace json = Platform::json;
using Platform::Bytes;
using Platform::crypto::AesGcm;
using Platform::crypto::SymmetricKey;
using Platform::keychain::SecretStore;
using TimePoint = Platform::Clock::TimePoint;

namespace {

// This is the key length in bytes. key() refuses a keychain value of any other length.
constexpr std::size_t journalKeyBytes = 32;
// This event is recorded in diagnostics each time an unreadable journal is set aside.
constexpr const char* quarantinedEvent = "review_local_checkpoint_quarantined";

// Logs why, then fails with the storage error the user is shown. Inside a
// catch block the caught error is logged too.
[[noreturn]] void journalStorageFailure(const char* why)
{
    // std::current_exception is non-null only while a handler is active, which is how the two
    // kinds of caller are told apart.
    if (std::current_exception()) {
        qCWarning(cloudReviewLog).noquote()
            << "review journal:" << why << "-" << QString::fromStdString(Platform::describeCurrentException());
    } else {
        qCWarning(cloudReviewLog).noquote() << "review journal:" << why;
    }
    // The detail stays in the log; callers only ever see the storage kind.
    throw BackendWorkflowError(BackendWorkflowError::Kind::storage);
}

Bytes journalUtf8(const QString& text)
{
    // The result is used as AES-GCM associated data, so opening needs the user id byte for byte as
    // it was when sealed.
    return Platform::bytesFromString(text.toStdString());
}

bool journalFileExists(const fs::path& path)
{
    std::error_code error;
    // With an error_code, fs::exists returns false on any error, so a path that cannot be checked
    // counts as absent.
    return fs::exists(path, error);
}

// The content modification date, when the file system gives one.
std::optional<TimePoint> journalModificationDate(const fs::path& path)
{
    // This uses st_mtim, the nanosecond modification time. A failed stat yields none, and callers
    // then fall back to now or keep the file.
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

bool journalBelongsTo(const fs::path& entry, const std::string& hash)
{
    // Matching on "H." catches "H.cvbackend", "H.cvclosed" and "H.<UUID>.cvquarantine". Every H
    // has 64 characters, so one account's prefix never matches another account's files.
    return entry.filename().string().starts_with(hash + ".");
}

bool journalHasExtension(const fs::path& entry, const char* extension)
{
    // Only the last extension is compared, so "H.<UUID>.cvquarantine" has the extension
    // ".cvquarantine".
    return entry.extension().string() == std::string(".") + extension;
}

} // namespace

// The Actor holds the fixed configuration and performs every file and keychain step synchronously.
// The store's coroutines only schedule its calls.
class BackendReviewFileStore::Actor {
public:
    Actor(std::shared_ptr<SecretStore> keychain, fs::path directory, std::optional<SymmetricKey> testKey,
        std::optional<BackendEnvironment> environment, Now now)
        : keychain(std::move(keychain))
        , directory(std::move(directory))
        , testKey(std::move(testKey))
        , environment(std::move(environment))
        , now(std::move(now))
    {
    }

    BackendReviewJournal load(const QString& userID)
    {
        // The lock is taken before the sweep, so the sweep never overlaps another operation of
        // this store.
        const std::lock_guard turn(mutex);
        sweepStagedCopiesOnce();
        return loadInTurn(userID);
    }

    void save(const BackendReviewJournal& journal, const QString& userID);
    void deleteClosedAccount(const QString& userID);
    void deleteResolvedLocalCopy(const QString& userID);

    const std::shared_ptr<SecretStore> keychain;
    const fs::path directory;
    const std::optional<SymmetricKey> testKey;
    const std::optional<BackendEnvironment> environment;
    const Now now;

private:
    // A save killed between writing and renaming leaves a staged copy of
    // the journal, the text of a pending review among it, which nothing
    // else would ever remove. Every store of the folder runs on one serial
    // executor, so no save is under way while this runs.
    void sweepStagedCopies();
    void sweepStagedCopiesOnce()
    {
        // swept is only touched under the mutex, so the sweep runs at most once per Actor. It is
        // also marked done after a sweep that only logged a failure.
        if (!swept) {
            sweepStagedCopies();
            swept = true;
        }
    }

    BackendReviewJournal loadInTurn(const QString& userID);
    // The journal in `bytes`, or none when it cannot be opened, decoded or
    // does not belong to the account.
    std::optional<BackendReviewJournal> open(const Bytes& bytes, const QString& userID);
    // False when it was old enough and could be deleted.
    bool keepResolved(const BackendReviewJournal& journal, const fs::path& file);
    SymmetricKey key();
    // Whether a journal of any account lies in the folder.
    bool holdsJournals() const;
    fs::path url(const QString& userID) const { return file(userID, journalExtension); }
    fs::path file(const QString& userID, const char* extension) const
    {
        return directory / (accountHash(userID) + "." + extension);
    }
    BackendReviewJournal quarantineCorrupt(const fs::path& journalFile, const QString& userID);
    void pruneOldQuarantine(const QString& userID);
    // With a retention of 604,800 seconds, a date exactly seven days before now() already counts
    // as expired, because the comparison uses <=.
    bool expired(TimePoint date) const { return date <= now() - retention; }

    // One operation at a time, as for an actor.
    std::mutex mutex;
    bool swept = false;
};

BackendReviewJournal BackendReviewFileStore::Actor::loadInTurn(const QString& userID)
{
    // The closed marker wins over any journal file still present. A closed account therefore
    // always loads empty, and its quarantine is not pruned.
    if (journalFileExists(file(userID, closedExtension))) {
        return BackendReviewJournal();
    }
    // Pruning runs on every load of an open account, before the journal is looked for, so expired
    // copies go even when no journal exists.
    pruneOldQuarantine(userID);
    const fs::path journalFile = url(userID);
    if (!journalFileExists(journalFile)) {
        return BackendReviewJournal();
    }
    std::error_code sizeError;
    // The size is checked before reading, so an oversized file is never loaded into memory. A size
    // that cannot be read is a storage failure, not a sign of corruption.
    const std::uintmax_t size = fs::file_size(journalFile, sizeError);
    if (sizeError) {
        journalStorageFailure("its size cannot be read");
    }
    // For example, a 4,000,001-byte file is set aside unread, while a 4,000,000-byte file is read.
    if (size > maximumFileBytes) {
        return quarantineCorrupt(journalFile, userID);
    }
    Bytes bytes;
    try {
        bytes = Platform::readWholeFileBytes(journalFile);
    } catch (const std::exception&) {
        // A read error fails the load instead of quarantining a file that may be intact.
        journalStorageFailure("it cannot be read");
    }
    std::optional<BackendReviewJournal> journal = open(bytes, userID);
    // A wrong key, altered bytes, bad JSON, another version or another account's pending review
    // all end up here, and the file is set aside.
    if (!journal) {
        return quarantineCorrupt(journalFile, userID);
    }
    // A resolved journal past its retention is deleted and replaced by a fresh one. A younger
    // journal, or one whose deletion failed, is returned as read.
    if (journal->canDeleteResolvedLocalCopy() && !keepResolved(*journal, journalFile)) {
        return BackendReviewJournal();
    }
    return std::move(*journal);
}

std::optional<BackendReviewJournal> BackendReviewFileStore::Actor::open(const Bytes& bytes, const QString& userID)
{
    // The key is fetched outside the try, so a key failure raises the storage error instead of
    // reading as corruption.
    const SymmetricKey journalKey = key();
    BackendReviewJournal journal;
    try {
        // Because the user id is the associated data, a file renamed to another account's hash
        // fails authentication here.
        const Bytes plaintext = AesGcm::openAuthenticating(bytes, journalKey, journalUtf8(userID));
        journal = BackendReviewJournal::fromJson(json::parse(Platform::stringFromBytes(plaintext)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A seal that opens still fails here for a version other than currentVersion, or for a pending
    // review whose userID is another account's.
    if (journal.version != BackendReviewJournal::currentVersion
        || (journal.pending && journal.pending->userID != userID)) {
        return std::nullopt;
    }
    return journal;
}

bool BackendReviewFileStore::Actor::keepResolved(const BackendReviewJournal& journal, const fs::path& journalFile)
{
    // A journal with a pending review ages from the review's creation. Without one, it ages from
    // the file's modification time, or from now when stat fails, which keeps it for a full
    // retention period.
    const TimePoint reference
        = journal.pending ? journal.pending->createdAt : journalModificationDate(journalFile).value_or(now());
    if (!expired(reference)) {
        return true;
    }
    std::error_code error;
    // A journal that cannot be deleted now is still good to use.
    return !fs::remove(journalFile, error) || error;
}

BackendReviewJournal BackendReviewFileStore::Actor::quarantineCorrupt(
    const fs::path& journalFile, const QString& userID)
{
    // A random UUID gives each copy set aside its own name, so a later corruption never replaces
    // an earlier copy.
    const fs::path copy
        = directory / (accountHash(userID) + "." + Platform::Uuid::random().uuidString() + "." + quarantineExtension);
    std::error_code error;
    // The unreadable bytes are moved, not deleted. If the move fails, the load fails instead of
    // returning a fresh journal while the unreadable file stays in place.
    fs::rename(journalFile, copy, error);
    if (error) {
        journalStorageFailure("an unreadable journal cannot be set aside");
    }
    qCWarning(cloudReviewLog) << "an unreadable review journal was set aside";
    Diagnostics::record(QString::fromLatin1(quarantinedEvent));
    return BackendReviewJournal();
}

void BackendReviewFileStore::Actor::pruneOldQuarantine(const QString& userID)
{
    const std::string hash = accountHash(userID);
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    // A folder that cannot be listed only skips pruning; the load carries on.
    if (error) {
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        const bool hidden = path.filename().string().starts_with(".");
        if (hidden || !journalBelongsTo(path, hash) || !journalHasExtension(path, quarantineExtension)) {
            continue;
        }
        const auto date = journalModificationDate(path);
        // Copies without a readable date are kept. Removal errors are ignored, so the removal is
        // tried again on a later load.
        if (date && expired(*date)) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

void BackendReviewFileStore::Actor::sweepStagedCopies()
{
    try {
        // removeLeftovers reports the staged copies it could not delete; each one is logged and
        // left in place.
        for (const auto& stuck : Platform::AtomicFileStaging::removeLeftovers(directory).notRemoved) {
            qCWarning(cloudReviewLog).noquote()
                << "cannot remove the staged journal copy" << QString::fromStdString(stuck.path.filename().string())
                << ":" << QString::fromStdString(stuck.error.message());
        }
    } catch (const fs::filesystem_error& error) {
        // Left for the next store's first operation.
        qCWarning(cloudReviewLog).noquote() << "cannot sweep the journal folder:" << error.what();
    }
}

void BackendReviewFileStore::Actor::save(const BackendReviewJournal& journal, const QString& userID)
{
    const std::lock_guard turn(mutex);
    sweepStagedCopiesOnce();
    // Checked under the same mutex as deleteClosedAccount, the marker stops a save queued after
    // the closure from recreating the journal.
    if (journalFileExists(file(userID, closedExtension)) || (journal.pending && journal.pending->userID != userID)) {
        journalStorageFailure("the account is closed or the pending review is another account's");
    }
    std::string encoded;
    try {
        encoded = json::write(journal.toJson());
    } catch (const std::exception&) {
        journalStorageFailure("it cannot be encoded");
    }
    // The limit applies to the JSON before sealing. With 28 bytes of overhead, 3,900,000 bytes
    // become at most 3,900,028, below the 4,000,000-byte read limit.
    if (encoded.size() > maximumJournalBytes) {
        journalStorageFailure("it is larger than a journal may be");
    }
    const SymmetricKey journalKey = key();
    try {
        const Bytes sealed
            = AesGcm::sealAuthenticating(Platform::bytesFromString(encoded), journalKey, journalUtf8(userID));
        // The folder is created only when something is written, so loading never creates it.
        Platform::createPrivateDirectories(directory);
        // Written 0600 from its first byte; Linux has no backup-exclusion mark.
        Platform::AtomicFileWriter::write(url(userID), sealed, 0600);
    } catch (const std::exception&) {
        journalStorageFailure("it cannot be sealed and written");
    }
}

void BackendReviewFileStore::Actor::deleteClosedAccount(const QString& userID)
{
    const std::lock_guard turn(mutex);
    Platform::createPrivateDirectories(directory);
    // The closed marker is written first. If deleting the files fails part way, the account is
    // still refused on later loads and saves.
    Platform::AtomicFileWriter::write(file(userID, closedExtension), Bytes {});
    // This sweeps again even after an earlier sweep, so a staged copy left by a killed save is
    // also removed.
    sweepStagedCopies();
    const std::string hash = accountHash(userID);
    // Unlike the other operations, any file system error here propagates as is. The .cvclosed
    // marker is not deleted because its extension is not matched.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const fs::path& path = entry.path();
        if (journalBelongsTo(path, hash)
            && (journalHasExtension(path, journalExtension) || journalHasExtension(path, quarantineExtension))) {
            fs::remove(path);
        }
    }
}

void BackendReviewFileStore::Actor::deleteResolvedLocalCopy(const QString& userID)
{
    const std::lock_guard turn(mutex);
    sweepStagedCopiesOnce();
    const fs::path journalFile = url(userID);
    if (!journalFileExists(journalFile)) {
        return;
    }
    // Reloading applies the closed, corrupt and expiry rules. A closed account or a corrupt or
    // expired file yields a fresh journal, which allows deletion.
    if (!loadInTurn(userID).canDeleteResolvedLocalCopy()) {
        throw BackendWorkflowError(BackendWorkflowError::Kind::pendingReview);
    }
    // The load may already have moved or deleted the file, so its absence now means there is
    // nothing left to do.
    if (!journalFileExists(journalFile)) {
        return;
    }
    std::error_code error;
    fs::remove(journalFile, error);
    if (error) {
        journalStorageFailure("it cannot be removed");
    }
}

SymmetricKey BackendReviewFileStore::Actor::key()
{
    // The environment is checked before the test key, so a store without an environment cannot
    // seal even in tests.
    if (!environment) {
        journalStorageFailure("no backend is configured for its key");
    }
    if (testKey) {
        return *testKey;
    }
    // The key is per backend and stores of one backend may keep their
    // journals in different folders, so it is made under a lock of the
    // backend's. A journal whose key is gone for good needs no moving: it
    // no longer opens, and loading it sets it aside.
    const Platform::keychain::KeychainKey journalKey(
        keyService(*environment), keyAccount, journalKeyBytes, keyCreationLockFile(*environment));
    Bytes bytes;
    try {
        // The exist callback tells KeychainKey whether any journal already lies in this folder.
        // The empty setAside leaves those files untouched.
        bytes = journalKey.getOrCreate(*keychain,
            {
                .exist = [this] { return holdsJournals(); },
                .setAside = [] {},
            });
    } catch (const std::exception&) {
        journalStorageFailure("its key cannot be had");
    }
    // A keychain entry of any other length is refused instead of being used as a key.
    if (bytes.size() != journalKeyBytes) {
        journalStorageFailure("its key has the wrong size");
    }
    return SymmetricKey(std::move(bytes));
}

bool BackendReviewFileStore::Actor::holdsJournals() const
{
    std::error_code error;
    // Iteration stops at the first error, and that error then decides the result.
    for (fs::directory_iterator entries(directory, error), end; !error && entries != end; entries.increment(error)) {
        const fs::path& path = entries->path();
        // Only visible "*.cvbackend" files of any account count. Quarantined copies and closed
        // markers do not.
        if (!path.filename().string().starts_with(".") && journalHasExtension(path, journalExtension)) {
            return true;
        }
    }
    // A folder that cannot be read may well hold journals.
    return static_cast<bool>(error) && error != std::errc::no_such_file_or_directory;
}

BackendReviewFileStore::BackendReviewFileStore(Platform::qt::Executor& executor, std::shared_ptr<SecretStore> keychain,
    std::optional<std::filesystem::path> directory, std::optional<SymmetricKey> testKey,
    std::optional<BackendEnvironment> environment, Now now)
    : executor_(executor)
{
    // A given directory is used as is. The default depends only on the environment.
    fs::path folder = directory ? std::move(*directory) : defaultDirectory(environment);
    actor_ = std::make_shared<Actor>(
        std::move(keychain), std::move(folder), std::move(testKey), std::move(environment), std::move(now));
}

BackendReviewFileStore::~BackendReviewFileStore() = default;

QCoro::Task<BackendReviewJournal> BackendReviewFileStore::load(QString userID)
{
    // The work owns the shared Actor and its moved arguments, so it stays valid even if the store
    // is destroyed before the work runs.
    return Platform::qt::runOffThread(
        executor_, [actor = actor_, userID = std::move(userID)] { return actor->load(userID); });
}

QCoro::Task<> BackendReviewFileStore::save(BackendReviewJournal journal, QString userID)
{
    return Platform::qt::runOffThread(executor_,
        [actor = actor_, journal = std::move(journal), userID = std::move(userID)] { actor->save(journal, userID); });
}

QCoro::Task<> BackendReviewFileStore::deleteClosedAccount(QString userID)
{
    return Platform::qt::runOffThread(
        executor_, [actor = actor_, userID = std::move(userID)] { actor->deleteClosedAccount(userID); });
}

QCoro::Task<> BackendReviewFileStore::deleteResolvedLocalCopy(QString userID)
{
    return Platform::qt::runOffThread(
        executor_, [actor = actor_, userID = std::move(userID)] { actor->deleteResolvedLocalCopy(userID); });
}

const fs::path& BackendReviewFileStore::directory() const noexcept
{
    return actor_->directory;
}

std::optional<BackendEnvironment> BackendReviewFileStore::configuredEnvironment()
{
    try {
        // Any failure here means no environment, which later makes every key lookup end in the
        // storage error.
        return BackendEnvironment::configured();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

BackendReviewFileStore::Now BackendReviewFileStore::systemNow()
{
    return [] { return Platform::SystemClock::shared().now(); };
}

fs::path BackendReviewFileStore::defaultDirectory(const std::optional<BackendEnvironment>& environment)
{
    // Without an environment, journals go to a "BackendUnconfigured" folder. The local debug
    // backend gets its own fixed folder name.
    std::string backend = "BackendUnconfigured";
    if (environment) {
        backend = environment->isLocal() ? "BackendLocalDebug" : environment->credentialService().toStdString();
    }
    return Platform::Paths::applicationSupportDirectory() / sessionDirectoryName(AppDataScope::kind).toStdString()
        / backend;
}

std::string BackendReviewFileStore::keyService(const BackendEnvironment& environment)
{
    if (environment.isLocal()) {
        return localKeyService;
    }
    // For example, the credential service S gives the keychain service "S.journal", separate from
    // S itself.
    return environment.credentialService().toStdString() + ".journal";
}

fs::path BackendReviewFileStore::keyCreationLockFile(const BackendEnvironment& environment)
{
    return Platform::Paths::applicationSupportDirectory() / sessionDirectoryName(AppDataScope::kind).toStdString()
        / ("." + keyService(environment) + ".lock");
}

std::string BackendReviewFileStore::accountHash(const QString& userID)
{
    // This yields the 64 lower-case hexadecimal characters used as H in every file name of the
    // account.
    return Platform::crypto::Sha256::hexDigest(userID.toStdString());
}

} // namespace Corvale

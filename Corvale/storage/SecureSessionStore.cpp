#include "Corvale/storage/SecureSessionStore.h"

#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/base/AppDataScope.h"
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/LostKeyFolders.h"
#include "Corvale/storage/SetAsideError.h"
#include "Corvale/storage/StorageLog.h"
#include "Platform/AtomicFileBatch.h"
#include "Platform/AtomicFileStaging.h"
#include "Platform/DescribeException.h"
#include "Platform/Paths.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/crypto/AesGcm.h"
#include "Platform/keychain/KeychainKey.h"
#include "Platform/keychain/SecretStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace Corvale {

namespace fs = std::filesystem;
using Platform::Bytes;
using Platform::crypto::AesGcm;
using Platform::crypto::CryptoError;
using Platform::crypto::SymmetricKey;
using Platform::keychain::KeychainError;
using Platform::keychain::SecretStore;

namespace {

// The outermost operation running on this thread, if any.
thread_local SecureSessionStore::OperationScope* currentOperation = nullptr;

constexpr std::size_t masterKeyBytes = 32;
// An identity is "production" or "staging", "_" and a backend user ID of up
// to 128 characters; a cap of 128 for the whole would lock out the longest
// user IDs for good.
constexpr int maximumOwnerIdentityLength = 139;
constexpr const char* keyCreationLockName = ".local-encryption-key.lock";

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

std::string keyService()
{
    return sessionEncryptionService(AppDataScope::kind).toStdString();
}

bool isValidOwnerIdentity(const QString& identity)
{
    if (identity.isEmpty() || identity.size() > maximumOwnerIdentityLength) {
        return false;
    }
    for (const QChar c : identity) {
        const char16_t unit = c.unicode();
        const bool allowed = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
            || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

Platform::json::Json ownerRecord(const QString& identity)
{
    return Platform::json::Json { { "accountID", identity.toStdString() } };
}

// Removes like the platform's file manager: a missing entry is an error, a
// folder goes with its contents.
void removeItem(const fs::path& path)
{
    if (fs::remove_all(path) == 0) {
        throwErrno("Cannot remove file", path, ENOENT);
    }
}

bool hasExtension(const fs::path& path, const char* extension)
{
    return path.extension().string() == std::string(".") + extension;
}

bool isSessionOrReviewFile(const fs::path& path)
{
    return hasExtension(path, SecureSessionStore::sessionExtension)
        || hasExtension(path, SecureSessionStore::reviewExtension);
}

// Every kind of file sealed under the master key.
bool isSealedFile(const fs::path& path)
{
    return isSessionOrReviewFile(path) || path.filename() == SecureSessionStore::ownerFileName
        || path.filename() == SecureSessionStore::reviewSyncFileName;
}

// Best effort, as every folder flush here: the renames are done either way.
void syncFolder(const fs::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// The whole file at `path`, checked to be long enough for the combined form.
Bytes readCombined(const fs::path& path)
{
    Bytes combined = Platform::readWholeFileBytes(path);
    if (combined.size() < AesGcm::nonceSize + AesGcm::tagSize) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize);
    }
    return combined;
}

Platform::json::Json openCombined(const Bytes& combined, const SymmetricKey& key)
{
    const Bytes plaintext = AesGcm::open(combined, key);
    return Platform::json::parse(Platform::stringFromBytes(plaintext));
}

// What opening a file fails with when the file is at fault: a changed byte,
// another key, a truncated form. Anything else (a key of an unusable size, the
// cipher library failing) would fail every file alike.
bool isDamagedFileError(const CryptoError& error)
{
    return error.kind() == CryptoError::Kind::authenticationFailure
        || error.kind() == CryptoError::Kind::incorrectParameterSize;
}

// Feedback or a chosen focus left in the user defaults by a version without
// owner records.
bool hasLegacyPreferences(const CoachingPolicyStore& coachingPolicy, const ProgressFocusStore& progressFocus)
{
    return coachingPolicy.load().revision > 0 || progressFocus.load().has_value();
}

} // namespace

std::optional<QString> SecureSessionStore::localOwnerAccountID() const
{
    const OperationScope operation(*this);
    const auto record = readSealed(ownerFileName);
    if (!record) {
        return std::nullopt;
    }
    return QString::fromStdString(Platform::json::require<std::string>(*record, "accountID"));
}

void SecureSessionStore::claimLocalOwner(const QString& identity) const
{
    if (!isValidOwnerIdentity(identity)) {
        throw FileError(FileError::Kind::fileWriteInvalidFileName);
    }
    const OperationScope operation(*this);
    const auto stored = localOwnerAccountID();
    if (stored) {
        if (*stored == identity) {
            return;
        }
        throw FileError(FileError::Kind::fileWriteNoPermission, directory() / ownerFileName);
    }
    writeSealed(ownerFileName, ownerRecord(identity));
}

bool SecureSessionStore::hasLegacyAccountData(
    const CoachingPolicyStore& coachingPolicy, const ProgressFocusStore& progressFocus) const
{
    const auto entries = folderEntries();
    return std::any_of(entries.begin(), entries.end(), isSessionOrReviewFile)
        || hasLegacyPreferences(coachingPolicy, progressFocus);
}

void SecureSessionStore::deleteAll() const
{
    const OperationScope operation(*this);
    for (const auto& path : folderEntries()) {
        if (isSessionOrReviewFile(path)) {
            removeItem(path);
        }
    }
    removeStagingLeftovers();
    removeIfSealedUnderAnotherKey(ownerFileName);
    removeIfSealedUnderAnotherKey(reviewSyncFileName);
    // Transcripts and reviews all the same, though no key opens them.
    LostKeyFolders::removeAll(directory());
}

void SecureSessionStore::removeStagingLeftovers()
{
    for (const auto& stuck : Platform::AtomicFileStaging::removeLeftovers(directory()).notRemoved) {
        qCWarning(storageLog).noquote() << "cannot remove the staged copy"
                                        << QString::fromStdString(stuck.path.filename().string()) << ":"
                                        << QString::fromStdString(stuck.error.message());
    }
}

void SecureSessionStore::removeIfSealedUnderAnotherKey(const std::string& name) const
{
    const fs::path path = directory() / name;
    if (!fs::exists(fs::symlink_status(path))) {
        return;
    }
    std::optional<SymmetricKey> key;
    try {
        key = operationKey();
    } catch (const KeychainError&) {
        // A keyring that is locked or away tells nothing of the file.
        return;
    }
    // Looking the key up may have set the file aside with the lost key.
    if (!fs::exists(fs::symlink_status(path))) {
        return;
    }
    try {
        openCombined(readCombined(path), *key);
    } catch (const CryptoError& error) {
        if (isDamagedFileError(error)) {
            removeItem(path);
        }
    } catch (const std::exception&) {
        // Authentic (sealed under this key, whatever it holds) or unreadable
        // for now: it may yet be good.
    }
}

void SecureSessionStore::clearForAccountSwitch(
    const std::optional<QString>& expectedOwner, const QString& newOwner) const
{
    // The new owner is checked before the wipe, so a request that would be
    // refused at the end cannot destroy the previous owner's data first.
    if (!isValidOwnerIdentity(newOwner)) {
        throw FileError(FileError::Kind::fileWriteInvalidFileName);
    }
    const OperationScope operation(*this);
    if (localOwnerAccountID() != expectedOwner) {
        throw FileError(FileError::Kind::fileWriteUnknown, directory() / ownerFileName);
    }
    deleteAll();
    removeIfExists(reviewSyncFileName);
    removeIfExists(ownerFileName);
    claimLocalOwner(newOwner);
}

bool SecureSessionStore::deleteClosedAccount(const QString& ownerIdentity) const
{
    const OperationScope operation(*this);
    const auto stored = localOwnerAccountID();
    if (!stored || *stored != ownerIdentity) {
        return false;
    }
    deleteAll();
    removeIfExists(reviewSyncFileName);
    removeItem(directory() / ownerFileName);
    return true;
}

fs::path SecureSessionStore::directory()
{
    const fs::path folder
        = Platform::Paths::applicationSupportDirectory() / sessionDirectoryName(AppDataScope::kind).toStdString();
    Platform::createPrivateDirectories(folder);
    return folder;
}

SecureSessionStore::SecureSessionStore(std::shared_ptr<SecretStore> keychain, LocalTime localTime,
    SetAsideHandler sealedFilesSetAside, KeyRegainedHandler keyRegained)
    : keychain_(std::move(keychain))
    , localTime_(std::move(localTime))
    , sealedFilesSetAside_(std::move(sealedFilesSetAside))
    , keyRegained_(std::move(keyRegained))
{
}

template <typename Lookup> auto SecureSessionStore::noteKeychainFailure(Lookup lookup) const
{
    try {
        return lookup();
    } catch (const KeychainError&) {
        keyLookupFailed_->store(true);
        throw;
    }
}

SymmetricKey SecureSessionStore::encryptionKey() const
{
    const Platform::keychain::KeychainKey masterKey(
        keyService(), masterKeyAccount, masterKeyBytes, directory() / keyCreationLockName);
    Bytes key = noteKeychainFailure([&] {
        return masterKey.getOrCreate(*keychain_,
            {
                .exist = &SecureSessionStore::holdsSealedFiles,
                .setAside = [this] { setAsideSealedFiles(); },
            });
    });
    keyFound();
    return SymmetricKey(std::move(key));
}

void SecureSessionStore::keyFound() const
{
    if (keyLookupFailed_->exchange(false) && keyRegained_) {
        keyRegained_();
    }
}

void SecureSessionStore::setAsideSealedFiles() const
{
    const fs::path scope = directory();
    const fs::path folder = LostKeyFolders::make(scope, localTime_.clock->now());
    for (const auto& path : folderEntries()) {
        if (isSealedFile(path) && ::rename(path.c_str(), (folder / path.filename()).c_str()) != 0) {
            const int failure = errno;
            // A folder the move left empty would only puzzle the user; one
            // it partly filled is named at every start until dismissed.
            ::rmdir(folder.c_str());
            throw SetAsideError(folder, failure);
        }
    }
    syncFolder(folder);
    syncFolder(scope);
    qCWarning(storageLog).noquote() << "the master key is gone; the files sealed under it were moved to"
                                    << QString::fromStdString(folder.string());
    if (sealedFilesSetAside_) {
        sealedFilesSetAside_(folder);
    }
}

std::vector<fs::path> SecureSessionStore::unacknowledgedLostKeyFolders()
{
    return LostKeyFolders::unacknowledged(directory());
}

void SecureSessionStore::acknowledgeLostKeyFolders(const std::vector<fs::path>& folders)
{
    LostKeyFolders::acknowledge(folders);
}

bool SecureSessionStore::holdsSealedFiles()
{
    const auto entries = folderEntries();
    return std::any_of(entries.begin(), entries.end(), isSealedFile);
}

void SecureSessionStore::prepareEncryptionKey() const
{
    noteKeychainFailure([this] { keychain_->prepare(); });
    encryptionKey();
}

SecureSessionStore::OperationScope::OperationScope(const SecureSessionStore& store)
    : store_(store)
{
    if (currentOperation == nullptr) {
        currentOperation = this;
        outermost_ = true;
    }
}

SecureSessionStore::OperationScope::~OperationScope()
{
    if (outermost_) {
        currentOperation = nullptr;
    }
}

SymmetricKey SecureSessionStore::operationKey() const
{
    // Another store's operation on this thread holds another keychain's key.
    if (currentOperation == nullptr || &currentOperation->store_ != this) {
        return encryptionKey();
    }
    if (!currentOperation->key_) {
        currentOperation->key_ = encryptionKey();
    }
    return *currentOperation->key_;
}

std::string SecureSessionStore::fileName(const Platform::Uuid& id, const std::string& extension)
{
    return id.uuidString() + "." + extension;
}

void SecureSessionStore::writeSealed(const std::string& name, const Platform::json::Json& record) const
{
    Platform::AtomicFileBatch batch;
    writeSealed(name, record, batch);
    batch.commit();
}

void SecureSessionStore::writeSealed(
    const std::string& name, const Platform::json::Json& record, Platform::AtomicFileBatch& batch) const
{
    const std::string json = Platform::json::write(record);
    const SymmetricKey key = operationKey();
    batch.add(directory() / name, AesGcm::seal(Platform::bytesFromString(json), key));
}

std::optional<Platform::json::Json> SecureSessionStore::readSealed(const std::string& name) const
{
    const fs::path path = directory() / name;
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    // The key first: finding it gone for good sets the file aside, and the
    // file is then no longer here to be read.
    const SymmetricKey key = operationKey();
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    return openCombined(readCombined(path), key);
}

std::vector<fs::path> SecureSessionStore::folderEntries()
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(directory())) {
        entries.push_back(entry.path());
    }
    return entries;
}

std::vector<fs::path> SecureSessionStore::withExtension(
    const std::vector<fs::path>& entries, const std::string& extension)
{
    std::vector<fs::path> matching;
    for (const auto& path : entries) {
        if (hasExtension(path, extension.c_str())) {
            matching.push_back(path);
        }
    }
    return matching;
}

std::vector<fs::path> SecureSessionStore::entriesWithExtension(const std::string& extension)
{
    return withExtension(folderEntries(), extension);
}

std::optional<Platform::json::Json> SecureSessionStore::openListedFile(const fs::path& path) const
{
    Bytes combined;
    try {
        combined = readCombined(path);
    } catch (const std::exception&) {
        skippedDamagedFile(path);
        return std::nullopt;
    }
    const SymmetricKey key = operationKey();
    try {
        return openCombined(combined, key);
    } catch (const CryptoError& error) {
        if (!isDamagedFileError(error)) {
            throw;
        }
        skippedDamagedFile(path);
    } catch (const Platform::json::DecodingError&) {
        // Authentic, yet not JSON: written under our key by something else.
        skippedDamagedFile(path);
    }
    return std::nullopt;
}

void SecureSessionStore::skippedDamagedFile(const fs::path& path)
{
    // Debug only: a damaged file stays and is met again by every listing,
    // each checkpoint's purge included.
    qCDebug(storageLog) << "skipped damaged file" << QString::fromStdString(path.filename().string()) << ":"
                        << QString::fromStdString(Platform::describeCurrentException());
}

void SecureSessionStore::removeIfExists(const std::string& name)
{
    const fs::path path = directory() / name;
    if (fs::exists(fs::symlink_status(path))) {
        removeItem(path);
    }
}

} // namespace Corvale

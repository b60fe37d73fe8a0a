#include "Corvale/storage/SecureSessionStore.h"

#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/storage/AppDataScope.h"
#include "Corvale/storage/FileError.h"
#include "Platform/AtomicFileWriter.h"
#include "Platform/FileLock.h"
#include "Platform/Paths.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/crypto/AesGcm.h"
#include "Platform/crypto/SecureRandom.h"
#include "Platform/keychain/SecretStore.h"

#include <fcntl.h>
#include <unistd.h>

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

std::optional<Bytes> storedKey(SecretStore& store)
{
    return store.copy(keyService(), SecureSessionStore::masterKeyAccount);
}

Bytes mintKey(SecretStore& store)
{
    Bytes key;
    try {
        key = Platform::crypto::SecureRandom::bytes(masterKeyBytes);
    } catch (const CryptoError& error) {
        throw KeychainError(KeychainError::Kind::internalComponentFailure, error.what());
    }
    try {
        store.add(keyService(), SecureSessionStore::masterKeyAccount, key);
    } catch (const KeychainError& error) {
        // Someone outside our lock created the item after all: theirs is the
        // key, ours was never used.
        if (error.kind() != KeychainError::Kind::duplicateItem) {
            throw;
        }
        if (auto existing = storedKey(store)) {
            return *existing;
        }
        throw;
    }
    return key;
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

// Feedback or a chosen focus left in the user defaults by a version without
// owner records.
bool hasLegacyPreferences()
{
    return CoachingPolicyStore::load(AppDataScope::defaults()).revision > 0
        || ProgressFocusStore::load(AppDataScope::defaults()).has_value();
}

} // namespace

std::optional<QString> SecureSessionStore::localOwnerAccountID()
{
    const auto record = readSealed(ownerFileName);
    if (!record) {
        return std::nullopt;
    }
    return QString::fromStdString(Platform::json::require<std::string>(*record, "accountID"));
}

void SecureSessionStore::claimLocalOwner(const QString& identity)
{
    if (!isValidOwnerIdentity(identity)) {
        throw FileError(FileError::Kind::fileWriteInvalidFileName);
    }
    const auto stored = localOwnerAccountID();
    if (stored) {
        if (*stored == identity) {
            return;
        }
        throw FileError(FileError::Kind::fileWriteNoPermission, directory() / ownerFileName);
    }
    writeSealed(ownerFileName, ownerRecord(identity));
}

bool SecureSessionStore::hasLegacyAccountData()
{
    for (const auto& entry : fs::directory_iterator(directory())) {
        if (isSessionOrReviewFile(entry.path())) {
            return true;
        }
    }
    return hasLegacyPreferences();
}

void SecureSessionStore::deleteAll()
{
    std::vector<fs::path> doomed;
    for (const auto& entry : fs::directory_iterator(directory())) {
        if (isSessionOrReviewFile(entry.path())) {
            doomed.push_back(entry.path());
        }
    }
    for (const auto& path : doomed) {
        removeItem(path);
    }
}

void SecureSessionStore::clearForAccountSwitch(const std::optional<QString>& expectedOwner, const QString& newOwner)
{
    // The new owner is checked before the wipe, so a request that would be
    // refused at the end cannot destroy the previous owner's data first.
    if (!isValidOwnerIdentity(newOwner)) {
        throw FileError(FileError::Kind::fileWriteInvalidFileName);
    }
    if (localOwnerAccountID() != expectedOwner) {
        throw FileError(FileError::Kind::fileWriteUnknown, directory() / ownerFileName);
    }
    deleteAll();
    removeIfExists(reviewSyncFileName);
    removeIfExists(ownerFileName);
    claimLocalOwner(newOwner);
}

bool SecureSessionStore::deleteClosedAccount(const QString& ownerIdentity)
{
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
    const fs::path applicationSupport = Platform::Paths::applicationSupportDirectory();
    fs::create_directories(applicationSupport);
    const fs::path folder = applicationSupport / sessionDirectoryName(AppDataScope::kind).toStdString();
    fs::create_directories(folder);
    return folder;
}

SymmetricKey SecureSessionStore::encryptionKey()
{
    const auto store = SecretStore::shared();
    if (auto key = storedKey(*store)) {
        return SymmetricKey(std::move(*key));
    }
    // Absent for certain. Mint under the lock, after looking again: another
    // thread or process may have created it while we waited.
    Platform::FileLock lock(directory() / keyCreationLockName);
    if (auto key = storedKey(*store)) {
        return SymmetricKey(std::move(*key));
    }
    return SymmetricKey(mintKey(*store));
}

std::string SecureSessionStore::fileName(const Platform::Uuid& id, const std::string& extension)
{
    return id.uuidString() + "." + extension;
}

void SecureSessionStore::writeSealed(const std::string& name, const Platform::json::Json& record)
{
    const std::string json = Platform::json::write(record);
    const SymmetricKey key = encryptionKey();
    const Bytes combined = AesGcm::seal(Platform::bytesFromString(json), key);
    Platform::AtomicFileWriter::write(directory() / name, combined);
}

std::optional<Platform::json::Json> SecureSessionStore::readSealed(const std::string& name)
{
    const fs::path path = directory() / name;
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    return openSealedFile(path);
}

Platform::json::Json SecureSessionStore::openSealedFile(const fs::path& path)
{
    const Bytes combined = Platform::readWholeFileBytes(path);
    if (combined.size() < AesGcm::nonceSize + AesGcm::tagSize) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize);
    }
    const SymmetricKey key = encryptionKey();
    const Bytes plaintext = AesGcm::open(combined, key);
    return Platform::json::parse(Platform::stringFromBytes(plaintext));
}

std::vector<fs::path> SecureSessionStore::entriesWithExtension(const std::string& extension)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(directory())) {
        if (hasExtension(entry.path(), extension.c_str())) {
            entries.push_back(entry.path());
        }
    }
    return entries;
}

void SecureSessionStore::removeIfExists(const std::string& name)
{
    const fs::path path = directory() / name;
    if (fs::exists(fs::symlink_status(path))) {
        removeItem(path);
    }
}

} // namespace Corvale

/*
 * Chooses between the Secret Service and a file store in the fallback folder on the first
 * operation, then forwards every operation to the chosen backend. backend() makes the choice under
 * the mutex, and choose() reads the marker. connectPatiently() retries the connector with
 * back-off. fallBackToFile() or rememberSecretService() then records the outcome under a file lock
 * shared with other processes. A choice that throws leaves no backend, so the next operation
 * chooses again.
 */
#include "Platform/keychain/SystemSecretStore.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/FileLock.h"
#include "Platform/Paths.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/keychain/FileSecretStore.h"
#include "Platform/keychain/SecretServiceStore.h"

#include <fstream>
#include <string>

namespace Platform::keychain {

namespace {

constexpr const char* secretServiceMarker = "secret-service";
constexpr const char* fileMarker = "file";

std::filesystem::path markerFile(const std::filesystem::path& folder)
{
    return folder / "backend";
}

// A missing or unreadable marker file reads as the empty string, and getline drops the newline
// that writeMarker adds.
std::string readMarker(const std::filesystem::path& folder)
{
    std::ifstream stream(markerFile(folder));
    std::string marker;
    std::getline(stream, marker);
    return marker;
}

void writeMarker(const std::filesystem::path& folder, const std::string& marker)
{
    const std::string text = marker + "\n";
    AtomicFileWriter::write(
        markerFile(folder), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

} // namespace

SystemSecretStore::SystemSecretStore(
    std::filesystem::path fallbackFolder, Connector connect, ProviderProbe probe, Sleeper& sleeper)
    : fallbackFolder_(std::move(fallbackFolder))
    , connect_(std::move(connect))
    , probe_(std::move(probe))
    , sleeper_(sleeper)
{
}

std::filesystem::path SystemSecretStore::defaultFallbackFolder()
{
    return Paths::applicationSupportDirectory() / "corvale" / "keychain";
}

SystemSecretStore::Connector SystemSecretStore::defaultConnector()
{
    return [] { return std::unique_ptr<SecretStore>(SecretServiceStore::connect()); };
}

void SystemSecretStore::setFallbackHandler(FallbackHandler handler)
{
    std::lock_guard lock(mutex_);
    fallbackHandler_ = std::move(handler);
}

bool SystemSecretStore::usesFileFallback() const
{
    std::lock_guard lock(mutex_);
    return usesFile_;
}

std::optional<Bytes> SystemSecretStore::copy(const std::string& service, const std::string& account)
{
    return backend().copy(service, account);
}

void SystemSecretStore::add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    backend().add(service, account, data);
}

void SystemSecretStore::update(
    const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    backend().update(service, account, data);
}

void SystemSecretStore::remove(const std::string& service, const std::string& account)
{
    backend().remove(service, account);
}

void SystemSecretStore::prepare()
{
    backend().prepare();
}

bool SystemSecretStore::mayHideItems()
{
    return backend().mayHideItems();
}

std::optional<std::string> SystemSecretStore::keyringHidingItems()
{
    return backend().keyringHidingItems();
}

SecretStore& SystemSecretStore::backend()
{
    FallbackHandler notify;
    SecretStore* chosen = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Only the call that makes the choice copies the handler, so it runs at most once per
        // store; if choose() throws, backend_ stays null and the next call starts over.
        if (!backend_) {
            choose();
            if (usesFile_) {
                notify = fallbackHandler_;
            }
        }
        chosen = backend_.get();
    }
    // Outside the lock, so the handler may ask this store questions.
    if (notify) {
        notify(fallbackEventCode);
    }
    return *chosen;
}

void SystemSecretStore::choose()
{
    const std::string marker = readMarker(fallbackFolder_);
    if (marker == fileMarker) {
        useFile();
        return;
    }
    // Only a desktop that never chose may still fall back.
    const bool fresh = marker != secretServiceMarker;
    // A marker other than the two known ones, or none at all, counts as fresh; when
    // connectPatiently throws, backend_ keeps its null value.
    backend_ = connectPatiently(fresh);
    if (!backend_) {
        fallBackToFile();
        return;
    }
    if (fresh) {
        rememberSecretService();
    }
}

std::unique_ptr<SecretStore> SystemSecretStore::connectPatiently(bool mayFallBack)
{
    std::chrono::duration<double> backOff = firstBackOff;
    // With four attempts and a first back-off of 0.5 s, the waits are 0.5, 1 and 2 s, so the last
    // attempt starts about 3.5 s after the first; the fourth failure rethrows without sleeping.
    for (int attempt = 1;; ++attempt) {
        try {
            return connect_();
        } catch (const KeychainError&) {
            // A failed connection alone proves nothing: only a bus without
            // any provider means there is no keyring to wait for.
            if (attempt == 1 && mayFallBack && probe_() == SecretServiceProvider::absent) {
                return nullptr;
            }
            // Later failures never probe again: once waiting has begun, the call either connects
            // or rethrows the connector's error.
            if (attempt == connectionAttempts) {
                throw;
            }
        }
        sleeper_.sleep(backOff, {});
        backOff *= 2;
    }
}

void SystemSecretStore::fallBackToFile()
{
    try {
        createPrivateDirectories(fallbackFolder_);
        // Two processes starting together must not pick different backends.
        FileLock lock(fallbackFolder_ / "backend.lock");
        // Re-read under the lock, since the marker seen in choose() may have changed since then.
        if (readMarker(fallbackFolder_) == secretServiceMarker) {
            // Another process reached the Secret Service meanwhile: it holds
            // the items, so this one waits for it too.
            throw KeychainError(KeychainError::Kind::notAvailable, "the Secret Service did not answer");
        }
        writeMarker(fallbackFolder_, fileMarker);
    } catch (const std::filesystem::filesystem_error& error) {
        // Filesystem errors from the block surface as ioError; the lock is released before
        // useFile() runs.
        throw KeychainError(KeychainError::Kind::ioError, error.what());
    }
    useFile();
}

void SystemSecretStore::rememberSecretService()
{
    // Best effort: without the marker a later run without the Secret Service
    // would fall back to the file, which is the behaviour of a fresh desktop.
    try {
        createPrivateDirectories(fallbackFolder_);
        FileLock lock(fallbackFolder_ / "backend.lock");
        // Writes only when no marker exists, so a file marker another process wrote under the lock
        // is left as it is.
        if (readMarker(fallbackFolder_).empty()) {
            writeMarker(fallbackFolder_, secretServiceMarker);
        }
    } catch (const std::filesystem::filesystem_error&) {
    }
}

void SystemSecretStore::useFile()
{
    backend_ = std::make_unique<FileSecretStore>(fallbackFolder_ / "items.json");
    // usesFile_ is what backend() checks to decide whether to notify the fallback handler.
    usesFile_ = true;
}

} // namespace Platform::keychain

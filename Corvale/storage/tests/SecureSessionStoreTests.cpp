/*
 * Tests how the sealed store encrypts records and obtains its key. Each record is sealed with
 * AES-GCM under one 32-byte keychain key and written to the production folder of the data home.
 * Cases check the nonce, ciphertext and tag layout, fresh nonces on rewrite, and that damaged or
 * undecodable files fail a single read yet are skipped by listings. Others check that a keychain
 * which hides, fails or misses the key never leads to a second key. The fixture gives a temporary
 * data home and an in-memory keychain. Cases needing a keychain with special behaviour install
 * their own provider and reinstall the previous one before they end.
 */
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/crypto/AesGcm.h"
#include "Platform/keychain/KeychainError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Corvale;
using Platform::Bytes;
using Platform::crypto::AesGcm;
using Platform::crypto::CryptoError;
using Platform::json::Json;
using Platform::keychain::KeychainError;
namespace fs = std::filesystem;

namespace {

// The key is kept under this service with account "master-key-v1", as storedKey reads it.
const std::string masterKeyService = "com.corvale.app.local-encryption.production";

Bytes fileBytes(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Truncates, so a shortened byte vector replaces the whole file rather than overwriting its start.
void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Unlike the owner tests' listing, the key lock file is kept here.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Returns the kind of the first Error thrown. If nothing is thrown, the test fails and a
// value-initialized kind is returned.
template <typename Error> typename Error::Kind kindThrownBy(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Error& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error of the expected type";
    return {};
}

Json sessionRecord(int number)
{
    return Json { { "number", number } };
}

// require throws DecodingError when "number" is missing or not an int, which is how a wrong-shape
// record gets skipped.
int decodeNumber(const Json& json)
{
    return Platform::json::require<int>(json, "number");
}

class SecureSessionStoreTest : public ::testing::Test {
protected:
    // SealsIntoTheScopeFolder checks the store resolves to this same folder.
    fs::path folder() const { return home.dataHome() / "Corvale-Production"; }
    fs::path file(const std::string& name) const { return folder() / name; }

    // Decodes each file of one extension through listSealed and keeps the numbers in listing
    // order.
    std::vector<int> listedNumbers(const char* extension = SecureSessionStore::sessionExtension)
    {
        std::vector<int> numbers;
        for (const auto& listed : Corvale::testing::sealedStore().listSealed<int>(extension, decodeNumber)) {
            numbers.push_back(listed.record);
        }
        return numbers;
    }

    // value() throws when no key is stored.
    Bytes storedKey() { return keychain.store().copy(masterKeyService, "master-key-v1").value(); }

    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
};

} // namespace

TEST_F(SecureSessionStoreTest, SealsIntoTheScopeFolderUnderOneKeychainKey)
{
    Corvale::testing::sealedStore().writeSealed("A.cvenc", sessionRecord(1));

    EXPECT_EQ(SecureSessionStore::directory(), folder());
    const Bytes key = storedKey();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(keychain.store().itemCount(), 1u);

    // The whole file is nonce ‖ ciphertext ‖ tag of the JSON text, nothing else.
    const Bytes sealed = fileBytes(file("A.cvenc"));
    const Bytes plaintext = AesGcm::open(sealed, Platform::crypto::SymmetricKey(key));
    EXPECT_EQ(Platform::stringFromBytes(plaintext), "{\"number\":1}");
    // {"number":1} is 12 bytes, so the file is 12 + 12 + 16 = 40 bytes.
    EXPECT_EQ(sealed.size(), 12 + plaintext.size() + 16);
    EXPECT_EQ(Corvale::testing::sealedStore().readSealed("A.cvenc"), sessionRecord(1));
    // A missing file reads as no record, not as an error.
    EXPECT_EQ(Corvale::testing::sealedStore().readSealed("B.cvenc"), std::nullopt);
}

TEST_F(SecureSessionStoreTest, RewritingTheSameRecordUsesAFreshNonceAndTheSameKey)
{
    Corvale::testing::sealedStore().writeSealed("A.cvenc", sessionRecord(1));
    const Bytes first = fileBytes(file("A.cvenc"));
    Corvale::testing::sealedStore().writeSealed("A.cvenc", sessionRecord(1));
    const Bytes second = fileBytes(file("A.cvenc"));

    // Same record, same key, different bytes: only the nonce can differ.
    EXPECT_NE(first, second);
    EXPECT_EQ(Corvale::testing::sealedStore().readSealed("A.cvenc"), sessionRecord(1));
    EXPECT_EQ(keychain.store().addCount(), 1u);
    // No temporary file is left behind by the two writes.
    EXPECT_EQ(namesIn(folder()), (std::set<std::string> { "A.cvenc", ".local-encryption-key.lock" }));
}

TEST_F(SecureSessionStoreTest, DamagedFilesFailSingleReadsAndAreSkippedByListings)
{
    struct Damage {
        const char* name;
        std::function<void(Bytes&)> apply;
        CryptoError::Kind expected;
    };
    // A record is 40 bytes: nonce at 0–11, ciphertext at 12–23, tag at 24–39. Byte 14 is
    // ciphertext. Dropping one byte leaves 39, still long enough, so it fails authentication.
    // Cutting to 27 falls below the 28-byte nonce plus tag, so the size check fails first.
    const std::vector<Damage> damages {
        { "nonce bit", [](Bytes& b) { b[0] ^= 0x01; }, CryptoError::Kind::authenticationFailure },
        { "ciphertext bit", [](Bytes& b) { b[14] ^= 0x80; }, CryptoError::Kind::authenticationFailure },
        { "tag bit", [](Bytes& b) { b.back() ^= 0x01; }, CryptoError::Kind::authenticationFailure },
        { "one byte short", [](Bytes& b) { b.pop_back(); }, CryptoError::Kind::authenticationFailure },
        { "shorter than nonce and tag", [](Bytes& b) { b.resize(27); }, CryptoError::Kind::incorrectParameterSize },
    };
    Corvale::testing::sealedStore().writeSealed("good-1.cvenc", sessionRecord(1));
    Corvale::testing::sealedStore().writeSealed("good-2.cvenc", sessionRecord(2));
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each damage applies to a freshly sealed file, not to the previous case's damaged one.
        Corvale::testing::sealedStore().writeSealed("bad.cvenc", sessionRecord(3));
        Bytes bytes = fileBytes(file("bad.cvenc"));
        damage.apply(bytes);
        writeBytes(file("bad.cvenc"), bytes);

        EXPECT_EQ(kindThrownBy<CryptoError>([] { Corvale::testing::sealedStore().readSealed("bad.cvenc"); }),
            damage.expected);
        std::vector<int> numbers = listedNumbers();
        // The listing's order is not asserted, so the numbers are sorted first.
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, (std::vector<int> { 1, 2 }));
        EXPECT_EQ(fileBytes(file("bad.cvenc")), bytes) << "a read must never repair or remove a file";
    }
}

TEST_F(SecureSessionStoreTest, UndecodableRecordsFailSingleReadsAndAreSkippedByListings)
{
    Corvale::testing::sealedStore().writeSealed("good.cvenc", sessionRecord(1));
    Corvale::testing::sealedStore().writeSealed("wrong-shape.cvenc", Json { { "number", "one" } });
    Corvale::testing::sealedStore().writeSealed("other-kind.cvreview", sessionRecord(2));
    // A directory with the session extension must not be listed as a record.
    fs::create_directories(file("folder.cvenc"));

    // Only "good" lists. The wrong shape fails decoding, and the review record has another
    // extension.
    EXPECT_EQ(listedNumbers(), (std::vector<int> { 1 }));
    EXPECT_THROW(
        decodeNumber(*Corvale::testing::sealedStore().readSealed("wrong-shape.cvenc")), Platform::json::DecodingError);
    EXPECT_TRUE(fs::exists(file("wrong-shape.cvenc")));
}

namespace {

// A Secret Service provider that leaves the items of a locked collection out
// of every search, so the key reads as absent while it is locked, and that
// creates a new item elsewhere when asked.
class HidingLockedItemsSecretStore final : public Platform::keychain::SecretStore {
public:
    // While locked, copy reports no item and add counts a creation but keeps nothing, as if made
    // elsewhere. update and remove fail the test outright.
    bool locked = false;
    int adds = 0;
    std::optional<Bytes> item;

    std::optional<Bytes> copy(const std::string&, const std::string&) override { return locked ? std::nullopt : item; }
    void add(const std::string&, const std::string&, std::span<const std::uint8_t> data) override
    {
        ++adds;
        if (!locked) {
            item = Bytes(data.begin(), data.end());
        }
    }
    void update(const std::string&, const std::string&, std::span<const std::uint8_t>) override
    {
        ADD_FAILURE() << "the key was overwritten";
    }
    void remove(const std::string&, const std::string&) override { ADD_FAILURE() << "the key was deleted"; }
    bool mayHideItems() override { return locked; }
    // The keyring name the store must pass into its error.
    std::optional<std::string> keyringHidingItems() override { return "工作"; }
};

} // namespace

// Every sealed file proves that a key exists. With one in the folder and no
// key in sight, the key is hidden, not gone: a new one would leave every
// file unreadable. Nothing is made or written, the user is told that the
// keyring is locked, and the files open again once it is unlocked.
TEST_F(SecureSessionStoreTest, NoKeyIsMadeWhileSealedFilesExistAndNoneIsFound)
{
    // Each of the four sealed file kinds alone must block minting.
    const std::string kinds[]
        = { "A.cvenc", "B.cvreview", SecureSessionStore::ownerFileName, SecureSessionStore::reviewSyncFileName };
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        // Each kind starts from an empty folder, so only that one file proves a key exists.
        fs::remove_all(folder());
        auto provider = std::make_shared<HidingLockedItemsSecretStore>();
        const auto previous = Corvale::testing::InstalledKeychain::install(provider);
        // Made while unlocked, so the first key is minted and stored here.
        Corvale::testing::sealedStore().writeSealed(kind, sessionRecord(1));
        const Bytes sealed = fileBytes(file(kind));
        provider->locked = true;

        try {
            Corvale::testing::sealedStore().writeSealed("C.cvenc", sessionRecord(2));
            ADD_FAILURE() << "sealed under a new key";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), KeychainError::Kind::interactionNotAllowed);
            EXPECT_EQ(error.lockedKeyring(), "工作") << "the user is asked to unlock the keyring that hides it";
        }
        // The locked attempt made no second add.
        EXPECT_EQ(provider->adds, 1) << "only the first key";
        EXPECT_FALSE(fs::exists(file("C.cvenc")));
        EXPECT_EQ(fileBytes(file(kind)), sealed);

        provider->locked = false;
        // Once unlocked, the same key opens the file again.
        EXPECT_EQ(Corvale::testing::sealedStore().readSealed(kind), sessionRecord(1));
        Corvale::testing::InstalledKeychain::install(previous);
    }
}

// With no sealed file the key is made on first use.
TEST_F(SecureSessionStoreTest, TheFirstKeyIsMadeWhileNoSealedFileExists)
{
    // An unsealed file does not count as proof of a key.
    std::ofstream(SecureSessionStore::directory() / "notes.txt") << "not sealed";
    Corvale::testing::sealedStore().writeSealed("A.cvenc", sessionRecord(1));
    EXPECT_EQ(keychain.store().addCount(), 1u);
    EXPECT_EQ(listedNumbers(), (std::vector<int> { 1 }));
}

// A keychain that cannot say whether the key exists (locked, unreachable)
// must stop the store: minting a key then would orphan every file.
TEST_F(SecureSessionStoreTest, AnUncertainKeychainNeverMintsAKeyOrWrites)
{
    Corvale::testing::sealedStore().writeSealed("A.cvenc", sessionRecord(1));
    const Bytes before = fileBytes(file("A.cvenc"));
    const Bytes key = storedKey();
    // Every keychain call now fails with this kind until cleared.
    keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);

    try {
        Corvale::testing::sealedStore().writeSealed("A.cvenc", sessionRecord(2));
        FAIL() << "wrote without a key";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.code(), -25308);
        EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
    }
    // The failed write left the existing file untouched.
    EXPECT_EQ(fileBytes(file("A.cvenc")), before);
    // The listing throws instead of returning an empty list.
    EXPECT_THROW(listedNumbers(), KeychainError) << "a locked keychain is not an empty folder";

    keychain.store().setFailure(std::nullopt);
    // After the failure clears, the original key is still the only one added.
    EXPECT_EQ(storedKey(), key);
    EXPECT_EQ(keychain.store().addCount(), 1u);
    EXPECT_EQ(Corvale::testing::sealedStore().readSealed("A.cvenc"), sessionRecord(1));
}

namespace {

// Models the Secret Service's hazard: a lookup may miss an item that exists
// and a creation silently replaces it.
class StaleReplacingSecretStore final : public Platform::keychain::SecretStore {
public:
    // staleLookups counts lookups that still miss an existing item. add replaces any item. The
    // mutex serializes the racing threads.
    int staleLookups = 0;
    int adds = 0;
    std::optional<Bytes> item;

    std::optional<Bytes> copy(const std::string&, const std::string&) override
    {
        std::lock_guard lock(mutex);
        if (staleLookups > 0) {
            --staleLookups;
            return std::nullopt;
        }
        return item;
    }
    void add(const std::string&, const std::string&, std::span<const std::uint8_t> data) override
    {
        std::lock_guard lock(mutex);
        ++adds;
        item = Bytes(data.begin(), data.end());
    }
    void update(const std::string&, const std::string&, std::span<const std::uint8_t>) override
    {
        ADD_FAILURE() << "the key was overwritten";
    }
    void remove(const std::string&, const std::string&) override { ADD_FAILURE() << "the key was deleted"; }

private:
    std::mutex mutex;
};

} // namespace

TEST_F(SecureSessionStoreTest, ConcurrentFirstUsesMintOneKey)
{
    auto replacing = std::make_shared<StaleReplacingSecretStore>();
    const auto previous = Corvale::testing::InstalledKeychain::install(replacing);
    constexpr int racers = 8;
    std::vector<Bytes> keys(racers);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    // Each thread counts itself ready and spins until all eight have started, so the key requests
    // overlap as closely as possible.
    for (int i = 0; i < racers; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < racers) {
                std::this_thread::yield();
            }
            keys[i] = Corvale::testing::sealedStore().encryptionKey().data();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    Corvale::testing::InstalledKeychain::install(previous);

    // One add and equal keys everywhere show the store serializes first use itself, since this
    // provider would accept every creation.
    EXPECT_EQ(replacing->adds, 1);
    for (const Bytes& key : keys) {
        EXPECT_EQ(key, replacing->item);
    }
}

TEST_F(SecureSessionStoreTest, AnItemMissedByALookupIsFoundAgainUnderTheLockNotReplaced)
{
    auto replacing = std::make_shared<StaleReplacingSecretStore>();
    replacing->item = Bytes(32, 0x42);
    // The first lookup misses an existing key. The store must look again under its lock rather
    // than add a replacement.
    replacing->staleLookups = 1;
    const auto previous = Corvale::testing::InstalledKeychain::install(replacing);
    const Bytes key = Corvale::testing::sealedStore().encryptionKey().data();
    Corvale::testing::InstalledKeychain::install(previous);

    EXPECT_EQ(key, Bytes(32, 0x42));
    // The existing key is returned and nothing is added.
    EXPECT_EQ(replacing->adds, 0);
}

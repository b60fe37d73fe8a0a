/*
 * Tests the crypto wrappers against published vectors and checks how they behave on altered,
 * truncated, undersized and mismatched input. fromHex turns the literal vectors into bytes, and
 * openFailure captures the error kind thrown by a failing open.
 */
#include "Platform/crypto/AesGcm.h"
#include "Platform/crypto/Ed25519.h"
#include "Platform/crypto/SecureRandom.h"
#include "Platform/crypto/Sha256.h"

#include <gtest/gtest.h>

using namespace Platform;
using namespace Platform::crypto;

namespace {

Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    // Reads two digits at a time, and an odd trailing digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

CryptoError::Kind openFailure(const Bytes& combined, const SymmetricKey& key)
{
    try {
        AesGcm::open(combined, key);
    } catch (const CryptoError& error) {
        return error.kind();
    }
    // Returns a kind no assertion here expects, so an unexpected success fails both the recorded
    // failure and the comparison.
    ADD_FAILURE() << "open succeeded";
    return CryptoError::Kind::underlyingLibraryFailure;
}

} // namespace

TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(
        Sha256::hexDigest(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(
        Sha256::hexDigest(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Ties the raw digest to the hex form, so both overload families agree.
    EXPECT_EQ(Sha256::hash(std::string_view("abc")), fromHex(Sha256::hexDigest(std::string_view("abc"))));
}

// The McGrew–Viega GCM vectors 13 and 14 (AES-256, zero key and nonce).
TEST(AesGcm, MatchesPublishedVectorsInCombinedForm)
{
    const SymmetricKey key(Bytes(32, 0));
    const Bytes nonce(12, 0);
    // The expected combined forms start with the 12-byte nonce. The empty plaintext gives only
    // nonce and tag, 28 bytes, while the 16-byte plaintext adds 16 ciphertext bytes before the
    // tag.
    EXPECT_EQ(AesGcm::seal(Bytes {}, key, nonce),
        fromHex("000000000000000000000000"
                "530f8afbc74536b9a963b4f1c4cb738b"));
    EXPECT_EQ(AesGcm::seal(Bytes(16, 0), key, nonce),
        fromHex("000000000000000000000000"
                "cea7403d4d606b6e074ec5d3baf39d18"
                "d0d1c8a799996bf0265b98b5d48ab919"));
}

TEST(AesGcm, RoundTripsWithFreshNonces)
{
    const SymmetricKey key = SymmetricKey::random();
    const Bytes plaintext = bytesFromString("{\"accountID\":\"user_1\"}");
    const Bytes first = AesGcm::seal(plaintext, key);
    const Bytes second = AesGcm::seal(plaintext, key);
    // The 22-character JSON gives 12 + 22 + 16 = 50 bytes.
    EXPECT_EQ(first.size(), 12 + plaintext.size() + 16);
    EXPECT_NE(first, second);
    EXPECT_EQ(AesGcm::open(first, key), plaintext);
    EXPECT_EQ(AesGcm::open(second, key), plaintext);
    EXPECT_EQ(AesGcm::open(AesGcm::seal(Bytes {}, key), key), Bytes {});
}

TEST(AesGcm, EveryFlippedByteAndAWrongKeyFailAuthentication)
{
    const SymmetricKey key = SymmetricKey::random();
    const Bytes sealed = AesGcm::seal(bytesFromString("checkpoint"), key);
    // Every position of the 38-byte sealed text is flipped, covering the nonce, the ciphertext and
    // the tag alike.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes damaged = sealed;
        damaged[i] ^= 0x01;
        EXPECT_EQ(openFailure(damaged, key), CryptoError::Kind::authenticationFailure) << "byte " << i;
    }
    EXPECT_EQ(openFailure(sealed, SymmetricKey::random()), CryptoError::Kind::authenticationFailure);
    // At 37 bytes the input still passes the 28-byte minimum. The split then shifts by one byte,
    // and the tag check fails instead of the size check.
    Bytes truncated(sealed.begin(), sealed.end() - 1);
    EXPECT_EQ(openFailure(truncated, key), CryptoError::Kind::authenticationFailure);
}

TEST(AesGcm, RejectsShortInputAndUnsupportedKeySizes)
{
    const SymmetricKey key = SymmetricKey::random();
    // 27 bytes is one short of nonce plus tag.
    EXPECT_EQ(openFailure(Bytes(27, 0), key), CryptoError::Kind::incorrectParameterSize);
    EXPECT_EQ(openFailure(Bytes {}, key), CryptoError::Kind::incorrectParameterSize);
    try {
        // A 31-byte key matches no AES size, so cipherFor throws before any encryption takes
        // place.
        AesGcm::seal(Bytes(4, 1), SymmetricKey(Bytes(31, 7)));
        ADD_FAILURE() << "sealed under a 31-byte key";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::incorrectKeySize);
    }
    // Keys of the other AES sizes work, as they did for the stored keys of
    // the original platform.
    const SymmetricKey shortKey(Bytes(16, 3));
    // A 16-byte key selects AES-128 and round-trips like the default 32-byte key.
    EXPECT_EQ(AesGcm::open(AesGcm::seal(Bytes(5, 9), shortKey), shortKey), Bytes(5, 9));
}

// The McGrew–Viega GCM vector 16 (AES-256 with 20 bytes of associated data).
TEST(AesGcm, AuthenticatesAssociatedDataAsPublished)
{
    const SymmetricKey key(fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"));
    const Bytes plaintext = fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const Bytes associated = fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const Bytes nonce = fromHex("cafebabefacedbaddecaf888");
    const Bytes sealed = AesGcm::sealAuthenticating(plaintext, key, associated, nonce);
    // The expected value is the published ciphertext and tag with the nonce in front.
    EXPECT_EQ(sealed,
        fromHex("cafebabefacedbaddecaf888"
                "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
                "76fc6ece0f4e1768cddf8853bb2d551b"));
    EXPECT_EQ(AesGcm::openAuthenticating(sealed, key, associated), plaintext);
}

TEST(AesGcm, OpensOnlyWithTheSameAssociatedData)
{
    const SymmetricKey key = SymmetricKey::random();
    const Bytes plaintext = bytesFromString("{\"version\":1}");
    const Bytes sealed = AesGcm::sealAuthenticating(plaintext, key, bytesFromString("user_1"));
    EXPECT_EQ(AesGcm::openAuthenticating(sealed, key, bytesFromString("user_1")), plaintext);
    try {
        AesGcm::openAuthenticating(sealed, key, bytesFromString("user_2"));
        ADD_FAILURE() << "opened with another account's data";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure);
    }
    // Opening with no associated data fails just as opening with different data does.
    EXPECT_EQ(openFailure(sealed, key), CryptoError::Kind::authenticationFailure) << "opened without it";
    // Empty associated data is no associated data.
    EXPECT_EQ(AesGcm::openAuthenticating(AesGcm::seal(plaintext, key), key, Bytes {}), plaintext);
}

TEST(SecureRandom, FillsTheRequestedLength)
{
    EXPECT_EQ(SecureRandom::bytes(0).size(), 0u);
    const Bytes a = SecureRandom::bytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two independent 32-byte draws are expected to differ.
    EXPECT_NE(a, SecureRandom::bytes(32));
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Ed25519, VerifiesPublishedSignaturesAndRejectsAlteredOnes)
{
    struct Case {
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    const Case cases[] = {
        { "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
            "5bbe24655141438e7a100b" },
        { "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4"
            "302aeeb00d291612bb0c00" },
    };
    for (const Case& c : cases) {
        const Bytes key = fromHex(c.publicKey);
        const Bytes message = fromHex(c.message);
        const Bytes signature = fromHex(c.signature);
        EXPECT_TRUE(Ed25519::isValidSignature(signature, message, key));

        Bytes altered = signature;
        // Flipping one bit of the signature must make it fail verification.
        altered[5] ^= 0x20;
        EXPECT_FALSE(Ed25519::isValidSignature(altered, message, key));
        Bytes otherMessage = message;
        otherMessage.push_back(0);
        EXPECT_FALSE(Ed25519::isValidSignature(signature, otherMessage, key));
        // A 63-byte signature gives false rather than throwing.
        EXPECT_FALSE(Ed25519::isValidSignature(Bytes(signature.begin(), signature.end() - 1), message, key));
    }
    // Only the public key size throws, and 31 bytes is refused.
    EXPECT_THROW(Ed25519::isValidSignature(Bytes(64, 0), Bytes {}, Bytes(31, 0)), CryptoError);
}

/*
 * Implements the prompter's end of the sx-aes-1 exchange with OpenSSL and GLib. The constructor
 * makes a Diffie-Hellman key pair over the RFC 3526 1536-bit prime with generator 2, and begin
 * writes its public value as a key file. receive computes the shared secret from gnome-keyring's
 * public value. send derives an AES key from that secret with HKDF and encrypts the padded
 * password. receive must succeed before send is given a secret, and shared_ is the only state
 * changed after construction. The helpers throw std::runtime_error when a library step fails.
 */
#include "Platform/keychain/tests/PrompterExchange.h"

#include <glib.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <vector>

// Named apart: the tests' unity builds compile this file with others.
namespace prompter_exchange {
namespace {

using Bytes = std::vector<unsigned char>;
using TransportKey = std::array<unsigned char, 16>;
// AES block size in bytes, which is also the PKCS#7 padding unit.
constexpr std::size_t blockSize = 16;
// The key file group of every message, and the only group receive reads.
constexpr const char* group = "sx-aes-1";

// Every OpenSSL and random step in this file reports its failure through here, as an exception
// that names the step.
void require(bool done, const char* what)
{
    if (!done) {
        throw std::runtime_error(std::string("secret exchange: ") + what);
    }
}

std::string base64(const Bytes& bytes)
{
    // g_base64_encode returns a newly allocated string, so it is copied into std::string and
    // freed.
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string result = encoded;
    g_free(encoded);
    return result;
}

// As gcr writes a value: big-endian, without leading zero bytes.
Bytes unsignedBytes(const BIGNUM* number)
{
    // BN_num_bytes is the minimal length, so a value whose top byte is zero comes out one byte
    // shorter. Zero gives an empty vector.
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    return bytes;
}

// HKDF-SHA256 with only the key set (no salt or info), extracting and then expanding to 16 bytes.
// The exact input bytes matter, so a padded secret and an unpadded one give different keys.
TransportKey hkdf(const Bytes& secret)
{
    TransportKey key {};
    std::size_t length = key.size();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    const bool derived = context != nullptr && EVP_PKEY_derive_init(context) > 0
        && EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha256()) > 0
        && EVP_PKEY_CTX_set1_hkdf_key(context, secret.data(), static_cast<int>(secret.size())) > 0
        && EVP_PKEY_derive(context, key.data(), &length) > 0;
    EVP_PKEY_CTX_free(context);
    // Also checks that OpenSSL wrote all 16 bytes.
    require(derived && length == key.size(), "HKDF");
    return key;
}

// AES-128-CBC over whole blocks; padding is the caller's.
Bytes cbc(const TransportKey& key, const Bytes& iv, const Bytes& input, bool encrypt)
{
    // Reserves one spare block for update plus final. With padding off, the output length equals
    // the input length, and an input that is not a multiple of 16 makes final fail.
    Bytes output(input.size() + blockSize);
    int length = 0;
    int last = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const bool done = context != nullptr
        && EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(context, 0) == 1
        && EVP_CipherUpdate(context, output.data(), &length, input.data(), static_cast<int>(input.size())) == 1
        && EVP_CipherFinal_ex(context, output.data() + length, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    require(done, "AES-128-CBC");
    output.resize(static_cast<std::size_t>(length + last));
    return output;
}

// PKCS#7 check: the last byte n must be 1 to 16 and no larger than the length, and the last n
// bytes must all equal n. For example, a block ending 05 05 05 05 05 passes and one ending 03 03
// 02 fails. Empty input, or a final byte of 0, fails.
bool hasValidPadding(const Bytes& plain)
{
    const std::size_t count = plain.empty() ? 0 : plain.back();
    if (count == 0 || count > blockSize || count > plain.size()) {
        return false;
    }
    for (std::size_t i = plain.size() - count; i < plain.size(); ++i) {
        if (plain[i] != count) {
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace prompter_exchange

using namespace prompter_exchange;

// BN_priv_rand_range picks private_ in [0, prime), and public_ = 2^private_ mod prime. If any
// allocation or step fails the constructor throws, and the unique_ptrs free whatever was made.
PrompterExchange::PrompterExchange()
    : prime_(BN_get_rfc3526_prime_1536(nullptr))
    , private_(BN_new())
    , public_(BN_new())
{
    Bignum generator(BN_new());
    BN_CTX* context = BN_CTX_new();
    const bool made = prime_ && private_ && public_ && generator && context != nullptr
        && BN_set_word(generator.get(), 2) == 1 && BN_priv_rand_range(private_.get(), prime_.get()) == 1
        && BN_mod_exp(public_.get(), generator.get(), private_.get(), prime_.get(), context) == 1;
    BN_CTX_free(context);
    require(made, "key pair");
}

PrompterExchange::~PrompterExchange() = default;

std::string PrompterExchange::begin() const
{
    // Gives two lines: [sx-aes-1], then public= followed by the base64 of the minimal big-endian
    // public value.
    return std::string("[") + group + "]\npublic=" + base64(unsignedBytes(public_.get())) + "\n";
}

// A message that does not parse, or has no public key, returns false and leaves shared_ as it was.
// Once a value is found, the secret peer^private_ mod prime replaces any earlier one, and an
// arithmetic failure throws.
bool PrompterExchange::receive(const std::string& message)
{
    GKeyFile* file = g_key_file_new();
    gchar* value = g_key_file_load_from_data(file, message.data(), message.size(), G_KEY_FILE_NONE, nullptr)
        ? g_key_file_get_value(file, group, "public", nullptr)
        : nullptr;
    g_key_file_free(file);
    if (value == nullptr) {
        return false;
    }
    gsize length = 0;
    guchar* peer = g_base64_decode(value, &length);
    g_free(value);
    // The decoded bytes are read as an unsigned big-endian number.
    Bignum peerValue(BN_bin2bn(peer, static_cast<int>(length), nullptr));
    g_free(peer);
    shared_.reset(BN_new());
    BN_CTX* context = BN_CTX_new();
    const bool derived = peerValue && shared_ && context != nullptr
        && BN_mod_exp(shared_.get(), peerValue.get(), private_.get(), prime_.get(), context) == 1;
    BN_CTX_free(context);
    require(derived, "shared secret");
    return true;
}

std::string PrompterExchange::send(const std::optional<std::string>& secret, Key key) const
{
    std::string message = begin();
    if (!secret) {
        return message;
    }
    require(shared_ != nullptr, "nothing received");
    // padded is the shared secret written out to the prime's full 192 bytes with leading zeros,
    // and its HKDF is the key for a new keyring. ofAnUnlock hashes the minimal form instead, which
    // differs only when the secret's top byte is zero. gcr3sAfterALeadingZero hashes the 191 bytes
    // after the first byte.
    Bytes padded(static_cast<std::size_t>(BN_num_bytes(prime_.get())));
    BN_bn2binpad(shared_.get(), padded.data(), static_cast<int>(padded.size()));
    const TransportKey newKeyringKey = hkdf(padded);
    TransportKey used = newKeyringKey;
    if (key == Key::ofAnUnlock) {
        used = hkdf(unsignedBytes(shared_.get()));
    } else if (key == Key::gcr3sAfterALeadingZero) {
        used = hkdf(Bytes(padded.begin() + 1, padded.end()));
    }

    // Padding is always added. A 13-byte password gets three bytes of 0x03, a 16-byte one a whole
    // extra block of 0x10, and an empty one a block of 0x10.
    Bytes plain(secret->begin(), secret->end());
    plain.insert(plain.end(), blockSize - plain.size() % blockSize,
        static_cast<unsigned char>(blockSize - plain.size() % blockSize));
    Bytes iv(blockSize);
    Bytes cipher;
    // For gcr3sAfterALeadingZero, fresh IVs are drawn until decrypting with the new-keyring key
    // gives invalid padding, which makes that decryption certain to fail. Every other key uses the
    // first IV drawn.
    do {
        require(RAND_bytes(iv.data(), static_cast<int>(iv.size())) == 1, "IV");
        cipher = cbc(used, iv, plain, true);
    } while (key == Key::gcr3sAfterALeadingZero && hasValidPadding(cbc(newKeyringKey, iv, cipher, false)));
    // The reply repeats the public value and adds the base64 ciphertext and IV.
    return message + "secret=" + base64(cipher) + "\niv=" + base64(iv) + "\n";
}

#pragma once

#include <openssl/bn.h>

#include <memory>
#include <optional>
#include <string>

// The prompter's side of gcr's secret exchange ("sx-aes-1"), through which
// gnome-keyring receives the password a prompt was answered with:
// Diffie-Hellman over the 1536-bit MODP group, HKDF-SHA256 of the shared
// secret to a 128-bit key, AES-128-CBC with PKCS#7 padding. Messages are
// key files of the group "[sx-aes-1]" with base64 values.
//
// gnome-keyring hashes the shared secret in two ways: a keyring it creates
// reads its password through an exchange of gnome-keyring's own, which pads
// the secret to the prime's 192 bytes (as gcr 4 does), every other prompt
// (an unlock) through gcr 3's, which drops its leading zero bytes. gcr 3's
// prompter drops them too, so about 1 creation in 256, where the secret
// starts with a zero byte, sends a password gnome-keyring cannot decrypt;
// it then logs "couldn't create new collection: Cannot import an invalid
// key" and reports the prompt as dismissed.
class PrompterExchange {
public:
    enum class Key {
        // The key gnome-keyring decrypts a new keyring's password with.
        ofANewKeyring,
        // The key it decrypts an unlock's password with.
        ofAnUnlock,
        // A key gnome-keyring never decrypts a new keyring's password with:
        // the one gcr 3 derives when the secret starts with a zero byte,
        // from the secret without it.
        gcr3sAfterALeadingZero,
    };

    // Makes a key pair of its own.
    PrompterExchange();
    ~PrompterExchange();

    PrompterExchange(const PrompterExchange&) = delete;
    PrompterExchange& operator=(const PrompterExchange&) = delete;

    // The first message, which carries this side's public value.
    std::string begin() const;
    // Takes gnome-keyring's public value from its message; false when the
    // message carries none.
    bool receive(const std::string& message);
    // A reply carrying `secret` encrypted under `key`, or no secret. Under
    // gcr3sAfterALeadingZero the new keyring's key is certain to find the
    // padding invalid (a wrong key alone leaves it valid 1 time in 256).
    // Requires a received public value when a secret is sent.
    std::string send(const std::optional<std::string>& secret, Key key) const;

private:
    struct BignumFree {
        void operator()(BIGNUM* number) const { BN_clear_free(number); }
    };
    using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

    Bignum prime_;
    Bignum private_;
    Bignum public_;
    Bignum shared_;
};

#pragma once
// minisign signatures (Ed25519), checked with libsodium.
//
// Public key file: "untrusted comment: ..." line, then Base64 of "Ed" + 8-byte key id + 32-byte key.
// Signature file: "untrusted comment: ..." line, Base64 of algorithm (2 bytes) + key id + 64-byte
// signature, "trusted comment: <text>" line, Base64 of the 64-byte global signature over
// (signature + text). Algorithm "Ed" signs the message itself, "ED" signs its BLAKE2b-512 hash.
// The configuration and the update manifest carry both files as Base64 of their whole text.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvani {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};

    // From the two-line key file text.
    static std::optional<MinisignPublicKey> fromText(std::string_view text, std::string* error = nullptr);
    // From Base64 of the key file text.
    static std::optional<MinisignPublicKey> fromBase64(std::string_view base64, std::string* error = nullptr);
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the message's BLAKE2b-512 is signed
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};

    static std::optional<MinisignSignature> fromText(std::string_view text, std::string* error = nullptr);
    static std::optional<MinisignSignature> fromBase64(std::string_view base64, std::string* error = nullptr);
};

// BLAKE2b-512 of a message fed in parts, for prehashed signatures: a package can be hashed while it
// downloads, so that little work is left once its last byte is in.
class MinisignPrehash {
public:
    MinisignPrehash();
    void update(std::span<const std::uint8_t> part);
    std::array<std::uint8_t, 64> finish();

private:
    crypto_generichash_state state_;
};

// True when `signature` was made over `message` by the secret half of `key`, trusted comment included.
bool minisignVerify(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::span<const std::uint8_t> message, std::string* error = nullptr);

// The same for a prehashed ("ED") signature, given the message's BLAKE2b-512 digest.
bool minisignVerifyDigest(const MinisignPublicKey& key, const MinisignSignature& signature,
                          const std::array<std::uint8_t, 64>& digest, std::string* error = nullptr);

// Convenience: signature given as Base64 of its file text, as the update manifest carries it.
bool minisignVerifyBase64(const MinisignPublicKey& key, std::string_view signatureBase64,
                          std::span<const std::uint8_t> message, std::string* error = nullptr);

}  // namespace corvani

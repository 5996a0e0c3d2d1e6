/*
 * Parses minisign keys and signatures and checks them with libsodium. fromText() reads the file's
 * own text; fromBase64() first removes a Base64 layer around the whole file. The parsed key and
 * signature then go to a verify function with either the full message or a BLAKE2b digest, which
 * MinisignPrehash can build part by part. Both routes end in verifySigned(). Failures return false
 * or nothing and put a text in `error`, which may be null.
 */
#include "core/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace corvani {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// Includes the blank, because the text after this prefix is signed and must be cut out exactly;
// the untrusted comment is never used, so its prefix needs no such care.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Returns false so that a check can fail and leave in one statement.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool sodiumReady() {
    // A local static runs the initialisation once, even with several threads, and keeps its
    // result.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Decodes standard Base64, ignoring line breaks and blanks around it. Fails on any other stray byte.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    // Four characters give three bytes; the extra 3 covers an incomplete last group. A
    // 56-character key line gets room for 45 bytes and needs 42.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // When given an end pointer, libsodium stops at the first foreign byte and still reports
    // success. Comparing it with the end of the text is what rejects trailing rubbish.
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Splits file text into lines, accepting "\n" or "\r\n" and a missing or present final line break.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        result.push_back(line);
        // Without a final line break the loop ends here; with one, the text is empty and the loop
        // condition ends it. Neither case adds an empty line, which matters for the exact line
        // counts below.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

std::optional<std::string> decodeText(std::string_view base64, std::string_view what, std::string* error) {
    // Blank text would decode to zero bytes without an error, so it is caught here to get its own
    // message.
    if (base64.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        fail(error, std::string(what) + " is empty");
        return std::nullopt;
    }
    const auto bytes = decodeBase64(base64);
    if (!bytes) {
        fail(error, std::string(what) + " is not Base64");
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<MinisignPublicKey> MinisignPublicKey::fromText(std::string_view text, std::string* error) {
    const auto fileLines = lines(text);
    // The count is exact: even one blank line at the end of the file is refused.
    if (fileLines.size() != 2 || fileLines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
        fail(error, "public key is not a two-line minisign key file");
        return std::nullopt;
    }
    const auto bytes = decodeBase64(fileLines[1]);
    // Two algorithm letters, an 8-byte key id and a 32-byte key make 42 bytes. This check also
    // makes the fixed offsets of the copies below valid.
    if (!bytes || bytes->size() != 2 + 8 + 32) {
        fail(error, "public key line is not a minisign key");
        return std::nullopt;
    }
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        fail(error, "public key algorithm is not Ed25519");
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::optional<MinisignPublicKey> MinisignPublicKey::fromBase64(std::string_view base64, std::string* error) {
    const auto text = decodeText(base64, "public key", error);
    if (!text) return std::nullopt;
    return fromText(*text, error);
}

std::optional<MinisignSignature> MinisignSignature::fromText(std::string_view text, std::string* error) {
    const auto fileLines = lines(text);
    if (fileLines.size() != 4 || fileLines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
        fileLines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
        fail(error, "signature is not a four-line minisign signature file");
        return std::nullopt;
    }
    const auto body = decodeBase64(fileLines[1]);
    // The same layout as a key, with a 64-byte signature in place of the key: 74 bytes.
    if (!body || body->size() != 2 + 8 + 64) {
        fail(error, "signature line is not a minisign signature");
        return std::nullopt;
    }
    MinisignSignature signature;
    // "Ed" signs the message itself and "ED" its 64-byte digest. The flag set here decides which
    // bytes are verified later.
    if ((*body)[0] == 'E' && (*body)[1] == 'd') {
        signature.prehashed = false;
    } else if ((*body)[0] == 'E' && (*body)[1] == 'D') {
        signature.prehashed = true;
    } else {
        fail(error, "signature algorithm is neither Ed nor ED");
        return std::nullopt;
    }
    std::memcpy(signature.keyId.data(), body->data() + 2, 8);
    std::memcpy(signature.signature.data(), body->data() + 10, 64);

    const auto global = decodeBase64(fileLines[3]);
    if (!global || global->size() != 64) {
        fail(error, "global signature line is not a minisign signature");
        return std::nullopt;
    }
    std::memcpy(signature.globalSignature.data(), global->data(), 64);
    // Stored without prefix and line ending, since verifySigned() needs exactly the bytes that
    // were signed.
    signature.trustedComment = std::string(fileLines[2].substr(kTrustedPrefix.size()));
    return signature;
}

std::optional<MinisignSignature> MinisignSignature::fromBase64(std::string_view base64, std::string* error) {
    const auto text = decodeText(base64, "signature", error);
    if (!text) return std::nullopt;
    return fromText(*text, error);
}

MinisignPrehash::MinisignPrehash() {
    // libsodium must be initialised before hashing. A failure is not reported here; verifySigned()
    // asks again and refuses.
    sodiumReady();
    // No key and 64 bytes of output; the length must match the array in finish().
    crypto_generichash_init(&state_, nullptr, 0, 64);
}

// Parts must arrive in message order, but their sizes do not affect the digest.
void MinisignPrehash::update(std::span<const std::uint8_t> part) {
    crypto_generichash_update(&state_, part.data(), part.size());
}

// Ends the hash, so call it once per object and add no parts afterwards.
std::array<std::uint8_t, 64> MinisignPrehash::finish() {
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash_final(&state_, digest.data(), digest.size());
    return digest;
}

namespace {

// Checks key id, the signature over `signedBytes` (the message or its digest) and the trusted comment.
bool verifySigned(const MinisignPublicKey& key, const MinisignSignature& signature,
                  std::span<const std::uint8_t> signedBytes, std::string* error) {
    if (!sodiumReady()) return fail(error, "libsodium could not be initialised");
    // Comparing ids first tells a wrong key from a changed package; the proof itself is the
    // signature check that follows.
    if (signature.keyId != key.keyId) return fail(error, "signature was made with another key");
    if (crypto_sign_verify_detached(signature.signature.data(), signedBytes.data(), signedBytes.size(),
                                    key.key.data()) != 0) {
        return fail(error, "signature does not match the package");
    }
    // The second signature covers the 64 signature bytes followed by the comment, so a 20-byte
    // comment gives 84 bytes. This ties the comment to this one signature: neither an edited
    // comment nor one taken from another signature passes.
    std::vector<std::uint8_t> signedComment(signature.signature.begin(), signature.signature.end());
    signedComment.insert(signedComment.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), signedComment.data(), signedComment.size(),
                                    key.key.data()) != 0) {
        return fail(error, "trusted comment signature does not match");
    }
    return true;
}

}  // namespace

bool minisignVerify(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::span<const std::uint8_t> message, std::string* error) {
    // The older kind needs the whole message in memory. The other kind is hashed here and joins
    // the path of callers that already hold a digest.
    if (!signature.prehashed) return verifySigned(key, signature, message, error);
    MinisignPrehash prehash;
    prehash.update(message);
    return minisignVerifyDigest(key, signature, prehash.finish(), error);
}

bool minisignVerifyDigest(const MinisignPublicKey& key, const MinisignSignature& signature,
                          const std::array<std::uint8_t, 64>& digest, std::string* error) {
    // An "Ed" signature covers the message itself, so a digest alone cannot confirm it.
    if (!signature.prehashed) return fail(error, "signature is not of the prehashed kind");
    return verifySigned(key, signature, digest, error);
}

bool minisignVerifyBase64(const MinisignPublicKey& key, std::string_view signatureBase64,
                          std::span<const std::uint8_t> message, std::string* error) {
    const auto signature = MinisignSignature::fromBase64(signatureBase64, error);
    // After a parsing failure `error` already holds the reason, and verification is skipped.
    return signature && minisignVerify(key, *signature, message, error);
}

}  // namespace corvani

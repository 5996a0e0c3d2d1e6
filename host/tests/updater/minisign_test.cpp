#include <gtest/gtest.h>

#include <functional>

#include "core/minisign.h"
#include "test_support.h"

namespace corvani {
namespace {

using namespace std::string_literals;
using corvani::testing::base64;
using corvani::testing::fixtureKey;
using corvani::testing::readFile;

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

MinisignPublicKey loadKey(const std::string& name) {
    std::string error;
    const auto key = MinisignPublicKey::fromBase64(base64(readFile(fixtureKey(name))), &error);
    if (!key) throw std::runtime_error(error);
    return *key;
}

// Replaces line `index` (0-based) of a signature file text.
std::string withLine(const std::string& text, std::size_t index, const std::string& replacement) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    lines.at(index) = replacement;
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// Rebuilds the signature line of `text` with another algorithm tag, keeping the key id of `ids` (by
// default the text's own) and the text's own signature bytes.
std::string withSignatureLine(const std::string& text, const std::string& algorithm,
                              std::optional<MinisignSignature> ids = std::nullopt) {
    const auto own = MinisignSignature::fromBase64(base64(text));
    const MinisignSignature& keyIdSource = ids ? *ids : *own;
    const std::string raw = algorithm + std::string(keyIdSource.keyId.begin(), keyIdSource.keyId.end()) +
                            std::string(own->signature.begin(), own->signature.end());
    return withLine(text, 1, base64(raw));
}

class Minisign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new corvani::testing::TempDir();
        message_ = "corvani package \x00\x01\x02 payload"s + std::string(4096, 'x');
        const auto file = scratch_->path() / "package.bin";
        corvani::testing::writeFile(file, message_);
        prehashed_ = corvani::testing::minisignSign(file, "test", false);
        legacy_ = corvani::testing::minisignSign(file, "test", true);
        otherKey_ = corvani::testing::minisignSign(file, "other", false);
    }
    static void TearDownTestSuite() { delete scratch_; }

    static inline corvani::testing::TempDir* scratch_ = nullptr;
    static inline std::string message_, prehashed_, legacy_, otherKey_;
};

TEST_F(Minisign, VerifiesOrRejects) {
    const MinisignPublicKey testKey = loadKey("test.pub");
    const MinisignPublicKey otherKey = loadKey("other.pub");
    std::string tampered = message_;
    tampered[20] ^= 0x01;

    struct Case {
        const char* name;
        std::function<std::string()> signatureBase64;
        std::string message;
        const MinisignPublicKey* key;
        const char* error;  // nullptr: must verify
    };
    const Case cases[] = {
        {"prehashed", [] { return base64(prehashed_); }, message_, &testKey, nullptr},
        {"legacy", [] { return base64(legacy_); }, message_, &testKey, nullptr},
        {"CRLF lines", [] {
             std::string crlf;
             for (char c : prehashed_) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
             return base64(crlf);
         }, message_, &testKey, nullptr},
        {"wrapped Base64", [] {
             std::string b = base64(prehashed_);
             return b.substr(0, 60) + "\n" + b.substr(60) + "\n";
         }, message_, &testKey, nullptr},
        {"tampered package, prehashed", [] { return base64(prehashed_); }, tampered, &testKey, "does not match the package"},
        {"tampered package, legacy", [] { return base64(legacy_); }, tampered, &testKey, "does not match the package"},
        {"truncated package", [] { return base64(prehashed_); }, message_.substr(1), &testKey, "does not match"},
        {"empty package", [] { return base64(prehashed_); }, "", &testKey, "does not match"},
        {"signed by another key", [] { return base64(otherKey_); }, message_, &testKey, "another key"},
        {"another key claiming our id", [] {
             // Key id of the test key, signature of the other key: the id check passes, Ed25519 does not.
             return base64(withSignatureLine(otherKey_, "ED", *MinisignSignature::fromBase64(base64(prehashed_))));
         }, message_, &testKey, "does not match the package"},
        {"verified with the other key", [] { return base64(prehashed_); }, message_, &otherKey, "another key"},
        {"tampered trusted comment", [] {
             return base64(withLine(prehashed_, 2, "trusted comment: timestamp:1700000000\tfile:evil"));
         }, message_, &testKey, "trusted comment"},
        {"tampered global signature", [] {
             return base64(withLine(prehashed_, 3, base64(std::string(64, 'A'))));
         }, message_, &testKey, "trusted comment"},
        {"algorithm switched to legacy", [] { return base64(withSignatureLine(prehashed_, "Ed")); }, message_, &testKey,
         "does not match the package"},
        {"unknown algorithm", [] { return base64(withSignatureLine(prehashed_, "EX")); }, message_, &testKey,
         "neither Ed nor ED"},
        {"URL instead of a signature", [] { return "https://updates.example/corvani.minisig"s; }, message_, &testKey,
         "not Base64"},
        {"garbage", [] { return "%%%not base64%%%"s; }, message_, &testKey, "not Base64"},
        {"Base64 of garbage", [] { return base64("hello world"); }, message_, &testKey, "four-line"},
        {"raw signature text, not Base64", [] { return prehashed_; }, message_, &testKey, "not Base64"},
        {"empty", [] { return ""s; }, message_, &testKey, "empty"},
        {"blank", [] { return " \n"s; }, message_, &testKey, "empty"},
        {"short signature line", [] { return base64(withLine(prehashed_, 1, base64("EDshort"))); }, message_, &testKey,
         "not a minisign signature"},
        {"missing trusted comment", [] { return base64(withLine(prehashed_, 2, "comment: x")); }, message_, &testKey,
         "four-line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const bool verified = minisignVerifyBase64(*c.key, c.signatureBase64(), bytesOf(c.message), &error);
        if (!c.error) {
            EXPECT_TRUE(verified) << error;
        } else {
            EXPECT_FALSE(verified);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST_F(Minisign, ParsesTheTrustedCommentAndAlgorithm) {
    const auto prehashed = MinisignSignature::fromBase64(base64(prehashed_));
    const auto legacy = MinisignSignature::fromBase64(base64(legacy_));
    ASSERT_TRUE(prehashed && legacy);
    EXPECT_TRUE(prehashed->prehashed);
    EXPECT_FALSE(legacy->prehashed);
    EXPECT_EQ(prehashed->trustedComment, "timestamp:1700000000\tfile:package");
}

TEST(MinisignPublicKey, ReadsTheKeyFileOrRejects) {
    const std::string keyFile = readFile(fixtureKey("test.pub"));
    EXPECT_EQ(base64(keyFile).size(), 152u);
    const auto key = MinisignPublicKey::fromBase64(base64(keyFile));
    ASSERT_TRUE(key);
    // The key id is printed in the comment line in reverse byte order.
    EXPECT_EQ(key->keyId[0], 0x06);
    EXPECT_EQ(key->keyId[7], 0x95);

    const std::string keyLine = keyFile.substr(keyFile.find('\n') + 1);
    struct Case {
        const char* name;
        std::string base64Text;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", "empty"},
        {"not Base64", "-----", "not Base64"},
        {"key line alone", base64(keyLine), "two-line"},
        {"secret key file", base64(readFile(fixtureKey("test.key"))), "not a minisign key"},
        {"wrong algorithm", base64("untrusted comment: k\n" + base64("XX" + std::string(40, 'k')) + "\n"), "Ed25519"},
        {"short key", base64("untrusted comment: k\n" + base64("Ed" + std::string(20, 'k')) + "\n"), "not a minisign key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(MinisignPublicKey::fromBase64(c.base64Text, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace corvani

/*
 * Follows an update from raw server text to a decision: the manifest is decoded, its Ed25519
 * signature is checked against a public key, its version is compared with the running one, and the
 * outcome gets its wording. Key pairs come from fixed seeds, so manifests are signed inside the
 * tests. Tests of refusal alter a copy after signing and expect verification to fail. SHA-256
 * digests of bytes and files are checked separately.
 */
#include "TalvoCore/Updates/Updates.h"

#include "TalvoCore/Files/FileIO.h"
#include "Support/TempFolder.h"
#include "TalvoCore/Updates/UpdateCheck.h"
#include "TalvoCore/Updates/UpdateError.h"
#include "TalvoCore/Updates/UpdateManifest.h"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace TalvoCore::Updates;
using TalvoTest::TempFolder;

namespace {

struct KeyPair {
    std::string publicKey; ///< Base64
    std::string seed;      ///< Base64
};

// Fills the 32-byte seed with one value, so a given fill yields the same pair in each run, and 7
// and 8 yield different ones.
KeyPair keyPair(unsigned char fill)
{
    // Libsodium must be initialised before use. A negative result means failure; 1 only says it
    // was already done, so repeated calls are fine.
    if (sodium_init() < 0)
        throw std::runtime_error("sodium");
    unsigned char seed[crypto_sign_SEEDBYTES];
    std::fill(std::begin(seed), std::end(seed), fill);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    auto b64 = [](const unsigned char* bytes, std::size_t n) {
        // The encoded length counts the terminating NUL, which the resize below drops: 32 bytes
        // need a buffer of 45 and leave 44 characters.
        std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);
        return out;
    };
    return {b64(pk, sizeof pk), b64(seed, sizeof seed)};
}

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The signature is made from version and digest, so a caller that changes either one afterwards
// holds a manifest that no longer verifies.
UpdateManifest signedManifest(const KeyPair& keys, const std::string& version = "1.4.0")
{
    return {version, "https://example.invalid/Talvomat-1.4.0.zip", kDigest, sign(version, kDigest, keys.seed),
            "Poprawki.", std::nullopt};
}

TEST(UpdateVersions, IsNewerTable)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Parts compare as numbers and missing ones count as zero, so 1.2 and 1.2.0 tie. With equal
    // numbers before the hyphen, a version without a hyphen is newer. After it only digits matter:
    // beta.1 and rc.1 tie, hence false both ways, while beta.10 beats beta.9.
    const Case cases[] = {
        {"1.2.10", "1.2.9", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"2.0.0", "10.0.0", false},
        {"1.3.0", "1.3.0-beta.4", true},
        {"1.3.0-beta.4", "1.3.0", false},
        {"1.3.0-beta.10", "1.3.0-beta.9", true},
        {"1.3.0-rc.1", "1.3.0-beta.1", false},
        {"1.3.0-beta.1", "1.3.0-rc.1", false},
        {"1.3.0-beta.2.1", "1.3.0-beta.2", true},
        {"1.3.0-beta", "1.3.0-beta.1", false},
        {"rel1.4", "1.3.9", true},
        {"1.0.0", "1.0.0-", true},
        {"", "0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateVersions, Parts)
{
    using Parts = std::vector<std::int64_t>;
    EXPECT_EQ(parts("1.2.3"), (Parts {1, 2, 3}));
    EXPECT_EQ(parts("beta2"), (Parts {2}));
    EXPECT_EQ(parts("10.0b4"), (Parts {10, 0, 4}));
    EXPECT_EQ(parts("bez cyfr"), Parts {});
    EXPECT_EQ(parts("1½.2"), (Parts {2})) << "a run with ½ does not read and is dropped";
    EXPECT_EQ(parts("١٢.3"), (Parts {3})) << "Arabic-Indic digits are numbers but not ASCII";
    // Twenty nines exceed the 64-bit maximum of 9223372036854775807, so that run is dropped, not
    // clamped, and 1 becomes the first part.
    EXPECT_EQ(parts("99999999999999999999.1"), (Parts {1}));
}

TEST(UpdateManifestDecoding, StrictRequiredTolerantOptional)
{
    const std::string base = R"("version":"1.4.0","url":"https://x/p.zip","sha256":"AB","signature":"c2ln")";
    auto ok = UpdateManifest::decode("{" + base + R"(,"notes":null,"published":"2026-01-01","extra":[1]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->version, "1.4.0");
    EXPECT_FALSE(ok->notes);
    EXPECT_EQ(ok->published, "2026-01-01");
    // The null notes are left out of the encoded text, and an absent optional decodes to no value
    // too, so the round trip still compares equal.
    EXPECT_EQ(UpdateManifest::decode(ok->encode()), ok);
    EXPECT_EQ(ok->encode().find("notes"), std::string::npos);

    // Required members must be present as strings. An optional one may be null or absent, but a
    // wrong type, such as 5 for the notes, refuses the whole manifest.
    const char* rejected[] = {
        R"({"url":"u","sha256":"s","signature":"g"})",
        R"({"version":1,"url":"u","sha256":"s","signature":"g"})",
        R"({"version":"1","url":"u","sha256":"s"})",
        R"({"version":"1","url":"u","sha256":"s","signature":null})",
        R"({"version":"1","url":"u","sha256":"s","signature":"g","notes":5})",
        R"(["version"])",
        "to nie JSON",
        "",
    };
    for (const char* text : rejected)
        EXPECT_FALSE(UpdateManifest::decode(text)) << text;
}

TEST(UpdateSignature, RoundTripAndEveryDefectIsFalse)
{
    KeyPair keys = keyPair(7);
    KeyPair other = keyPair(8);
    UpdateManifest manifest = signedManifest(keys);
    EXPECT_TRUE(verify(manifest, keys.publicKey));

    UpdateManifest capital = manifest;
    for (char& c : capital.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify(capital, keys.publicKey)) << "the digest is lowered before use";

    struct Case {
        const char* name;
        UpdateManifest manifest;
        std::string key;
    };
    auto changed = [&](auto change) {
        UpdateManifest copy = manifest;
        change(copy);
        return copy;
    };
    // Base64 must be exact: a 32-byte key takes 44 characters, so cutting it to 43 removes only
    // the padding sign and is still refused. The version is signed as text, so v1.4.0 fails
    // although its numbers equal those of 1.4.0.
    const Case cases[] = {
        {"tampered version", changed([](auto& m) { m.version = "1.4.1"; }), keys.publicKey},
        {"leading letter in the version", changed([](auto& m) { m.version = "v1.4.0"; }), keys.publicKey},
        {"tampered digest", changed([](auto& m) { m.sha256[0] = '0'; }), keys.publicKey},
        {"signed by another key", changed([&](auto& m) { m.signature = sign("1.4.0", kDigest, other.seed); }),
         keys.publicKey},
        {"truncated signature", changed([](auto& m) { m.signature = m.signature.substr(0, 60); }), keys.publicKey},
        {"signature with a line break", changed([](auto& m) { m.signature.insert(40, "\n"); }), keys.publicKey},
        {"key with a space", manifest, keys.publicKey.substr(0, 20) + " " + keys.publicKey.substr(20)},
        {"key without padding", manifest, keys.publicKey.substr(0, 43)},
        {"31-byte key", manifest, std::string("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==")},
        {"empty key", manifest, ""},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(verify(c.manifest, c.key)) << c.name;
    // The signed bytes are a prefix, the version and the lowered digest, joined by line feeds with
    // none at the end. Any change to this form invalidates signatures already made.
    EXPECT_EQ(signedMessage("1.4.0", "AB"), "talvomat\n1.4.0\nab");
}

TEST(UpdateSignature, SignRefusesBadKeys)
{
    // The first text is not base64; the second decodes to three bytes where a seed needs 32.
    EXPECT_THROW(sign("1", kDigest, "nie base64!"), UpdateError);
    EXPECT_THROW(sign("1", kDigest, "AAAA"), UpdateError);
    EXPECT_THROW(sign("1", kDigest, "AAAA"), TalvoCore::Support::UserError);
}

TEST(UpdateCheck, OutcomesAndTheirTexts)
{
    KeyPair keys = keyPair(7);
    auto body = [&](const UpdateManifest& m) { return m.encode(); };

    CheckOutcome offer = assess(body(signedManifest(keys)), "1.3.9", keys.publicKey);
    EXPECT_EQ(offer.kind, CheckOutcome::Kind::Offer);
    EXPECT_EQ(offer.manifest, signedManifest(keys));

    // Correctly signed, so the lower version alone decides the outcome. The text names the running
    // version, not the one in the manifest.
    CheckOutcome older = assess(body(signedManifest(keys, "1.3.0")), "1.3.9", keys.publicKey);
    EXPECT_EQ(older.kind, CheckOutcome::Kind::UpToDate);
    EXPECT_EQ(older.message, "Masz najnowszą wersję");
    EXPECT_EQ(older.informative, "Talvomat 1.3.9.");

    UpdateManifest tampered = signedManifest(keys);
    tampered.version = "1.5.0";
    CheckOutcome rejected = assess(body(tampered), "1.3.9", keys.publicKey);
    EXPECT_EQ(rejected.kind, CheckOutcome::Kind::BadSignature);
    EXPECT_EQ(rejected.message, "Aktualizacja odrzucona");
    EXPECT_EQ(rejected.informative, "Wydanie 1.5.0 ma nieprawidłowy podpis.");

    CheckOutcome garbage = assess("<html>", "1.3.9", keys.publicKey);
    EXPECT_EQ(garbage.kind, CheckOutcome::Kind::NotAManifest);
    EXPECT_EQ(garbage.message, "Nie udało się sprawdzić aktualizacji");
    EXPECT_EQ(garbage.informative, "Serwer odpowiedział kodem 200.");

    EXPECT_EQ(assess(body(signedManifest(keys)), "1.3.9", "").kind, CheckOutcome::Kind::NotConfigured);
    EXPECT_FALSE(isConfigured()) << "this build names no update server";
    EXPECT_EQ(defaultFeed(), "");
}

TEST(UpdateDigest, BytesAndFiles)
{
    EXPECT_EQ(sha256Hex("test"), kDigest);
    TempFolder temp;
    EXPECT_EQ(sha256HexOfFile(temp.write("pusty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Three mebibytes and 17 bytes, so reading in blocks of a power of two ends with a short one
    // that must be hashed too.
    std::string big(3 * 1048576 + 17, 'x');
    EXPECT_EQ(sha256HexOfFile(temp.write("duzy", big)), sha256Hex(big));
    EXPECT_THROW(sha256HexOfFile(temp / "nie-ma"), TalvoCore::Files::FileError);
}

} // namespace

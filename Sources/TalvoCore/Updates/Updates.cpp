/*
 * Orders version texts, makes and checks Ed25519 release signatures, hashes packages and writes
 * the restart script. `sign` and `verify` build their bytes through the same `signedMessage`, so
 * changing it invalidates signatures already made. `verify` takes the digest from the manifest as
 * given; that a package really has this digest must be established separately with the SHA-256
 * functions. The only state kept between calls is the result of initialising libsodium.
 */
#include "TalvoCore/Updates/Updates.h"

#include "TalvoCore/Claude/ClaudeSettings.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Updates/UpdateError.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sodium.h>
#include <unicode/uchar.h>
#include <unistd.h>

// Build settings (CMake cache variables TALVO_UPDATE_HOST, TALVO_UPDATE_PUBLIC_KEY
// and TALVO_APP_IDENTIFIER); empty unless the build names them.
#ifndef TALVO_UPDATE_HOST
#define TALVO_UPDATE_HOST ""
#endif
#ifndef TALVO_UPDATE_PUBLIC_KEY
#define TALVO_UPDATE_PUBLIC_KEY ""
#endif
#ifndef TALVO_APP_IDENTIFIER
#define TALVO_APP_IDENTIFIER "talvomat"
#endif

namespace TalvoCore::Updates {

namespace {

constexpr std::size_t kDigestPiece = 1u << 20;

bool sodiumReady()
{
    // sodium_init returns 0 on first success, 1 when already initialised and -1 on failure, so 1
    // must count as ready. The static runs it once, and a failure is remembered for the rest of
    // the run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Standard, padded Base64 with nothing else tolerated (no blanks, no line breaks).
std::optional<std::string> strictBase64(std::string_view text)
{
    std::string out(text.size(), '\0');
    std::size_t decoded = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success, so only the comparison with the text's end rejects trailing blanks or line breaks.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &decoded, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    out.resize(decoded);
    return out;
}

std::string base64(const unsigned char* bytes, std::size_t length)
{
    // The length macro counts the closing NUL: a 64-byte signature needs 89, and the resize to
    // strlen leaves the 88 characters of text.
    std::string out(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string hex(const unsigned char* bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

struct Version {
    std::string_view core;
    std::optional<std::string_view> label;
};

Version split(std::string_view version)
{
    // Only the first dash separates: "1.2.0-rc-1" has the core "1.2.0" and the label "rc-1".
    std::size_t dash = version.find('-');
    if (dash == std::string_view::npos)
        return {version, std::nullopt};
    return {version.substr(0, dash), version.substr(dash + 1)};
}

} // namespace

std::string defaultFeed()
{
    std::string host = TALVO_UPDATE_HOST;
    return host.empty() ? std::string() : "https://" + host + "/assets/talvomat/latest.json";
}

std::string publicKey() { return TALVO_UPDATE_PUBLIC_KEY; }

bool isConfigured() { return !defaultFeed().empty() && !publicKey().empty(); }

std::string applicationIdentifier() { return TALVO_APP_IDENTIFIER; }

std::vector<std::int64_t> parts(std::string_view text)
{
    std::vector<std::int64_t> numbers;
    std::u32string points = Text::toCodePoints(text);
    std::size_t i = 0;
    while (i < points.size()) {
        if (u_getIntPropertyValue(static_cast<UChar32>(points[i]), UCHAR_NUMERIC_TYPE) == U_NT_NONE) {
            ++i;
            continue;
        }
        // The whole run is consumed before it is judged, so "1²" is dropped as one piece and does
        // not leave a 1. "2.10b3" gives {2, 10, 3}.
        std::string run;
        bool ascii = true;
        for (; i < points.size() && u_getIntPropertyValue(static_cast<UChar32>(points[i]), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
             ++i) {
            ascii = ascii && points[i] >= U'0' && points[i] <= U'9';
            // The cast loses bits of characters beyond one byte; `ascii` is then false, so the
            // mangled run is never used.
            run += static_cast<char>(points[i]);
        }
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
        if (ascii && error == std::errc() && end == run.data() + run.size())
            numbers.push_back(value);
    }
    return numbers;
}

bool isNewer(std::string_view candidate, std::string_view installed)
{
    Version a = split(candidate);
    Version b = split(installed);
    std::vector<std::int64_t> coreA = parts(a.core);
    std::vector<std::int64_t> coreB = parts(b.core);
    for (std::size_t i = 0; i < std::max(coreA.size(), coreB.size()); ++i) {
        // Padding with 0 makes "1.2" equal to "1.2.0", while "1.10" beats "1.9" because parts
        // compare as numbers.
        std::int64_t x = i < coreA.size() ? coreA[i] : 0;
        std::int64_t y = i < coreB.size() ? coreB[i] : 0;
        if (x != y)
            return x > y;
    }
    // Equal cores: "1.2.0" is newer than "1.2.0-beta.3", not the reverse, and two versions without
    // a label are equal, so neither is newer.
    if (!a.label || !b.label)
        return !a.label && b.label;
    // Lexicographic, a list that is a prefix of the other counting as smaller.
    return parts(*a.label) > parts(*b.label);
}

std::string signedMessage(std::string_view version, std::string_view sha256)
{
    // Lower-casing lets a digest written in upper case produce the same signed bytes.
    return "talvomat\n" + std::string(version) + "\n" + Text::lowercased(sha256);
}

bool verify(const UpdateManifest& manifest, std::string_view publicKeyBase64)
{
    if (!sodiumReady())
        return false;
    auto key = strictBase64(publicKeyBase64);
    auto signature = strictBase64(manifest.signature);
    // The verification call takes bare pointers and reads 32 key bytes and 64 signature bytes, so
    // both lengths must be settled first.
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES || !signature || signature->size() != crypto_sign_BYTES)
        return false;
    std::string message = signedMessage(manifest.version, manifest.sha256);
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(key->data()))
        == 0;
}

std::string sign(std::string_view version, std::string_view sha256, std::string_view privateKeyBase64)
{
    if (!sodiumReady())
        throw UpdateError("Nie można uruchomić biblioteki kryptograficznej.");
    auto seed = strictBase64(privateKeyBase64);
    if (!seed)
        throw UpdateError("Klucz prywatny nie jest poprawnym tekstem Base64.");
    if (seed->size() != crypto_sign_SEEDBYTES)
        throw UpdateError("Klucz prywatny musi mieć 32 bajty (ziarno Ed25519).");
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // The 32-byte seed is expanded into the key pair libsodium signs with, and the decoded seed is
    // wiped as soon as it has served. sodium_memzero is needed because a plain memset before the
    // end of a lifetime may be optimised away.
    crypto_sign_seed_keypair(publicKey, secretKey, reinterpret_cast<const unsigned char*>(seed->data()));
    sodium_memzero(seed->data(), seed->size());
    std::string message = signedMessage(version, sha256);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    return base64(signature, sizeof signature);
}

std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hex(digest, sizeof digest);
}

std::string sha256HexOfFile(const std::string& path)
{
    const Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // errno is saved first, since building the message can change it.
        int code = errno;
        throw Files::FileError("Nie można otworzyć „" + path + "”: " + Support::errnoText(code), code);
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> piece(kDigestPiece);
    for (;;) {
        // A read may return less than a full piece; only the n bytes received are hashed, and 0
        // marks the end of the file.
        ssize_t n = ::read(fd.get(), piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            throw Files::FileError("Nie można odczytać „" + path + "”: " + Support::errnoText(code), code);
        }
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, piece.data(), static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return hex(digest, sizeof digest);
}

// `kill -0` sends no signal and only asks whether the process can be signalled. The default 300
// probes with 0.2 s pauses wait about 60 s, and the loop breaks as soon as the process is gone.
std::string restartScript(std::int32_t pid, std::string_view app, int probeCount)
{
    using Claude::ClaudeSettings::shellQuote;
    const std::string p = std::to_string(pid);
    std::string script;
    script += "#!/bin/bash\n";
    script += "for i in $(seq 1 " + std::to_string(probeCount) + "); do kill -0 " + p
        + " 2>/dev/null || break; sleep 0.2; done\n";
    script += "# Aplikacja nadal działa (np. okno z pytaniem wstrzymało zamykanie) — nowa wersja uruchomi się następnym "
              "razem.\n";
    // The loop ends the same way after a break and after its last probe, so a further probe tells
    // the two apart.
    script += "if kill -0 " + p + " 2>/dev/null; then exit 1; fi\n";
    // Started in its own session, so it outlives this script and has no terminal.
    script += "setsid -f " + shellQuote(app) + "/bin/Talvomat >/dev/null 2>&1 </dev/null\n";
    return script;
}

} // namespace TalvoCore::Updates

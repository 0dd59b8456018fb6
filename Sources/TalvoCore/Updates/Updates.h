#pragma once

// The stateless half of the self-updater: the feed's address and the release
// key (both build settings), the version order, the message a release
// signature covers, the signature check, SHA-256 digests, and the script that
// swaps the install folder once the application has quit.
//
// A release signs "talvomat\n" + version + "\n" + lower-case digest of the
// package with Ed25519; the URL and notes are not covered, the package is
// bound to the signature through its digest.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TalvoCore/Updates/UpdateManifest.h"

namespace TalvoCore::Updates {

/// "https://<host>/assets/talvomat/latest.json"; empty when the build names
/// no update server.
std::string defaultFeed();

/// Base64 of the 32-byte release public key; empty when the build has none.
std::string publicKey();

/// Both the feed and the key are set in this build.
bool isConfigured();

/// The application's identifier as packages carry it in Info.json (its
/// desktop-file name).
std::string applicationIdentifier();

/// Numbers of a version text: runs of Unicode number characters read as
/// decimal int64; runs that do not read (other digits, too large) are dropped.
std::vector<std::int64_t> parts(std::string_view text);

/// The candidate is newer than the installed version: numeric cores compared
/// part by part (missing parts are 0), a release above its pre-releases, then
/// pre-release labels by their numbers.
bool isNewer(std::string_view candidate, std::string_view installed);

/// The bytes a release signature covers.
std::string signedMessage(std::string_view version, std::string_view sha256);

/// The manifest's signature is valid for its version and digest under the
/// key. Strict Base64 for both; every defect reads as false, never an error.
bool verify(const UpdateManifest& manifest, std::string_view publicKeyBase64);

/// Release tooling: the Base64 signature for a version and digest with the
/// Base64 32-byte private seed. Throws UpdateError for a malformed key.
std::string sign(std::string_view version, std::string_view sha256, std::string_view privateKeyBase64);

/// 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
/// The same of a file, read in pieces of 1 MiB. Throws Files::FileError.
std::string sha256HexOfFile(const std::string& path);

/// The bash script that waits for `pid` to end (300 × 0.2 s unless
/// `probeCount` says otherwise, for tests), then starts the program of the
/// install folder `app` detached. When the old process outlives the wait it
/// starts nothing and exits with 1; the new version then starts next time.
std::string restartScript(std::int32_t pid, std::string_view app, int probeCount = 300);

} // namespace TalvoCore::Updates

/*
 * Turns the body of an update feed into the outcome to show or the release to offer. assess()
 * returns at the first test that settles the matter, so the signature is verified only for a newer
 * version: with 2.0 installed, a manifest for 2.0 gives UpToDate whatever its signature. Only an
 * offer carries the manifest.
 */
#include "TalvoCore/Updates/UpdateCheck.h"

#include "TalvoCore/Updates/Updates.h"

namespace TalvoCore::Updates {

CheckOutcome assess(std::string_view body, std::string_view installedVersion, std::string_view publicKeyBase64)
{
    // Comes before decoding, so without a key even an unreadable body gives NotConfigured.
    if (publicKeyBase64.empty())
        return notConfigured();
    auto manifest = UpdateManifest::decode(body);
    if (!manifest)
        return {CheckOutcome::Kind::NotAManifest, std::nullopt, "Nie udało się sprawdzić aktualizacji",
                "Serwer odpowiedział kodem 200."};
    if (!isNewer(manifest->version, installedVersion))
        return {CheckOutcome::Kind::UpToDate, std::nullopt, "Masz najnowszą wersję",
                "Talvomat " + std::string(installedVersion) + "."};
    if (!verify(*manifest, publicKeyBase64))
        return {CheckOutcome::Kind::BadSignature, std::nullopt, "Aktualizacja odrzucona",
                "Wydanie " + manifest->version + " ma nieprawidłowy podpis."};
    return {CheckOutcome::Kind::Offer, std::move(manifest), {}, {}};
}

CheckOutcome notConfigured()
{
    return {CheckOutcome::Kind::NotConfigured, std::nullopt, "Aktualizacje nie są skonfigurowane",
            "Ta kompilacja Talvomat nie ma adresu serwera aktualizacji ani klucza do sprawdzania podpisów."};
}

} // namespace TalvoCore::Updates

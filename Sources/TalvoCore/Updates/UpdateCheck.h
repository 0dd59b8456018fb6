#pragma once

// What an answer of the update feed means for the installed version, with the
// texts a check on demand shows. The order is fixed: a body that is not a
// manifest, then the version order, then the signature; nothing is offered
// that does not verify.

#include <optional>
#include <string>
#include <string_view>

#include "TalvoCore/Updates/UpdateManifest.h"

namespace TalvoCore::Updates {

struct CheckOutcome {
    enum class Kind {
        Offer,         ///< a newer, correctly signed release: `manifest` is set
        UpToDate,      ///< not newer than the installed version
        BadSignature,  ///< newer, but the signature does not verify
        NotAManifest,  ///< the body does not decode
        NotConfigured, ///< this build names no update server or key
    };
    Kind kind = Kind::NotAManifest;
    std::optional<UpdateManifest> manifest;
    /// The alert's message and informative text for a check on demand
    /// (empty for an offer, which the caller builds).
    std::string message;
    std::string informative;

    bool operator==(const CheckOutcome&) const = default;
};

/// Judges a feed body (received with HTTP status 200).
CheckOutcome assess(std::string_view body, std::string_view installedVersion, std::string_view publicKeyBase64);

/// The outcome of a check in a build without an update server or key.
CheckOutcome notConfigured();

} // namespace TalvoCore::Updates

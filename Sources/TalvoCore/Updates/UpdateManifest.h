#pragma once

// The record the update feed serves. Decoding is strict: the four required
// keys must be present strings; "notes" and "published" may be absent or
// null, but a present value of another type rejects the manifest. Unknown
// keys are ignored.

#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Updates {

struct UpdateManifest {
    std::string version;   ///< the offered release; its Info.json must carry exactly this
    std::string url;       ///< the package, a ZIP holding the folder "Talvomat/"
    std::string sha256;    ///< of the package, hexadecimal in either case
    std::string signature; ///< standard Base64 of the Ed25519 signature over signedMessage()
    std::optional<std::string> notes;
    std::optional<std::string> published;

    bool operator==(const UpdateManifest&) const = default;

    /// The manifest in the bytes, or nullopt when they are not one.
    static std::optional<UpdateManifest> decode(std::string_view bytes);

    /// Compact JSON; absent optional fields are left out.
    std::string encode() const;
};

} // namespace TalvoCore::Updates

/*
 * Converts the update manifest between JSON text and its struct. decode and encode must keep using
 * the same key names, or a written manifest no longer reads back.
 */
#include "TalvoCore/Updates/UpdateManifest.h"

#include "TalvoCore/Json/Json.h"

namespace TalvoCore::Updates {

std::optional<UpdateManifest> UpdateManifest::decode(std::string_view bytes)
{
    auto object = Json::parseObject(bytes);
    if (!object)
        return std::nullopt;
    // The helpers report a missing or wrongly typed value by throwing DecodeError; turned into
    // nullopt here, it means no half-filled manifest gets out.
    try {
        UpdateManifest manifest;
        manifest.version = Json::requireString(*object, "version");
        manifest.url = Json::requireString(*object, "url");
        manifest.sha256 = Json::requireString(*object, "sha256");
        manifest.signature = Json::requireString(*object, "signature");
        manifest.notes = Json::optionalString(*object, "notes");
        manifest.published = Json::optionalString(*object, "published");
        return manifest;
    } catch (const Json::DecodeError&) {
        return std::nullopt;
    }
}

std::string UpdateManifest::encode() const
{
    Json::Value object = {{"version", version}, {"url", url}, {"sha256", sha256}, {"signature", signature}};
    // Added only when set, so an absent value is not written as null.
    if (notes)
        object["notes"] = *notes;
    if (published)
        object["published"] = *published;
    return Json::compact(object);
}

} // namespace TalvoCore::Updates

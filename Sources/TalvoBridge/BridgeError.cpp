/*
 * Builds the Polish sentence for a bridge error before the base class is constructed, since
 * UserError takes the finished text; the kind and code are kept beside it, so errors are compared
 * by these two and not by their wording or folder.
 */
#include "TalvoBridge/BridgeError.h"

#include "TalvoCore/Claude/BridgePaths.h"

#include <string>
#include <system_error>

namespace TalvoBridge {

namespace {

std::string describe(BridgeError::Kind kind, int code, const std::string& path)
{
    // Called only for the three kinds that carry an errno, so the default code 0 is not put into
    // words for the others.
    auto system = [code] { return TalvoCore::Support::errnoText(code); };
    switch (kind) {
    case BridgeError::Kind::Socket:
        return "nie można utworzyć gniazda: " + system();
    case BridgeError::Kind::Bind:
        return "nie można przypisać gniazda do ścieżki: " + system();
    case BridgeError::Kind::Listen:
        return "gniazdo nie może przyjmować połączeń: " + system();
    case BridgeError::Kind::PathTooLong:
        return "ścieżka gniazda jest dłuższa niż " + std::to_string(TalvoCore::Claude::BridgePaths::maxSocketPathLength()) + " bajtów";
    case BridgeError::Kind::InvalidPath:
        return "ścieżka gniazda jest pusta albo zawiera bajt zerowy";
    case BridgeError::Kind::NotASocket:
        return "pod ścieżką gniazda stoi coś, co nie jest gniazdem (zostawione bez zmian)";
    case BridgeError::Kind::InUse:
        return "pod ścieżką gniazda odpowiada już inny serwer";
    case BridgeError::Kind::UnsafeFolder:
        return "katalog gniazda należy do innego użytkownika albo mogą w nim pisać inni: " + path;
    }
    // Reached only by a value outside the enumerators, as every case returns.
    return "nieznany błąd gniazda";
}

} // namespace

BridgeError::BridgeError(Kind kind, int code, const std::string& path)
    : TalvoCore::Support::UserError(describe(kind, code, path))
    , m_kind(kind)
    , m_code(code)
{
}

} // namespace TalvoBridge

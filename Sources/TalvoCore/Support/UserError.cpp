/*
 * Maps an error number to a short phrase through one switch. The number is an argument and errno
 * itself is never read, so a caller must save errno before any call that may change it. The
 * phrases begin in lower case and have no full stop, so they fit inside a longer sentence.
 */
#include "TalvoCore/Support/UserError.h"

#include <cerrno>
#include <cstring>

namespace TalvoCore::Support {

std::string errnoText(int code)
{
    switch (code) {
    case ENOENT:
        return "nie ma takiego pliku ani folderu";
    case EACCES:
    case EPERM:
        return "brak uprawnień";
    case ENOSPC:
        return "brak miejsca na dysku";
    case EDQUOT:
        return "przekroczony limit miejsca na dysku";
    case EFBIG:
        return "plik przekracza największy dozwolony rozmiar";
    case EEXIST:
        return "plik już istnieje";
    case EBUSY:
        return "zasób jest zajęty";
    case EROFS:
        return "system plików jest tylko do odczytu";
    case ENOTDIR:
        return "część ścieżki nie jest folderem";
    case EISDIR:
        return "to jest folder";
    case ENOTEMPTY:
        return "folder nie jest pusty";
    case E2BIG:
        return "argumenty i środowisko programu przekraczają systemowy limit";
    default:
        // strerror_r's GNU form returns its text, which may not be the buffer.
        char buffer[256];
        // The text is copied into the returned string before `buffer` goes out of scope.
        return ::strerror_r(code, buffer, sizeof buffer);
    }
}

} // namespace TalvoCore::Support

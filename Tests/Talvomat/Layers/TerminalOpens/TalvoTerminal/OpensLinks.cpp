// Read only by the AppTerminal…Refused tests, which expect the layer check to
// refuse it: a file of the terminal that opens a link itself and reaches the
// application's opener.
#include "TalvoServices/Opener.h"

#include <QDesktopServices>
#include <QUrl>

void openLink(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

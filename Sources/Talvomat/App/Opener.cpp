/*
 * Opens files, folders and web links through the desktop, behind an Opener that can be swapped.
 * opener() hands out the set replacement if there is one and otherwise a single DesktopOpener.
 * Revealing a file goes over the D-Bus session bus to the file manager and falls back to opening
 * the containing folder. Opening a file asks first when that could start a program, and openLink()
 * lets nothing but http and https URLs through.
 */
#include "App/Opener.h"

#include "App/DialogService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

class DesktopOpener final : public Opener {
public:
    void reveal(const QString& path) override
    {
        const QString folder = QFileInfo(path).absolutePath();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus there is no file manager to ask, so the folder opens without the
        // file being selected.
        if (!bus.isConnected()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // The call is asynchronous so that a slow file manager does not block the window; after
        // 3000 ms without a reply it counts as an error. The lambda holds its own copy of the
        // folder because reveal() has returned by then.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            if (QDBusPendingReply<>(*pending).isError())
                QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
    }

    bool openWithDefault(const QString& path) override
    {
        const QFileInfo info(path);
        // Folders usually carry the execute bit too, so isFile() keeps them from raising the
        // question. A .desktop name asks whatever its permissions are, and in any case, as in
        // "Tool.DESKTOP".
        const bool runsSomething = (info.isFile() && info.isExecutable())
                                   || path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
        if (runsSomething) {
            DialogAlert alert{QStringLiteral("Otworzyć „%1”?").arg(info.fileName()),
                              QStringLiteral("To program albo skrót do programu: otwarcie może go uruchomić."),
                              {QStringLiteral("Otwórz"), QStringLiteral("Anuluj")}};
            // An answer of 0, the position of the first button, goes on to open; any other answer
            // returns false with nothing opened.
            if (dialogService().alert(nullptr, alert) != 0)
                return false;
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

} // namespace

bool Opener::isWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // An http URL without a host is refused, as is a file: URL.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool Opener::openLink(const QUrl& url)
{
    return isWebLink(url) && QDesktopServices::openUrl(url);
}

namespace {

Opener*& replacement()
{
    // Returned by reference, so the same function serves to read the pointer and to set it.
    static Opener* current = nullptr;
    return current;
}

} // namespace

Opener& opener()
{
    static DesktopOpener desktop;
    return replacement() ? *replacement() : desktop;
}

void setOpener(Opener* replacementOpener)
{
    // The pointer is stored without taking ownership: the object has to outlive its use here. Null
    // brings the desktop opener back.
    replacement() = replacementOpener;
}

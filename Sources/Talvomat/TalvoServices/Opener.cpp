/*
 * Hands files and links to the desktop. A reveal first asks the file manager over D-Bus and, when
 * there is no session bus or the reply is an error, falls back to xdg-open on the enclosing
 * folder. Both waits are asynchronous, so reveal() returns before the outcome is known and a
 * failed fallback appears later as a dialog. Links pass isOpenable() before browse() is called.
 * Callers reach all this through opener(), which picks the injected replacement when one is set
 * and the desktop one otherwise.
 */
#include "TalvoServices/Opener.h"

#include "TalvoServices/DialogService.h"
#include "TalvoServices/NativePath.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// "/home/a/b.txt" gives "/home/a". A slash at position 0 ("/b.txt") or no slash at all (-1) gives
// "/", so the result is never empty.
QString revealedFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

void sayNoFileManager(const QString& path)
{
    // Without a slash lastIndexOf() gives -1, and the + 1 turns that into the whole path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    DialogAlert alert{QStringLiteral("Żaden menedżer plików nie odpowiedział"),
                      QStringLiteral("Nie udało się pokazać „%1”. Zainstaluj menedżer plików (na przykład Nautilus, "
                                     "Dolphin albo Thunar) albo otwórz folder samodzielnie: %2")
                          .arg(NativePath::shown(name), NativePath::shown(revealedFolder(path))),
                      {}};
    dialogService().alert(nullptr, alert);
}

// `folder` through xdg-open, told apart from nothing at all: without a
// desktop's file manager a click would otherwise do nothing anyone can see.
// `path` is the item the user asked to see.
void openFolder(const QString& folder, const QString& path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        // Queued, so the dialog opens after the caller has returned, as it does on the two process
        // failure paths below.
        QMetaObject::invokeMethod(qApp, [path] { sayNoFileManager(path); }, Qt::QueuedConnection);
        return;
    }
    // No parent: quitting must not end a file manager xdg-open waits for.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({QString::fromLatin1(NativePath::url(folder).toEncoded())});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A program that started ends here; one that never started emits only errorOccurred. Each
    // handler therefore deletes the process and reports for its own case.
    QObject::connect(
        process, &QProcess::finished, process,
        [process, path](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (status != QProcess::NormalExit || code != 0)
                sayNoFileManager(path);
        },
        Qt::QueuedConnection);
    QObject::connect(
        process, &QProcess::errorOccurred, process,
        [process, path](QProcess::ProcessError error) {
            // A crash emits finished as well, so handling it here too would show the message
            // twice.
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            sayNoFileManager(path);
        },
        Qt::QueuedConnection);
    process->start();
}

class DesktopOpener final : public Opener {
public:
    void reveal(const QString& path) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolder(revealedFolder(path), path);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The URI carries the name's own bytes, percent-encoded.
        call << QStringList{QString::fromLatin1(NativePath::url(path).toEncoded())} << QString();
        // The call does not block: the watcher reports a reply, an error or the 3000 ms timeout,
        // and the last two both lead to the folder fallback.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            if (QDBusPendingReply<>(*pending).isError())
                openFolder(revealedFolder(path), path);
        });
    }

    // For a folder, true means only that opening was requested: xdg-open may still fail, and the
    // user then learns it from the dialog.
    bool openWithDefault(const QString& path) override
    {
        // The path's own bytes: a name that is not UTF-8 must still be asked about.
        const QByteArray bytes = NativePath::encode(path);
        // stat() follows symbolic links, so a link to a folder takes the folder branch and a link
        // to an executable is asked about.
        struct stat info {};
        const bool exists = ::stat(bytes.constData(), &info) == 0;
        if (exists && S_ISDIR(info.st_mode)) {
            openFolder(path, path);
            return true;
        }
        const bool isFile = exists && S_ISREG(info.st_mode);
        // Folders have already returned, so their execute bit does not matter here. The .desktop
        // test goes by name alone and applies without an execute bit, in either letter case.
        const bool runsSomething = (isFile && ::access(bytes.constData(), X_OK) == 0)
                                   || path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
        if (runsSomething) {
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            DialogAlert alert{QStringLiteral("Otworzyć „%1”?").arg(NativePath::shown(name)),
                              QStringLiteral("To program albo skrót do programu: otwarcie może go uruchomić."),
                              {QStringLiteral("Otwórz"), QStringLiteral("Anuluj")}};
            // 0 is the first button, "Otwórz"; any other answer counts as declining.
            if (dialogService().alert(nullptr, alert) != 0)
                return false;
        }
        return QDesktopServices::openUrl(NativePath::url(path));
    }
};

} // namespace

bool Opener::isOpenable(const QUrl& url, Links allowed)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return allowed == Links::WebAndMail && !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool Opener::openLink(const QUrl& url, Links allowed)
{
    // The && keeps browse() from being reached for a refused link, so an override of browse() sees
    // only links that passed.
    return isOpenable(url, allowed) && browse(url);
}

bool Opener::browse(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

namespace {

// Returns a reference to the pointer itself, so that setOpener() can assign through it.
Opener*& replacement()
{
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
    replacement() = replacementOpener;
}

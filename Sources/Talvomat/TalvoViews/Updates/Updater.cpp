/*
 * Checks a feed for a newer version, offers it and replaces the running install. `check` fetches
 * the manifest and has `assess` judge it; an offer goes to `handle`, which only announces it for a
 * system install and otherwise asks and calls `installUpdate`. That streams the package to a
 * temporary file and prepares it on the worker thread. `downloaded` takes the result back on the
 * GUI thread and passes it to `swap`, which exchanges the folders and starts the restart script.
 * `m_busy` keeps checks out during a request or download, and `idle` tells when it ends.
 */
#include "TalvoViews/Updates/Updater.h"

#include "TalvoServices/DialogService.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Support/TalvoCoreInfo.h"
#include "TalvoCore/Support/UserError.h"
#include "TalvoViews/Updates/ProgressWindow.h"
#include "TalvoCore/Updates/UpdateCheck.h"
#include "TalvoCore/Updates/UpdateError.h"
#include "TalvoCore/Updates/UpdatePackage.h"
#include "TalvoCore/Updates/Updates.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeySequence>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace Updates = TalvoCore::Updates;
using TalvoCore::Updates::UpdateManifest;

namespace {

constexpr std::uint64_t kInfoLimit = 1u << 20;
// A manifest is a few hundred bytes; an answer past this is not one, and is
// not held in memory to find that out.
constexpr qint64 kFeedLimit = 1 << 20;

/// Loopback as a URL names it: "localhost", 127.0.0.0/8, ::1.
bool isLoopback(const QString& host)
{
    if (host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return true;
    // Exactly four parts are required, so a name that merely begins with 127, such as
    // 127.0.0.1.example.org, is not taken for this machine.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    // `toUInt` gives 0 for a part that is no number, which passes the limit of 255, so `number`
    // has to decide. It is set by the call and must be read after it.
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        bool number = false;
        return part.toUInt(&number) <= 255 && number;
    });
}

/// Packages come over HTTPS; plain HTTP only from this machine (a local
/// mirror, the tests). No other scheme, not even on this machine: a file: or
/// ftp: address would install whatever lies there.
bool isAcceptablePackageURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host()));
}

void updaterAlert(const QString& title, const QString& info,
                  DialogAlert::Style style = DialogAlert::Style::Warning)
{
    dialogService().alert(nullptr, DialogAlert{title, info, {}, style});
}

/// The cause of the write that just failed, in Polish (errno is still its).
QString writeFailure()
{
    // `errno` is read before anything else, as the calls that build the text may change it. A
    // failure that left it at 0 is reported as an input/output error rather than as success.
    const int code = errno;
    return QString::fromStdString(TalvoCore::Support::errnoText(code ? code : EIO)) + QStringLiteral(".");
}

void startDetached(const std::string& script)
{
    // The script outlives this call, so its output goes to /dev/null. The descriptor stays open
    // until the function ends, after `run`.
    const TalvoCore::Support::FileDescriptor devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    TalvoCore::Process::Options options;
    // setsid -f: the script runs in a session of its own, so the hang-up the
    // application sends its panes' process groups at quit cannot reach it.
    // Its text is an argument: no file to write, none to leave behind.
    options.arguments = {"setsid", "-f", "/bin/bash", "-c", script, "talvomat-restart"};
    options.standardOutputDescriptor = devNull.get();
    options.discardStandardError = true;
    options.timeout = 30;
    // `setsid -f` forks and returns at once, so the time limit and the result concern the launch,
    // not the script's own run.
    const auto result = TalvoCore::Process::run(options);
    if (!result.succeeded())
        throw TalvoCore::Updates::UpdateError("Nie udało się uruchomić skryptu ponownego uruchomienia.");
}

} // namespace

Updater::Install Updater::runningInstall()
{
    return installAt(QCoreApplication::applicationDirPath().toStdString());
}

// `bin` is the folder of the executable: /opt/Talvomat/bin gives the install folder /opt/Talvomat.
// Only an Info.json with the expected identifier makes it a bundle; otherwise `isBundle` stays
// false and the version is the one from TalvoCoreInfo.
Updater::Install Updater::installAt(const std::string& bin)
{
    Install result;
    result.folder = TalvoCore::Files::parentPath(bin);
    result.version = TalvoCore::Support::TalvoCoreInfo::version;
    auto info = TalvoCore::Files::readFile(TalvoCore::Files::joinPath(result.folder, "Info.json"), kInfoLimit);
    auto object = info ? TalvoCore::Json::parseObject(*info) : std::nullopt;
    if (object && TalvoCore::Json::string(*object, "identifier") == Updates::applicationIdentifier()) {
        result.isBundle = true;
        result.packaged = TalvoCore::Json::string(*object, "package").has_value();
        if (auto version = TalvoCore::Json::string(*object, "version"); version && !version->empty())
            result.version = *version;
    }
    return result;
}

// An empty callback is replaced here, so later calls need no check: no session counts as active,
// and the script starts through `startDetached`.
Updater::Updater(Preferences& preferences, SessionCount activeSessions, ScriptStart startScript, QObject* parent)
    : QObject(parent)
    , install(runningInstall())
    , publicKey(Updates::publicKey())
    , identifier(Updates::applicationIdentifier())
    , m_preferences(preferences)
    , m_activeSessions(activeSessions ? std::move(activeSessions) : [] { return 0; })
    , m_startScript(startScript ? std::move(startScript) : startDetached)
{
    // One thread runs the jobs one at a time in the order queued, so cleanup and the preparing of
    // a package cannot overlap.
    m_pool.setMaxThreadCount(1);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(false); });
}

HttpClient& Updater::network()
{
    // Loaded at the first request: nothing is asked of the network before
    // the first check, some seconds after the start.
    if (!m_network)
        m_network = HttpClient::make();
    return *m_network;
}

Updater::~Updater()
{
    // The progress window was made without a parent, so it is deleted here once the running jobs
    // are done.
    m_pool.waitForDone();
    delete m_progress;
}

// /opt/Talvomat gives /opt. An empty parent becomes the root, because `access` fails on an empty
// path.
std::string Updater::containingFolder(const std::string& installFolder)
{
    const std::string parent = TalvoCore::Files::parentPath(installFolder);
    return parent.empty() ? std::string("/") : parent;
}

// A hidden neighbour of the install: /opt/Talvomat gives /opt/.Talvomat-poprzednia. `swap` and
// `finishInterruptedUpdate` must name the same folder, or a swap cut short could not be finished.
std::string Updater::backupFolder(const std::string& installFolder)
{
    return TalvoCore::Files::joinPath(containingFolder(installFolder), ".Talvomat-poprzednia");
}

QString Updater::feedURL() const
{
    return m_preferences.updateFeedURL();
}

void Updater::setBusy(bool busy)
{
    m_busy = busy;
    if (!busy)
        emit idle();
}

void Updater::startAutomaticChecks()
{
    if (!m_preferences.updateAutoCheck())
        return;
    // Both timers pass false, so a failed check or no news shows no dialog. The repeating one
    // counts from here, not from the first check.
    QTimer::singleShot(kFirstCheckMs, this, [this] { check(false); });
    m_timer.start();
}

void Updater::finishInterruptedUpdate()
{
    // A download cut short by a kill stays in the temporary folder for good
    // otherwise; one that is still going holds its lock and stays.
    const std::string temporary = QDir::tempPath().toStdString();
    // The jobs hold copies of the paths and do not touch this object. Leftover downloads go for
    // any install; unfinished swaps concern bundles only, as nothing else is swapped.
    m_pool.start([temporary] { Updates::removeLeftoverDownloads(temporary); });
    if (!install.isBundle)
        return;
    const std::string folder = install.folder;
    const std::string backup = backupFolder(folder);
    m_pool.start([folder, backup] { Updates::finishInterruptedSwaps(folder, backup); });
}

// Write access is asked of the containing folder, where the backup is placed, not of the install
// itself. An install that is no bundle gives false here and is turned down in `installUpdate`.
bool Updater::isSystemInstall() const
{
    return install.isBundle && (install.packaged || ::access(containingFolder(install.folder).c_str(), W_OK) != 0);
}

void Updater::check(bool userInitiated)
{
    if (m_busy)
        return;
    const QString feed = feedURL();
    if (feed.isEmpty() || publicKey.empty()) {
        if (userInitiated) {
            const auto outcome = Updates::notConfigured();
            updaterAlert(QString::fromStdString(outcome.message), QString::fromStdString(outcome.informative));
        }
        return;
    }
    m_busy = true;
    HttpClient::Request request;
    request.url = QUrl(feed);
    request.timeoutMs = 20000;
    request.maxBodyBytes = kFeedLimit;
    request.headers.append({"User-Agent", "Talvomat/" + QByteArray::fromStdString(install.version)});
    network().send(request, this, {}, [this, userInitiated](const HttpClient::Response& response) {
        const int status = response.status;
        const QByteArray& body = response.body;
        std::optional<QString> failure;
        // A failure with status 0 got no HTTP answer, so only the error text can explain it; a 404
        // is named by its code.
        if (response.tooLarge)
            failure = QStringLiteral("Odpowiedź serwera przekracza 1 MiB.");
        else if (status == 0 && response.failed)
            failure = response.errorText;
        else if (status != 200 || response.failed)
            failure = QStringLiteral("Serwer odpowiedział kodem %1.").arg(status);
        if (failure) {
            setBusy(false);
            if (userInitiated)
                updaterAlert(QStringLiteral("Nie udało się sprawdzić aktualizacji"), *failure);
            return;
        }
        const auto outcome = Updates::assess(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                             install.version, publicKey);
        // Released before any dialog opens; `installUpdate` takes `m_busy` again for the download.
        setBusy(false);
        if (outcome.kind == Updates::CheckOutcome::Kind::Offer) {
            handle(*outcome.manifest, userInitiated);
            return;
        }
        if (userInitiated) {
            // Being up to date is good news, not a warning.
            const auto style = outcome.kind == Updates::CheckOutcome::Kind::UpToDate ? DialogAlert::Style::Information
                                                                                     : DialogAlert::Style::Warning;
            updaterAlert(QString::fromStdString(outcome.message), QString::fromStdString(outcome.informative), style);
        }
    });
}

namespace {

QString notesText(const UpdateManifest& manifest)
{
    if (!manifest.notes || manifest.notes->empty())
        return {};
    return QStringLiteral("\n\nCo nowego:\n") + QString::fromStdString(*manifest.notes);
}

} // namespace

void Updater::announce(const UpdateManifest& manifest, bool userInitiated)
{
    const QString version = QString::fromStdString(manifest.version);
    if (!userInitiated && m_preferences.updateAnnouncedVersion() == version)
        return;
    // Stored for a check by hand too, so a version the user has just read about is not announced
    // again by the timer. A later version differs and is.
    m_preferences.setUpdateAnnouncedVersion(version);
    // Only a package's install is the package manager's to update; one made
    // with `cmake --install` into a folder the user cannot write is updated
    // by installing again, or by an update run with the right to write there.
    const QString how = install.packaged
        ? QStringLiteral("Ta instalacja należy do systemu: nową wersję zainstalujesz z jego pakietów, "
                         "menedżerem pakietów (np. sudo apt upgrade).")
        : QStringLiteral("Nie masz prawa zapisu w %1, więc Talvomat nie podmieni tu sam swoich plików. "
                         "Tę instalację zaktualizujesz, budując nową wersję i instalując ją ponownie "
                         "(cmake --install), albo uruchamiając Talvomat z prawem zapisu w tym folderze "
                         "i wybierając „Sprawdź aktualizacje…”.")
              .arg(QString::fromStdString(containingFolder(install.folder)));
    const QString info = QStringLiteral("Masz ") + QString::fromStdString(install.version) + QStringLiteral(". ")
        + how + notesText(manifest);
    dialogService().alert(nullptr, DialogAlert{QStringLiteral("Nowa wersja Talvomat ") + version, info, {},
                                               DialogAlert::Style::Information});
}

void Updater::handle(const UpdateManifest& manifest, bool userInitiated)
{
    if (isSystemInstall()) {
        announce(manifest, userInitiated);
        return;
    }
    const QString version = QString::fromStdString(manifest.version);
    // Skipping silences automatic checks only; a check by hand still offers the version.
    if (!userInitiated && m_preferences.updateSkippedVersion() == version)
        return;
    QString info = QStringLiteral("Masz ") + QString::fromStdString(install.version) + QStringLiteral(".");
    info += notesText(manifest);
    if (const int busy = m_activeSessions(); busy >= 1)
        info += QStringLiteral("\n\nUwaga: %1 sesji Claude pracuje lub czeka — po restarcie wznowisz je przez %2.")
                    .arg(busy)
                    .arg(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString(QKeySequence::NativeText));
    DialogAlert offer{QStringLiteral("Nowa wersja Talvomat ") + version, info,
                      {QStringLiteral("Zaktualizuj i uruchom ponownie"), QStringLiteral("Później"),
                       QStringLiteral("Pomiń tę wersję")},
                      DialogAlert::Style::Information};
    // A check nobody asked for must not update on a stray Return.
    offer.defaultButton = userInitiated ? 0 : 1;
    offer.escapeButton = 1;
    // The numbers are positions in the button list. The second button, also the answer for Escape,
    // stores nothing, so a later check offers the version again.
    switch (dialogService().alert(nullptr, offer)) {
    case 0:
        installUpdate(manifest);
        break;
    case 2:
        m_preferences.setUpdateSkippedVersion(version);
        break;
    default:
        break;
    }
}

void Updater::installUpdate(const UpdateManifest& manifest)
{
    // Strict parsing makes a malformed address invalid instead of mending it, and the test below
    // refuses it.
    const QUrl url(QString::fromStdString(manifest.url), QUrl::StrictMode);
    if (!isAcceptablePackageURL(url)) {
        updaterAlert(QStringLiteral("Aktualizacja odrzucona"), QStringLiteral("Nieprawidłowy adres paczki."));
        return;
    }
    const std::string folder = containingFolder(install.folder);
    // Asked again although `handle` has looked: an install that is no bundle gets this far, and
    // rights may change while the offer is open.
    if (!install.isBundle || ::access(folder.c_str(), W_OK) != 0) {
        updaterAlert(QStringLiteral("Brak uprawnień"),
                     QStringLiteral("Nie mogę podmienić aplikacji w ") + QString::fromStdString(folder)
                         + QStringLiteral("."));
        return;
    }
    // From here each outcome has to reach `downloaded`, which clears `m_busy` and closes the
    // window; a file that cannot be opened goes there at once.
    m_busy = true;
    m_progress = new ProgressWindow(QStringLiteral("Pobieranie Talvomat ") + QString::fromStdString(manifest.version)
                                    + QStringLiteral("…"));
    m_progress->show();

    // Streamed to a file: a package is never held in memory.
    auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/")
                                                 + QLatin1String(Updates::kDownloadPrefix.data(),
                                                                 static_cast<qsizetype>(Updates::kDownloadPrefix.size()))
                                                 + QStringLiteral("XXXXXX.zip"));
    // The handlers and the worker's job share the file. It is removed when the last of them lets
    // go, so it stays on disk until the package is prepared.
    if (!file->open()) {
        downloaded(std::nullopt, file->errorString());
        return;
    }
    // Held while the file lives: a start meanwhile leaves it alone.
    ::flock(file->handle(), LOCK_EX | LOCK_NB);
    HttpClient::Request request;
    request.url = url;
    // A write that fails (a full temporary folder) fails the download with
    // its cause, rather than as a digest that does not match.
    auto writeError = std::make_shared<QString>();
    network().send(request, this, [file, writeError](const QByteArray& chunk) {
        // A short write counts as a failure. After the first one later chunks are dropped, so the
        // first cause is the one shown.
        if (writeError->isEmpty() && file->write(chunk) != chunk.size())
            *writeError = writeFailure();
    },
                   [this, file, manifest, writeError](const HttpClient::Response& response) {
        // QFile buffers its writes, and the job gets the file by name, so the rest must be written
        // out first. A full disk may show only here.
        if (writeError->isEmpty() && !file->flush())
            *writeError = writeFailure();
        // A write error goes first, since the server's answer may still be a complete 200.
        if (!writeError->isEmpty()) {
            downloaded(std::nullopt, QStringLiteral("Nie udało się zapisać pobranej paczki w ") + QDir::tempPath()
                                         + QStringLiteral(": ") + *writeError);
            return;
        }
        if (response.failed && response.status == 0) {
            downloaded(std::nullopt, response.errorText);
            return;
        }
        if (response.status != 200 || response.failed) {
            downloaded(std::nullopt, QStringLiteral("Pobieranie nie powiodło się."));
            return;
        }
        // Digest and unpacking take seconds for a real package: not on the GUI thread.
        QPointer<Updater> guard(this);
        // Copied on the GUI thread, so the job reads no member of this object.
        const std::string installFolder = install.folder;
        const std::string id = identifier;
        m_pool.start([guard, file, manifest, installFolder, id] {
            std::optional<std::string> prepared;
            QString error;
            // An exception must not leave the pool's thread, where nothing would catch it. It
            // travels on as text, and the empty `prepared` tells `downloaded` of the failure.
            try {
                prepared = Updates::preparePackage(file->fileName().toStdString(), manifest,
                                                   Updates::unpackFolderBeside(installFolder), id);
            } catch (const std::exception& failure) {
                error = QString::fromUtf8(failure.what());
            }
            // `downloaded` works on widgets and shows dialogs, so the call is queued to the GUI
            // thread.
            QMetaObject::invokeMethod(
                guard,
                [guard, prepared, error] {
                    if (guard)
                        guard->downloaded(prepared, error);
                },
                Qt::QueuedConnection);
        });
    });
}

void Updater::downloaded(const std::optional<std::string>& newFolder, const QString& error)
{
    if (m_progress) {
        m_progress->close();
        m_progress->deleteLater();
    }
    // Cleared directly, not through `setBusy`, so that `idle` is emitted after the swap; by then a
    // restart under way has already set `m_restarting`.
    m_busy = false;
    if (newFolder)
        swap(*newFolder);
    else
        updaterAlert(QStringLiteral("Aktualizacja nieudana"), error);
    emit idle();
}

void Updater::swap(const std::string& newFolder)
{
    // The new version lies inside the folder it was unpacked to, so removing that parent after a
    // failed swap clears everything.
    const std::string unpack = TalvoCore::Files::parentPath(newFolder);
    try {
        Updates::swapInstall(install.folder, newFolder, backupFolder(install.folder));
    } catch (const std::exception& failure) {
        // Nothing installed has changed; what was unpacked goes.
        std::error_code ignored;
        std::filesystem::remove_all(unpack, ignored);
        updaterAlert(QStringLiteral("Aktualizacja nieudana"), QString::fromUtf8(failure.what()));
        return;
    }
    // A separate try, because the swap is done: a script that does not start must not remove the
    // new version. It gets this process's id and is started while the program still runs.
    try {
        m_startScript(Updates::restartScript(static_cast<std::int32_t>(::getpid()), install.folder));
    } catch (const std::exception& failure) {
        // The new version is in place; it starts with the next start.
        updaterAlert(QStringLiteral("Zainstalowano nową wersję"),
                     QString::fromUtf8(failure.what()) + QStringLiteral(" Uruchom Talvomat ponownie sam."));
        return;
    }
    // Set before the signal, so that directly connected slots already see it.
    m_restarting = true;
    emit quitForRestart();
}

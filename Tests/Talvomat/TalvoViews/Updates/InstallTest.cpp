// The program as installed and as released: `cmake --install` of this build
// into temporary prefixes (the layout the updater and the desktop rely on),
// the release scripts' manifest under the core's own verification, and a
// user install that takes a release published with a test key on a local
// server: the folders exchanged and the new program started by the real
// script.

#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/ProcessGone.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoCore/Support/TalvoCoreInfo.h"
#include "TalvoViews/Updates/Updater.h"
#include "TalvoCore/Updates/Updates.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace Updates = TalvoCore::Updates;

namespace {

const QString kReleaseFeed = QStringLiteral("/assets/talvomat/latest.json");
const QString kReleaseNotes = QStringLiteral("Poprawki „paneli”\n\t\"i\" \\ skrótów.");

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // No clock of its own: packing takes minutes on a loaded machine, and
    // the test's own time-out still bounds a tool that hangs.
    if (!process.waitForFinished(-1))
        return {};
    const QByteArray errors = process.readAllStandardError();
    if (process.exitCode() != 0)
        qWarning("%s: %s", qPrintable(program), errors.constData());
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

QJsonObject installedJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

/// The command a desktop entry's Exec value names: the value's own escapes
/// undone, then the quoting of an argument, then the doubled "%".
QString desktopExecCommand(QString value)
{
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    QString command;
    if (!value.startsWith(QLatin1Char('"'))) {
        command = value.section(QLatin1Char(' '), 0, 0);
    } else {
        for (qsizetype i = 1; i < value.size() && value[i] != QLatin1Char('"'); ++i) {
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            command += value[i];
        }
    }
    return command.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

/// The process running `executable`, or 0.
pid_t processRunningProgram(const QString& executable)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && pid != ::getpid()
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == executable)
            return pid;
    }
    return 0;
}

} // namespace

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layout_data();
    void layout();
    void manifestListsEveryFileAndUninstallRemovesThem();
    void packagingAndUpdatesLeaveTheUninstallWhole();
    void uninstallRefusesFilesOutsideThePrefix();
    void uninstallRemovesTheFoldersTheInstallMade_data();
    void uninstallRemovesTheFoldersTheInstallMade();
    void releaseManifestVerifies();
    void oneChangedByteIsRejected();
    void userInstallUpdatesItself();

private:
    /// Installs this build into `prefix`; the exit code of `cmake --install`.
    static int install(const QString& prefix);
    QString release(const QString& name) const { return m_root.filePath(QStringLiteral("release/") + name); }

    Preferences m_preferences;
    QTemporaryDir m_root;
    LocalHttpServer m_server;
    QString m_publicKey;
    QByteArray m_manifest;
    pid_t m_restarted = 0;
};

int InstallTest::install(const QString& prefix)
{
    return runTool(QStringLiteral(TALVO_CMAKE_COMMAND),
               {QStringLiteral("--install"), QStringLiteral(TALVO_BUILD_DIR), QStringLiteral("--prefix"), prefix})
        .exitCode;
}

void InstallTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The release script installs into a folder of its own; the build's manifest
    // of the user's install stays as it was.
    const QString buildManifest = QStringLiteral(TALVO_BUILD_DIR "/install_manifest.txt");
    const QString buildRecord = QStringLiteral(TALVO_BUILD_DIR "/talvomat-install.txt");
    const QByteArray userManifest = "/home/someone/.local/bin/talvomat\n";
    const QByteArray userRecord = "/home/someone/.local\n/home/someone/.local/bin/talvomat\n";
    for (const auto& [path, text] : {std::pair{buildManifest, userManifest}, std::pair{buildRecord, userRecord}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // A release published with a key of this run, its package served where the manifest says.
    const QString scripts = QStringLiteral(TALVO_SOURCE_DIR "/scripts/");
    const ToolRun key = runTool(scripts + QStringLiteral("make-release-key.sh"), {m_root.filePath(QStringLiteral("key.pem"))});
    QCOMPARE(key.exitCode, 0);
    m_publicKey = key.output.trimmed();
    QCOMPARE(m_publicKey.size(), 44);
    // A second key pair is never made over the first.
    QCOMPARE(runTool(scripts + QStringLiteral("make-release-key.sh"), {m_root.filePath(QStringLiteral("key.pem"))}).exitCode,
             1);
    const ToolRun made = runTool(scripts + QStringLiteral("make-release.sh"),
                         {QStringLiteral("--notes"), kReleaseNotes, QStringLiteral(TALVO_BUILD_DIR),
                          m_root.filePath(QStringLiteral("key.pem")), m_server.url(QStringLiteral("/assets/talvomat")),
                          m_root.filePath(QStringLiteral("release"))});
    QCOMPARE(made.exitCode, 0);
    for (const auto& [path, text] : {std::pair{buildManifest, userManifest}, std::pair{buildRecord, userRecord}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
    }
    QFile manifest(release(QStringLiteral("latest.json")));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    m_manifest = manifest.readAll();
    const QString package = QStringLiteral("talvomat-%1.zip").arg(TalvoCore::Support::TalvoCoreInfo::version);
    QFile zip(release(package));
    QVERIFY(zip.open(QIODevice::ReadOnly));
    m_server.routes[kReleaseFeed.toUtf8()] = {200, m_manifest};
    m_server.routes[(QStringLiteral("/assets/talvomat/") + package).toUtf8()] = {200, zip.readAll()};
}

void InstallTest::cleanupTestCase()
{
    if (m_restarted && !processIsGone(m_restarted))
        ::kill(m_restarted, SIGKILL);
    SettingsStore::useFile(QString());
}

void InstallTest::layout_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("plain") << QStringLiteral("usr");
    // The desktop entry quotes a command with blanks and shell characters.
    QTest::newRow("blanks and quotes") << QStringLiteral("mój \"dom\" $HOME `x` 100%");
}

void InstallTest::layout()
{
    QFETCH(QString, prefix);
    const QString root = m_root.filePath(prefix);
    QCOMPARE(install(root), 0);
    const QString folder = root + QStringLiteral("/lib/talvomat");
    const QString program = folder + QStringLiteral("/bin/Talvomat");

    // One folder the updater can swap: the programs and the module side by side, Info.json above.
    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(QFileInfo(folder + QStringLiteral("/bin/talvomat-hook")).isExecutable());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/bin/libtalvomat-net.so")));
    const QJsonObject info = installedJson(folder + QStringLiteral("/Info.json"));
    QCOMPARE(info.value(QStringLiteral("identifier")).toString(),
             QString::fromStdString(Updates::applicationIdentifier()));
    QCOMPARE(info.value(QStringLiteral("version")).toString(),
             QString::fromLatin1(TalvoCore::Support::TalvoCoreInfo::version));
    const Updater::Install found = Updater::installAt((folder + QStringLiteral("/bin")).toStdString());
    QVERIFY(found.isBundle);
    QCOMPARE(QString::fromStdString(found.folder), folder);

    // The command, and the desktop entry's Exec, lead to the program in that folder.
    const QString command = root + QStringLiteral("/bin/talvomat");
    QCOMPARE(QFileInfo(command).canonicalFilePath(), QFileInfo(program).canonicalFilePath());
    QFile entry(root + QStringLiteral("/share/applications/talvomat.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList exec;
    QStringList icon;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Exec=")))
            exec << desktopExecCommand(line.mid(5));
        if (line.startsWith(QStringLiteral("Icon=")))
            icon << line.mid(5);
    }
    QCOMPARE(exec, QStringList{command});
    QCOMPARE(icon, QStringList{QStringLiteral("talvomat")});
    QSvgRenderer svg(root + QStringLiteral("/share/icons/hicolor/scalable/apps/talvomat.svg"));
    QVERIFY(svg.isValid());
}

namespace {

/// Every file and link below a folder (links not followed), as full paths.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QDirIterator links(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (links.hasNext()) {
        const QString path = links.next();
        if (QFileInfo(path).isSymLink() && !files.contains(path))
            files << path;
    }
    files.sort();
    return files;
}

/// Every folder below a folder, relative to it, sorted.
QStringList foldersBelow(const QString& root)
{
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << QDir(root).relativeFilePath(it.next());
    folders.sort();
    return folders;
}

} // namespace

void InstallTest::manifestListsEveryFileAndUninstallRemovesThem()
{
    const QString root = m_root.filePath(QStringLiteral("manifest"));
    QCOMPARE(install(root), 0);
    QFile manifestFile(QStringLiteral(TALVO_BUILD_DIR "/install_manifest.txt"));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList listed = QString::fromUtf8(manifestFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    QCOMPARE(listed, filesBelow(root));
    for (const char* expected : {"/share/applications/talvomat.desktop", "/share/man/man1/talvomat.1.gz",
                                 "/share/doc/talvomat/copyright", "/share/icons/hicolor/16x16/apps/talvomat.png",
                                 "/share/icons/hicolor/512x512/apps/talvomat.png"})
        QVERIFY2(listed.contains(root + QLatin1String(expected)), expected);

    // What the updater leaves beside the install folder goes too; the user's own files stay.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/lib/.Talvomat-poprzednia/bin")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/lib/.talvomat-update-1234/Talvomat")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/share/applications")));
    QFile mine(root + QStringLiteral("/share/applications/mine.desktop"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.close();
    const ToolRun removed = runTool(QStringLiteral(TALVO_CMAKE_COMMAND),
        {QStringLiteral("--build"), QStringLiteral(TALVO_BUILD_DIR), QStringLiteral("--target"), QStringLiteral("uninstall")});
    QCOMPARE(removed.exitCode, 0);
    QCOMPARE(filesBelow(root), QStringList{mine.fileName()});
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/lib/talvomat")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/lib/.Talvomat-poprzednia")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/lib/.talvomat-update-1234")));
}

// Building the package stages it through the same install rules; the user's
// own install must still be what the uninstall removes, and a file a
// self-update added to the program's folder goes with it.
void InstallTest::packagingAndUpdatesLeaveTheUninstallWhole()
{
    const QString root = m_root.filePath(QStringLiteral("pakowanie"));
    QCOMPARE(install(root), 0);
    QFile added(root + QStringLiteral("/lib/talvomat/bin/libnowy-modul.so"));
    QVERIFY(added.open(QIODevice::WriteOnly));
    added.close();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/share/applications")));
    QFile mine(root + QStringLiteral("/share/applications/mine.desktop"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.close();

    const QString cpack = QFileInfo(QStringLiteral(TALVO_CMAKE_COMMAND)).absolutePath() + QStringLiteral("/cpack");
    const ToolRun packaged = runTool(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                             QStringLiteral(TALVO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                             m_root.filePath(QStringLiteral("deb"))});
    QCOMPARE(packaged.exitCode, 0);
    QVERIFY(!QDir(m_root.filePath(QStringLiteral("deb"))).entryList({QStringLiteral("talvomat_*.deb")}).isEmpty());

    const ToolRun removed = runTool(QStringLiteral(TALVO_CMAKE_COMMAND),
        {QStringLiteral("--build"), QStringLiteral(TALVO_BUILD_DIR), QStringLiteral("--target"), QStringLiteral("uninstall")});
    QCOMPARE(removed.exitCode, 0);
    QCOMPARE(filesBelow(root), QStringList{mine.fileName()});
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/lib/talvomat")));
}

void InstallTest::uninstallRefusesFilesOutsideThePrefix()
{
    const QString root = m_root.filePath(QStringLiteral("obca-lista"));
    QCOMPARE(install(root), 0);
    // A file of someone else's, outside this install's prefix.
    const QString foreign = m_root.filePath(QStringLiteral("cudzy/plik"));
    QVERIFY(QDir().mkpath(QFileInfo(foreign).absolutePath()));
    QFile file(foreign);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QStringList before = filesBelow(root);
    QFile record(QStringLiteral(TALVO_BUILD_DIR "/talvomat-install.txt"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray original = record.readAll();
    record.close();
    for (const QString& stranger : {foreign, root + QStringLiteral("/../cudzy/plik")}) {
        QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(original + stranger.toUtf8() + '\n');
        record.close();
        const ToolRun refused = runTool(QStringLiteral(TALVO_CMAKE_COMMAND),
            {QStringLiteral("--build"), QStringLiteral(TALVO_BUILD_DIR), QStringLiteral("--target"), QStringLiteral("uninstall")});
        QVERIFY(refused.exitCode != 0);
        QVERIFY(QFileInfo::exists(foreign));
        QCOMPARE(filesBelow(root), before);
    }
    QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write(original);
    record.close();
    QCOMPARE(runTool(QStringLiteral(TALVO_CMAKE_COMMAND),
                 {QStringLiteral("--build"), QStringLiteral(TALVO_BUILD_DIR), QStringLiteral("--target"),
                  QStringLiteral("uninstall")})
                 .exitCode,
             0);
    QVERIFY(filesBelow(root).isEmpty());
    QVERIFY(QFileInfo::exists(foreign));
}

void InstallTest::uninstallRemovesTheFoldersTheInstallMade_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("installs");
    // A prefix that did not exist goes whole, itself too.
    QTest::newRow("a new prefix") << QStringList{} << 1;
    // /usr/local as Debian makes it: bin and share/man empty, an icon theme
    // with a size folder of its own. They were there before and stay.
    const QStringList local{QStringLiteral("."), QStringLiteral("bin"), QStringLiteral("share/man"),
                            QStringLiteral("share/icons/hicolor/48x48/apps")};
    QTest::newRow("a prefix with empty folders of its own") << local << 1;
    // Installed again over itself: the folders the first install made are
    // there by the second, and are still the install's.
    QTest::newRow("installed twice") << local << 2;
}

void InstallTest::uninstallRemovesTheFoldersTheInstallMade()
{
    QFETCH(QStringList, before);
    QFETCH(int, installs);
    const QString root = m_root.filePath(QStringLiteral("katalogi-%1").arg(QTest::currentDataTag()));
    for (const QString& folder : before)
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + folder));
    const QStringList existing = QFileInfo::exists(root) ? foldersBelow(root) : QStringList{};
    for (int i = 0; i < installs; ++i)
        QCOMPARE(install(root), 0);
    for (const char* made : {"share/applications", "share/metainfo", "share/doc/talvomat", "share/man/man1",
                             "share/icons/hicolor/16x16/apps", "share/icons/hicolor/scalable/apps", "lib/talvomat/bin"})
        QVERIFY2(QFileInfo(root + QLatin1Char('/') + QLatin1String(made)).isDir(), made);
    const ToolRun removed = runTool(QStringLiteral(TALVO_CMAKE_COMMAND),
        {QStringLiteral("--build"), QStringLiteral(TALVO_BUILD_DIR), QStringLiteral("--target"), QStringLiteral("uninstall")});
    QCOMPARE(removed.exitCode, 0);
    QCOMPARE(QFileInfo::exists(root), !before.isEmpty());
    if (!before.isEmpty())
        QCOMPARE(foldersBelow(root), existing);
}

void InstallTest::releaseManifestVerifies()
{
    const auto manifest = Updates::UpdateManifest::decode(m_manifest.toStdString());
    QVERIFY(manifest);
    QVERIFY(Updates::verify(*manifest, m_publicKey.toStdString()));
    QCOMPARE(manifest->version, std::string(TalvoCore::Support::TalvoCoreInfo::version));
    const std::string package = "talvomat-" + manifest->version + ".zip";
    QCOMPARE(manifest->sha256, Updates::sha256HexOfFile(release(QString::fromStdString(package)).toStdString()));
    QCOMPARE(manifest->url, m_server.url(QStringLiteral("/assets/talvomat/")).toStdString() + package);
    QCOMPARE(manifest->notes, std::optional<std::string>(kReleaseNotes.toStdString()));
    QVERIFY(manifest->published && !manifest->published->empty());
    // Another key does not take it.
    QVERIFY(!Updates::verify(*manifest, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
}

void InstallTest::oneChangedByteIsRejected()
{
    static const QByteArray kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const QByteArray kHex = "0123456789abcdef";
    const auto original = Updates::UpdateManifest::decode(m_manifest.toStdString());
    QVERIFY(original);
    int changed = 0;
    // Every byte of each signed field's value, turned into another of its kind
    // (a Base64 letter half the alphabet away, so a data bit always changes).
    for (const char* key : {"version", "sha256", "signature"}) {
        const QByteArray marker = "\"" + QByteArray(key) + "\":\"";
        const qsizetype start = m_manifest.indexOf(marker) + marker.size();
        QVERIFY(start >= marker.size());
        const qsizetype end = m_manifest.indexOf('"', start);
        for (qsizetype i = start; i < end; ++i) {
            QByteArray text = m_manifest;
            const char c = text[i];
            if (c == '=')
                continue;
            if (QByteArray(key) == "signature")
                text[i] = kBase64[(kBase64.indexOf(c) + 32) % 64];
            else if (QByteArray(key) == "sha256")
                text[i] = kHex[(kHex.indexOf(c) + 1) % 16];
            else
                text[i] = c == '9' ? '8' : c == '.' ? ',' : static_cast<char>(c + 1);
            const auto manifest = Updates::UpdateManifest::decode(text.toStdString());
            QVERIFY2(!manifest || !Updates::verify(*manifest, m_publicKey.toStdString()),
                     qPrintable(QStringLiteral("accepted with byte %1 changed: %2").arg(i).arg(QString::fromUtf8(text))));
            ++changed;
        }
    }
    QVERIFY(changed > 64 + 80);
}

void InstallTest::userInstallUpdatesItself()
{
    // An older user install: the release carries this build's version.
    const QString home = m_root.filePath(QStringLiteral("home"));
    const QString prefix = home + QStringLiteral("/.local");
    QCOMPARE(install(prefix), 0);
    const QString folder = prefix + QStringLiteral("/lib/talvomat");
    QFile info(folder + QStringLiteral("/Info.json"));
    QVERIFY(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
    info.write("{\"identifier\": \"talvomat\", \"version\": \"0.0.1\"}\n");
    info.close();

    SettingsStore::useFile(m_root.filePath(QStringLiteral("Talvomat.json")));
    SettingsStore::setString(Preferences::kUpdateFeedURL, m_server.url(kReleaseFeed));
    ScriptedDialogs dialogs;
    dialogs.buttons = {0};
    // The real script, run as the application would start it, but it waits
    // for this test, which does not quit: it is pointed at a process id
    // that is gone. The new program starts in a home of its own, off screen.
    int scriptExit = -1;
    const auto startScript = [&](const std::string& script) {
        QByteArray text = QByteArray::fromStdString(script);
        QCOMPARE(text.count("kill -0 " + QByteArray::number(::getpid())), 2);
        text.replace("kill -0 " + QByteArray::number(::getpid()), "kill -0 2147483647");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        environment.remove(QStringLiteral("TALVOMAT_SOCKET"));
        scriptExit = runTool(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QString::fromUtf8(text)}, environment)
                         .exitCode;
    };
    Updater updater(m_preferences, {}, startScript);
    updater.install = Updater::installAt((folder + QStringLiteral("/bin")).toStdString());
    QCOMPARE(updater.install.version, std::string("0.0.1"));
    updater.publicKey = m_publicKey.toStdString();
    int quits = 0;
    connect(&updater, &Updater::quitForRestart, this, [&] { ++quits; });
    updater.check(true);
    QTRY_VERIFY_WITH_TIMEOUT(updater.restarting(), 60000);
    QCOMPARE(scriptExit, 0);
    QCOMPARE(quits, 1);
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title,
             QStringLiteral("Nowa wersja Talvomat %1").arg(TalvoCore::Support::TalvoCoreInfo::version));

    // The new folder in place, the old one kept beside it, nothing else left.
    QCOMPARE(installedJson(folder + QStringLiteral("/Info.json")).value(QStringLiteral("version")).toString(),
             QString::fromLatin1(TalvoCore::Support::TalvoCoreInfo::version));
    QCOMPARE(installedJson(prefix + QStringLiteral("/lib/.Talvomat-poprzednia/Info.json"))
                 .value(QStringLiteral("version"))
                 .toString(),
             QStringLiteral("0.0.1"));
    QCOMPARE(QDir(prefix + QStringLiteral("/lib")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral(".Talvomat-poprzednia"), QStringLiteral("talvomat")}));
    const QString program = QFileInfo(folder + QStringLiteral("/bin/Talvomat")).canonicalFilePath();
    QVERIFY(QFileInfo(folder + QStringLiteral("/bin/talvomat-hook")).isExecutable());
    QCOMPARE(QFileInfo(prefix + QStringLiteral("/bin/talvomat")).canonicalFilePath(), program);

    // The new program came up: its socket is listening; SIGTERM ends it.
    QTRY_VERIFY_WITH_TIMEOUT((m_restarted = processRunningProgram(program)) != 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home + QStringLiteral("/.local/share/Talvomat/bridge.sock")), 60000);
    ::kill(m_restarted, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(processIsGone(m_restarted), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(home + QStringLiteral("/.local/share/Talvomat/bridge.sock")), 30000);
}

QTEST_MAIN(InstallTest)
#include "InstallTest.moc"

// The self-updater against an HTTP server on 127.0.0.1 and a test key pair:
// what each answer of the feed shows on automatic and on-demand checks, the
// offer's texts and keys, a system install's announcement, the checks before
// a download, the package's digest, identifier and folder, the swap, and the
// happy path up to the started script and the quit, with a fake spawner in
// place of the real detached start.

#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoViews/Updates/Updater.h"
#include "TalvoCore/Updates/Updates.h"

#include "../../../TalvoCore/Support/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace Updates = TalvoCore::Updates;

namespace {

/// While alive, a process run by root has the real and effective user ids of
/// an ordinary user (nobody); the saved id stays root, so it can return.
class UpdaterOrdinaryUser {
public:
    // Does nothing when the effective user is not root, so the guard can wrap a check in an
    // ordinary run too; m_switched then stays false.
    UpdaterOrdinaryUser()
    {
        // The kernel judges file access by the effective id, and the saved id of 0 is what later
        // permits the destructor's setresuid back to root.
        if (::geteuid() == 0)
            m_switched = ::setresuid(kNobody, kNobody, 0) == 0;
    }
    ~UpdaterOrdinaryUser()
    {
        // Undoes only a switch that succeeded. A failure ends the program, since the tests that
        // follow would otherwise go on as the wrong user.
        if (m_switched && ::setresuid(0, 0, 0) != 0)
            qFatal("could not return to the root user");
    }
    // A copy would return to root when it died, while the first guard was still meant to hold.
    UpdaterOrdinaryUser(const UpdaterOrdinaryUser&) = delete;
    UpdaterOrdinaryUser& operator=(const UpdaterOrdinaryUser&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    bool m_switched = false;
};

// Serves both as the route in the local server and as the end of the address stored in the
// settings; the two must match, or the updater gets a 404.
const QString kFeedPath = QStringLiteral("/assets/talvomat/latest.json");

} // namespace

// Each test function, and each data row, starts with a fresh folder, settings file and server;
// only the key pair lasts for the whole run. Tests script the dialogs' answers, run checks on an
// updater from makeUpdater(), then look at the alerts, the server's request counts, the folders,
// the recorded scripts and the number of quits.
class UpdaterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void feedFailures();
    void feedAnswerIsLimited_data();
    void feedAnswerIsLimited();
    void versionsAndSkips();
    void offerTexts();
    void busyDropsChecks();
    void refusedBeforeDownload();
    void packageAddressesOtherThanHttps_data();
    void packageAddressesOtherThanHttps();
    void systemInstallOnlyAnnounces_data();
    void systemInstallOnlyAnnounces();
    void failedSwapChangesNothing();
    void badPackages_data();
    void badPackages();
    void happyPath();

private:
    // The zip on disk and the manifest as served. A test may change the manifest and pass it to
    // serveManifest() again; the signature covers the version and the digest, so a new address or
    // new notes leave it valid.
    struct Package {
        QString path;
        Updates::UpdateManifest manifest;
    };
    /// A package of `version` holding `folder`/ with Info.json naming `identifier`, served at /p.zip.
    Package servePackage(const std::string& version, const std::string& identifier = "talvomat",
                         const std::string& folder = "Talvomat", bool signedRightly = true);
    void serveManifest(const Updates::UpdateManifest& manifest);
    std::unique_ptr<Updater> makeUpdater();
    /// Runs a check and waits until it (and any download it started) has ended.
    void runCheck(Updater& updater, bool userInitiated);
    QStringList unpackFolders() const;

    Preferences m_preferences;
    // The Base64 text of the signing seed, the form Updates::sign() is given.
    std::string m_seed;
    std::string m_publicKey;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LocalHttpServer> m_server;
    // The folder that holds Talvomat/. The updater's unpack folders and the backup of the old
    // version appear here, beside it.
    QString m_apps;
    // Scripts handed to the fake spawner, in order. They are recorded and not run.
    QStringList m_started;
    int m_quits = 0;
    /// What the updaters made here count as working or waiting sessions.
    int m_activeSessions = 0;
};

// Runs once, before the first test. The pair is random, so nothing signed in one run verifies in
// another.
void UpdaterTest::initTestCase()
{
    // Must come before the other sodium calls. It gives 1 when the library was already
    // initialised, hence the test for 0 or more.
    QVERIFY(sodium_init() >= 0);
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    randombytes_buf(seed, sizeof seed);
    // The secret key is derived from the seed and not kept, since signing here starts from the
    // seed.
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    // The size is passed because raw key bytes may hold zeros, which would cut a C string short.
    // 32 bytes become 44 Base64 characters.
    m_seed = QByteArray(reinterpret_cast<const char*>(seed), sizeof seed).toBase64().toStdString();
    m_publicKey = QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64().toStdString();
}

// Runs before each test function and data row. The settings file has to be chosen before the feed
// address is stored, or the address would go to whatever file was in use before.
void UpdaterTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    // A new server has no routes and no counts: the feed answers 404 until a test serves a
    // manifest, and request counts start from zero.
    m_server = std::make_unique<LocalHttpServer>();
    SettingsStore::setString(Preferences::kUpdateFeedURL, m_server->url(kFeedPath));
    m_apps = m_folder->filePath(QStringLiteral("apps"));
    // No Info.json or program is put here, because makeUpdater() states the install's folder and
    // version itself. happyPath() adds an old program when it needs one.
    QDir().mkpath(m_apps + QStringLiteral("/Talvomat/bin"));
    m_started.clear();
    m_quits = 0;
    m_activeSessions = 0;
}

void UpdaterTest::cleanup()
{
    // systemInstallOnlyAnnounces() takes the write permission away. Without it an ordinary user
    // could not delete what is inside, and the temporary folder could not be removed.
    QFile::setPermissions(m_apps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SettingsStore::useFile(QString());
}

// Makes an updater that believes it is version 1.0.0 installed in m_apps/Talvomat and trusts this
// run's key. Needs init() to have set m_apps. The session count is read through a lambda at the
// time of asking, so a test can change m_activeSessions after the updater is made.
std::unique_ptr<Updater> UpdaterTest::makeUpdater()
{
    auto updater = std::make_unique<Updater>(
        m_preferences, [this] { return m_activeSessions; },
        [this](const std::string& script) { m_started << QString::fromStdString(script); });
    updater->install = {(m_apps + QStringLiteral("/Talvomat")).toStdString(), true, "1.0.0"};
    updater->publicKey = m_publicKey;
    updater->identifier = "talvomat";
    connect(updater.get(), &Updater::quitForRestart, this, [this] { ++m_quits; });
    return updater;
}

// Writes the zip, serves its bytes, then signs and serves a manifest for them. The order matters:
// the digest is taken from the finished file, and the signature from the digest. A second call
// overwrites the file and both routes, so the server offers the latest version only.
UpdaterTest::Package UpdaterTest::servePackage(const std::string& version, const std::string& identifier,
                                               const std::string& folder, bool signedRightly)
{
    const std::string path = m_folder->filePath(QStringLiteral("p.zip")).toStdString();
    // The two programs carry mode 0755 in the archive; happyPath() checks that the execute
    // permission survives unpacking.
    TalvoTest::writeArchive(path, {{folder + "/Info.json",
                                    "{\"identifier\":\"" + identifier + "\",\"version\":\"" + version + "\"}"},
                                   {folder + "/bin/Talvomat", "#!/bin/sh\n", TalvoTest::ZipEntry::File, 0755},
                                   {folder + "/bin/talvomat-hook", "#!/bin/sh\n", TalvoTest::ZipEntry::File, 0755}});
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    m_server->routes[QByteArrayLiteral("/p.zip")] = {200, file.readAll()};
    Updates::UpdateManifest manifest;
    manifest.version = version;
    manifest.url = m_server->url(QStringLiteral("/p.zip")).toStdString();
    manifest.sha256 = Updates::sha256HexOfFile(path);
    manifest.signature = Updates::sign(signedRightly ? version : version + ".1", manifest.sha256, m_seed);
    manifest.notes = "Szybsze panele.";
    serveManifest(manifest);
    return {QString::fromStdString(path), manifest};
}

// Replaces the feed's answer and leaves the package's route alone, so a test can pair an altered
// manifest with the same zip.
void UpdaterTest::serveManifest(const Updates::UpdateManifest& manifest)
{
    m_server->routes[kFeedPath.toUtf8()] = {200, QByteArray::fromStdString(manifest.encode())};
}

// QTRY_VERIFY runs the event loop while it waits. If it times out it returns from this helper, not
// from the test that called it.
void UpdaterTest::runCheck(Updater& updater, bool userInitiated)
{
    updater.check(userInitiated);
    QTRY_VERIFY(!updater.busy());
}

// The names begin with a dot, so QDir::Hidden is needed; without it the list would be empty even
// when a folder was left behind.
QStringList UpdaterTest::unpackFolders() const
{
    return QDir(m_apps).entryList({QStringLiteral(".talvomat-update-*")}, QDir::Dirs | QDir::Hidden);
}

void UpdaterTest::feedFailures()
{
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    // 404: silent when automatic, reported on demand.
    runCheck(*updater, false);
    QVERIFY(dialogs.alerts.isEmpty());
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Nie udało się sprawdzić aktualizacji"));
    QCOMPARE(dialogs.alerts[0].info, QStringLiteral("Serwer odpowiedział kodem 404."));
    // 200 with something that is not a manifest.
    m_server->routes[kFeedPath.toUtf8()] = {200, QByteArrayLiteral("{\"version\":\"9.0\"}")};
    // The object has a version but no address, digest or signature, so it does not decode. The
    // alert then shows the status of a request that itself went well.
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Serwer odpowiedział kodem 200."));
    // A scheme without HTTP answers: code 0.
    QFile local(m_folder->filePath(QStringLiteral("feed.json")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("{}");
    local.close();
    // The file can be read, but a file address brings no HTTP status, which the message shows as
    // 0.
    SettingsStore::setString(Preferences::kUpdateFeedURL, QUrl::fromLocalFile(local.fileName()).toString());
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Serwer odpowiedział kodem 0."));
    // One alert for each on-demand check (404, 200 and 0); the automatic one added none.
    QCOMPARE(dialogs.alerts.size(), 3);
}

void UpdaterTest::feedAnswerIsLimited_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("info");
    // The limit is inclusive: 1 << 20 is 1048576 bytes, which are read and then fail as a
    // manifest, so the message names code 200. With 1048577 bytes the size itself is reported.
    QTest::newRow("1 MiB is read (and is no manifest)") << (1 << 20) << "Serwer odpowiedział kodem 200.";
    QTest::newRow("one byte more is not") << (1 << 20) + 1 << "Odpowiedź serwera przekracza 1 MiB.";
    QTest::newRow("16 MiB is not held") << (16 << 20) << "Odpowiedź serwera przekracza 1 MiB.";
}

void UpdaterTest::feedAnswerIsLimited()
{
    QFETCH(int, size);
    QFETCH(QString, info);
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    // A body of nothing but "x" cannot decode as a manifest, so even the row within the limit ends
    // in an alert.
    m_server->routes[kFeedPath.toUtf8()] = {200, QByteArray(size, 'x')};
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Nie udało się sprawdzić aktualizacji"));
    QCOMPARE(dialogs.alerts[0].info, info);
    // Automatic checks stay silent about it.
    runCheck(*updater, false);
    QCOMPARE(dialogs.alerts.size(), 1);
}

void UpdaterTest::versionsAndSkips()
{
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    // Against the installed 1.0.0 these are an equal version and an older one; neither may be
    // offered.
    for (const std::string version : {"1.0.0", "0.9"}) {
        // Emptied for each version, so the check after the automatic run is not confused by the
        // alert of the round before.
        dialogs.alerts.clear();
        servePackage(version);
        runCheck(*updater, false);
        QVERIFY(dialogs.alerts.isEmpty());
        runCheck(*updater, true);
        QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Masz najnowszą wersję"));
        QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Talvomat 1.0.0."));
        QCOMPARE(dialogs.alerts.last().style, DialogAlert::Style::Information);
    }
    dialogs.alerts.clear();
    // A newer version with a wrong signature: reported on demand only.
    servePackage("2.0.0", "talvomat", "Talvomat", false);
    // 2.0.0 is newer than 1.0.0, so the check gets past the version and stops at the signature.
    runCheck(*updater, false);
    QVERIFY(dialogs.alerts.isEmpty());
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Aktualizacja odrzucona"));
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Wydanie 2.0.0 ma nieprawidłowy podpis."));
    QCOMPARE(dialogs.alerts.last().style, DialogAlert::Style::Warning);

    // "Pomiń tę wersję": silent on automatic checks for exactly that version.
    dialogs.alerts.clear();
    servePackage("2.0.0");
    // Numbers are places in the offer's row of buttons: 0 updates, 1 postpones, 2 skips the
    // version.
    dialogs.buttons = {2};
    runCheck(*updater, false);
    QCOMPARE(SettingsStore::stringValue(Preferences::kUpdateSkippedVersion), std::optional<QString>("2.0.0"));
    // The skip is now stored, so this check adds no alert and the count stays at 1.
    runCheck(*updater, false);
    QCOMPARE(dialogs.alerts.size(), 1);
    dialogs.buttons = {1};
    // Asking on demand overrides the skip, and the offer is shown again.
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.size(), 2);
    // The stored skip names 2.0.0, so 2.0.1 is offered even on an automatic check.
    servePackage("2.0.1");
    dialogs.buttons = {1};
    runCheck(*updater, false);
    QCOMPARE(dialogs.alerts.size(), 3);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Nowa wersja Talvomat 2.0.1"));
    // Skipping and postponing must not fetch the package, and neither may showing the offer.
    QCOMPARE(m_server->counts[QByteArrayLiteral("/p.zip")], 0);
}

void UpdaterTest::offerTexts()
{
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    auto package = servePackage("2.0.0");
    dialogs.buttons = {1};
    runCheck(*updater, false);
    const DialogAlert automatic = dialogs.alerts.last();
    QCOMPARE(automatic.buttons,
             (QStringList{"Zaktualizuj i uruchom ponownie", "Później", "Pomiń tę wersję"}));
    // The whole text is compared, which also proves that no warning about sessions appears while
    // their count is 0.
    QCOMPARE(automatic.info, QStringLiteral("Masz 1.0.0.\n\nCo nowego:\nSzybsze panele."));
    QCOMPARE(automatic.defaultButton, 1); // Return postpones a check nobody asked for

    package.manifest.notes = "";
    package.manifest.signature = Updates::sign("2.0.0", package.manifest.sha256, m_seed);
    serveManifest(package.manifest);
    // The same updater sees the change, because it asks for the count when it needs it.
    m_activeSessions = 2;
    dialogs.buttons = {1};
    runCheck(*updater, true);
    const DialogAlert onDemand = dialogs.alerts.last();
    QCOMPARE(onDemand.defaultButton, 0);
    // Empty notes must drop the heading as well, not leave it above nothing.
    QVERIFY(!onDemand.info.contains(QStringLiteral("Co nowego")));
    QVERIFY(onDemand.info.startsWith(QStringLiteral("Masz 1.0.0.\n\nUwaga: 2 sesji Claude pracuje lub czeka — po "
                                                    "restarcie wznowisz je przez ")));
}

void UpdaterTest::busyDropsChecks()
{
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    // Called directly and not through runCheck(), which would wait for the end and leave no busy
    // moment to test.
    updater->check(true);
    QVERIFY(updater->busy());
    updater->check(true);
    QTRY_VERIFY(!updater->busy());
    // Two calls, one request: the second was dropped and not queued. The single alert below is the
    // 404 report of the first.
    QTRY_COMPARE(m_server->counts[kFeedPath.toUtf8()], 1);
    QCOMPARE(dialogs.alerts.size(), 1);
}

void UpdaterTest::refusedBeforeDownload()
{
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    auto package = servePackage("2.0.0");
    // Plain HTTP to another host: refused before anything is fetched.
    package.manifest.url = "http://example.invalid/p.zip";
    // The address is not signed, so the manifest still verifies and the refusal can come only from
    // the address check.
    serveManifest(package.manifest);
    dialogs.buttons = {0};
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Aktualizacja odrzucona"));
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Nieprawidłowy adres paczki."));

    // A program that is not an installed folder (a build tree) cannot be replaced.
    servePackage("2.0.0");
    // The fresh manifest above has a good address again, so what stops the update this time is the
    // kind of install.
    updater->install.isBundle = false;
    dialogs.buttons = {0};
    runCheck(*updater, true);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Brak uprawnień"));
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Nie mogę podmienić aplikacji w ") + m_apps + QStringLiteral("."));
    QVERIFY(!updater->busy());
    // Covers both refusals: the user accepted twice, yet the package was never requested.
    QCOMPARE(m_server->counts[QByteArrayLiteral("/p.zip")], 0);
    QVERIFY(m_started.isEmpty());
}

void UpdaterTest::packageAddressesOtherThanHttps_data()
{
    // %1: the local server's port, %2: the package's path on disk.
    QTest::addColumn<QString>("address");
    QTest::newRow("a file on this machine") << "file://localhost%2";
    QTest::newRow("a file without a host") << "file://%2";
    QTest::newRow("ftp on loopback") << "ftp://127.0.0.1:%1/p.zip";
    QTest::newRow("plain http elsewhere") << "http://example.invalid/p.zip";
    // Fails a check that merely compares the beginning of the host with 127.0.0.1.
    QTest::newRow("a host that only begins like loopback") << "http://127.0.0.1.example.invalid:%1/p.zip";
    // The scheme alone is not enough; the address must name a host too.
    QTest::newRow("https without a host") << "https:///p.zip";
}

void UpdaterTest::packageAddressesOtherThanHttps()
{
    QFETCH(QString, address);
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    // The marks are filled with replace() because a row may hold only %2: arg() fills the lowest
    // mark present, so the port would land where the path belongs.
    auto package = servePackage("2.0.0");
    package.manifest.url = QString(address)
                               .replace(QStringLiteral("%1"), QString::number(m_server->port()))
                               .replace(QStringLiteral("%2"), package.path)
                               .toStdString();
    serveManifest(package.manifest);
    dialogs.buttons = {0};
    runCheck(*updater, true);
    // First the offer, which is accepted, then the refusal.
    QCOMPARE(dialogs.alerts.size(), 2);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Aktualizacja odrzucona"));
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Nieprawidłowy adres paczki."));
    QCOMPARE(m_server->counts[QByteArrayLiteral("/p.zip")], 0);
    QVERIFY(unpackFolders().isEmpty());
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_quits, 0);
}

void UpdaterTest::systemInstallOnlyAnnounces_data()
{
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("how");
    // The two rows differ in the advice given: a packaged install is sent to the package manager,
    // an unwritable folder to a new build or a run with the right to write.
    QTest::newRow("installed by the package manager")
        << true
        << QStringLiteral("Ta instalacja należy do systemu: nową wersję zainstalujesz z jego pakietów, menedżerem "
                          "pakietów (np. sudo apt upgrade).");
    // Not a package: apt would never update it.
    QTest::newRow("a folder the user cannot write")
        << false
        << QStringLiteral("Nie masz prawa zapisu w %1, więc Talvomat nie podmieni tu sam swoich plików. Tę "
                          "instalację zaktualizujesz, budując nową wersję i instalując ją ponownie (cmake --install), "
                          "albo uruchamiając Talvomat z prawem zapisu w tym folderze i wybierając „Sprawdź "
                          "aktualizacje…”.");
}

void UpdaterTest::systemInstallOnlyAnnounces()
{
    QFETCH(bool, packaged);
    QFETCH(QString, how);
    // The temporary folder is private to its owner, so other users first need the right to pass
    // through it. The apps folder then loses write permission for its owner as well, because in an
    // ordinary run the owner is the one checking.
    if (!packaged) {
        // Root writes into any folder: as root the checks run as an ordinary user.
        QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(m_apps, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    updater->install.packaged = packaged;
    auto checkAs = [&](bool userInitiated) {
        // Lives until the lambda returns, so only the check runs as the ordinary user;
        // servePackage() and the comparisons keep the original rights.
        UpdaterOrdinaryUser user;
        // A real id still at 0 means the switch failed. Root can write to the folder regardless of
        // its mode, so the case could not be tested.
        if (!packaged && ::getuid() == 0)
            QSKIP("Running as root without the right to change the user id.");
        runCheck(*updater, userInitiated);
    };
    servePackage("2.0.0");
    // Any button: there is nothing to install from here.
    dialogs.buttons = {0, 0, 0, 0};
    checkAs(false);
    QCOMPARE(dialogs.alerts.size(), 1);
    const DialogAlert announcement = dialogs.alerts.last();
    QCOMPARE(announcement.title, QStringLiteral("Nowa wersja Talvomat 2.0.0"));
    // Only the unwritable row has a mark to fill; arg() on a text without one prints a warning.
    if (how.contains(QLatin1String("%1")))
        how = how.arg(QString::fromStdString(Updater::containingFolder(updater->install.folder)));
    QCOMPARE(announcement.info, QStringLiteral("Masz 1.0.0. ") + how + QStringLiteral("\n\nCo nowego:\nSzybsze panele."));
    // With one button at most there is no choice to make, unlike the three of a normal offer.
    QVERIFY(announcement.buttons.size() <= 1);
    QCOMPARE(announcement.style, DialogAlert::Style::Information);

    // The automatic check says it once per version; on demand it says it again.
    checkAs(false);
    QCOMPARE(dialogs.alerts.size(), 1);
    checkAs(true);
    QCOMPARE(dialogs.alerts.size(), 2);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Nowa wersja Talvomat 2.0.0"));
    servePackage("2.0.1");
    checkAs(false);
    // The three are 2.0.0 automatic, 2.0.0 on demand and 2.0.1 automatic: a new version is
    // announced afresh.
    QCOMPARE(dialogs.alerts.size(), 3);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Nowa wersja Talvomat 2.0.1"));

    QVERIFY(!updater->busy());
    // The scripted answer 0 would mean "update" in a normal offer, so this shows that it starts no
    // download here.
    QCOMPARE(m_server->counts[QByteArrayLiteral("/p.zip")], 0);
    QVERIFY(unpackFolders().isEmpty());
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_quits, 0);
}

void UpdaterTest::failedSwapChangesNothing()
{
    // The folder to exchange with is gone (here: never made).
    QVERIFY(QDir(m_apps + QStringLiteral("/Talvomat")).removeRecursively());
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    servePackage("2.0.0");
    dialogs.buttons = {0};
    runCheck(*updater, true);
    QTRY_COMPARE(dialogs.alerts.size(), 2);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Aktualizacja nieudana"));
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Nie udało się podmienić aplikacji w ") + m_apps
                                             + QStringLiteral(": nie ma takiego pliku ani folderu."));
    // The unpacked new version is cleared away after the failure, and the next line shows it was
    // not moved into the empty place either.
    QVERIFY(unpackFolders().isEmpty());
    QVERIFY(!QFileInfo::exists(m_apps + QStringLiteral("/Talvomat")));
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_quits, 0);
    QVERIFY(!updater->restarting());
}

void UpdaterTest::badPackages_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<QString>("message");
    const QString wrong = QStringLiteral("Paczka nie zawiera właściwej aplikacji Talvomat 2.0.0.");
    // The columns are the identifier in Info.json, the top folder in the zip, whether the served
    // bytes are altered, and the expected message.
    QTest::newRow("digest mismatch") << "talvomat" << "Talvomat" << true
                                     << "Skrót paczki się nie zgadza — plik uszkodzony albo podmieniony.";
    QTest::newRow("another identifier") << "inny.program" << "Talvomat" << false << wrong;
    QTest::newRow("another folder name") << "talvomat" << "Inny" << false << wrong;
}

void UpdaterTest::badPackages()
{
    QFETCH(QString, identifier);
    QFETCH(QString, folder);
    QFETCH(bool, corrupt);
    QFETCH(QString, message);
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    // Digest and signature are made for this very package, so a wrong identifier or folder gets
    // past both and must be caught by looking inside.
    servePackage("2.0.0", identifier.toStdString(), folder.toStdString());
    // One byte is added to the served copy after the digest was taken. The manifest and its
    // signature remain valid; only the digest of the download differs.
    if (corrupt)
        m_server->routes[QByteArrayLiteral("/p.zip")].second.append("!");
    dialogs.buttons = {0};
    runCheck(*updater, true);
    QTRY_COMPARE(dialogs.alerts.size(), 2);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Aktualizacja nieudana"));
    QCOMPARE(dialogs.alerts.last().info, message);
    // A rejected package leaves no unpack folder beside the install.
    QCOMPARE(unpackFolders(), QStringList());
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_quits, 0);
    QVERIFY(!updater->restarting());
}

void UpdaterTest::happyPath()
{
    ScriptedDialogs dialogs;
    auto updater = makeUpdater();
    // The restart is under way before the application is told to quit.
    bool restartingAtQuit = false;
    // A second slot beside the counter from makeUpdater(). It notes the state at the moment of the
    // signal, which a look after the check could not tell.
    connect(updater.get(), &Updater::quitForRestart, this, [&] { restartingAtQuit = updater->restarting(); });
    QFile old(m_apps + QStringLiteral("/Talvomat/bin/Talvomat"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A text unlike the package's "#!/bin/sh", so the old program and the new one can be told
    // apart after the swap.
    old.write("stara\n");
    old.close();
    servePackage("2.0.0");
    dialogs.buttons = {0};
    // An automatic check installs too, once the offer is accepted with button 0.
    runCheck(*updater, false);
    QTRY_COMPARE(m_started.size(), 1);
    QCOMPARE(dialogs.alerts.size(), 1);
    // Swapped before the restart: the new folder in place, the old one the
    // backup, nothing unpacked left.
    QVERIFY(unpackFolders().isEmpty());
    QFile installed(m_apps + QStringLiteral("/Talvomat/bin/Talvomat"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), QByteArray("#!/bin/sh\n"));
    QVERIFY(QFileInfo(installed.fileName()).isExecutable());
    QFile backup(m_apps + QStringLiteral("/.Talvomat-poprzednia/bin/Talvomat"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), QByteArray("stara\n"));
    // The script waits for this process, then starts the install folder's program.
    const QString text = m_started[0];
    // The updater runs inside the test, so the process to wait for is the test's own.
    QVERIFY(text.contains(QStringLiteral("kill -0 %1").arg(::getpid())));
    // The quotes go around the install folder, which may hold blanks; the program's fixed path
    // below it follows unquoted.
    QVERIFY(text.contains(QStringLiteral("setsid -f '") + m_apps + QStringLiteral("/Talvomat'/bin/Talvomat")));
    QVERIFY(restartingAtQuit);
    QVERIFY(updater->restarting());
    QCOMPARE(m_quits, 1);
    QVERIFY(!updater->busy());
}

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(UpdaterTest)
#include "UpdaterTest.moc"

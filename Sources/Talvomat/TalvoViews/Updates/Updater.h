#pragma once

// The self-updater: a quiet check 8 s after launch and every 6 hours (unless
// "updateAutoCheck" is false), a check on demand, the offer of a newer,
// correctly signed release, the download streamed to a file under a small
// progress panel, the package's digest and unpacking on a worker thread into
// a folder beside the install (same file system), and the swap: the two
// folders exchanged in one step, then a script started in a session of its
// own that waits for the application to quit without its question and starts
// the new version. An update cut short is finished or undone at the next
// start (finishInterruptedSwaps).
//
// An install is the folder holding "bin/Talvomat" and an "Info.json" with our
// identifier; a program run from anywhere else (a build tree) checks and
// offers, but cannot be replaced: "Brak uprawnień". A system install (the
// Debian package marks its Info.json with "package", or the folder the swap
// needs is not writable) only says that a new version is available from the
// system's packages, on automatic checks once per version. One check or
// download at a time (`busy`). GUI thread, except the package steps.

#include "TalvoServices/HttpClient.h"
#include "TalvoCore/Updates/UpdateManifest.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class Preferences;
class ProgressWindow;

class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstCheckMs = 8000;
    static constexpr int kIntervalMs = 6 * 3600 * 1000;

    /// The install this program runs from.
    struct Install {
        std::string folder;         ///< "<…>/Talvomat": the parent of the program's bin/ folder
        bool isBundle = false;      ///< its Info.json names our identifier
        std::string version;        ///< Info.json's version, else the build's
        bool packaged = false;      ///< installed by the system's package manager
    };
    static Install runningInstall();
    /// The install of a program whose executable sits in `binFolder`.
    static Install installAt(const std::string& binFolder);

    /// Counts the Claude sessions working or waiting (the offer warns about them).
    using SessionCount = std::function<int()>;
    /// Starts the restart script (its text) detached, in its own session;
    /// throws with a message when it cannot.
    using ScriptStart = std::function<void(const std::string& script)>;

    /// Without a count, none work; without a start, the script runs under
    /// `setsid -f` (tests give their own, which starts nothing). The feed,
    /// whether to look on its own and the versions skipped or told of are
    /// kept in `preferences`.
    explicit Updater(Preferences& preferences, SessionCount activeSessions = {}, ScriptStart startScript = {},
                     QObject* parent = nullptr);
    ~Updater() override;

    // What this run checks against (tests replace them).
    Install install;
    std::string publicKey;
    std::string identifier;
    /// The manifest's address: "updateFeedURL" when it forms a URL, else the build's feed.
    QString feedURL() const;

    bool busy() const { return m_busy; }
    bool restarting() const { return m_restarting; }

    void startAutomaticChecks();
    /// Finishes or undoes, on the worker thread, an update cut short in an
    /// earlier run; nothing outside an install.
    void finishInterruptedUpdate();
    /// Self-update is not this program's to do: the package manager's.
    bool isSystemInstall() const;
    void check(bool userInitiated);

    /// The backup of the replaced install: a sibling, so both moves are renames.
    static std::string backupFolder(const std::string& installFolder);
    /// The folder whose write permission the swap needs.
    static std::string containingFolder(const std::string& installFolder);

signals:
    /// A check or a download came to its end (tests wait for it).
    void idle();
    /// The new version is in place and the script that starts it runs,
    /// waiting for this process to end: quit now, without the quit question.
    /// restarting() is true from here on.
    void quitForRestart();

private:
    void handle(const TalvoCore::Updates::UpdateManifest& manifest, bool userInitiated);
    void announce(const TalvoCore::Updates::UpdateManifest& manifest, bool userInitiated);
    void installUpdate(const TalvoCore::Updates::UpdateManifest& manifest);
    void downloaded(const std::optional<std::string>& newFolder, const QString& error);
    void swap(const std::string& newFolder);
    void setBusy(bool busy);

    HttpClient& network();

    Preferences& m_preferences;
    SessionCount m_activeSessions;
    ScriptStart m_startScript;
    std::unique_ptr<HttpClient> m_network;
    QThreadPool m_pool;
    QTimer m_timer;
    QPointer<ProgressWindow> m_progress;
    bool m_busy = false;
    bool m_restarting = false;
};

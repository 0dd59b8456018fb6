#pragma once

// What every new session and child window starts from: the Claude Code
// settings file and the bridge socket the launch line names, the environment
// (the process's, with PATH merged with the login shell's once that is
// known), where Claude Code keeps its transcripts, and the two phases of
// start-up that views made meanwhile wait out. GUI thread only.

#include "TalvoCore/Support/Environment.h"

#include <QObject>

#include <optional>
#include <string>

class SessionStart : public QObject {
    Q_OBJECT
public:
    using Environment = TalvoCore::Support::Environment;

    SessionStart(std::string claudeSettingsPath, std::string socketPath, std::string transcriptRoot,
                 QObject* parent = nullptr);

    const std::string& claudeSettingsPath() const { return m_claudeSettingsPath; }
    const std::string& socketPath() const { return m_socketPath; }
    /// Where conversation transcripts are read from.
    const std::string& transcriptRoot() const { return m_transcriptRoot; }

    /// The environment of every new session and child window.
    const Environment& environment() const { return m_environment; }
    /// Where the login shell of a session is expected to look for `claude`:
    /// the PATH merged with the login shell's, before the application's own
    /// folders were added after it.
    const std::string& loginSearchPath() const { return m_loginSearchPath; }
    /// The absolute path of a `claude` that only the application's own PATH
    /// finds (the login shell would report it missing); none when the login
    /// shell finds one itself, or when there is none anywhere.
    std::optional<std::string> claudeOutsideLoginPath() const;

    /// False from start-up until the login shell's PATH is known: panes made
    /// meanwhile (the restored workspace) show at once but hold their
    /// processes until pathArrived().
    bool pathKnown() const { return m_pathKnown; }
    /// From now until setLoginPath(), new panes hold their processes.
    void holdUntilPath() { m_pathKnown = false; }
    /// The login shell's search path and the session PATH merged with it: held panes start.
    void setLoginPath(const std::string& loginSearchPath, const std::string& sessionPath);

    /// True from start-up until the workspace is restored: a pane area made
    /// meanwhile shows no "no sessions" view for the empty store.
    bool restoringWorkspace() const { return m_restoringWorkspace; }
    void setRestoringWorkspace(bool restoring) { m_restoringWorkspace = restoring; }

signals:
    /// The login shell's PATH is in environment(): held panes start.
    void pathArrived();

private:
    std::string m_claudeSettingsPath;
    std::string m_socketPath;
    std::string m_transcriptRoot;
    Environment m_environment;
    std::string m_loginSearchPath;
    bool m_pathKnown = true;
    bool m_restoringWorkspace = false;
};

/*
 * Prepares the start environment in two steps: the constructor sets a provisional PATH without the
 * login shell's, and setLoginPath() later replaces it and announces the change.
 */
#include "TalvoServices/SessionStart.h"

#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Workspace/SessionLauncher.h"

SessionStart::SessionStart(std::string claudeSettingsPath, std::string socketPath, std::string transcriptRoot,
                           QObject* parent)
    : QObject(parent)
    , m_claudeSettingsPath(std::move(claudeSettingsPath))
    , m_socketPath(std::move(socketPath))
    , m_transcriptRoot(std::move(transcriptRoot))
    , m_environment(TalvoCore::Support::currentEnvironment())
{
    auto path = m_environment.find("PATH");
    const std::string base = path != m_environment.end() ? path->second : std::string("/usr/bin:/bin");
    m_environment["PATH"] =
        TalvoCore::Workspace::SessionLauncher::mergedPath(base, std::nullopt, TalvoCore::Support::homeFolder());
    // Until setLoginPath() both paths are equal, so claudeOutsideLoginPath() cannot find anything
    // that its first lookup missed.
    m_loginSearchPath = m_environment["PATH"];
}

std::optional<std::string> SessionStart::claudeOutsideLoginPath() const
{
    if (TalvoCore::Process::findExecutable("claude", m_loginSearchPath))
        return std::nullopt;
    auto path = m_environment.find("PATH");
    if (path == m_environment.end())
        return std::nullopt;
    return TalvoCore::Process::findExecutable("claude", path->second);
}

void SessionStart::setLoginPath(const std::string& loginSearchPath, const std::string& sessionPath)
{
    // The fields change before the signal, so a directly connected slot already reads the new PATH
    // and sees pathKnown() as true.
    m_loginSearchPath = loginSearchPath;
    m_environment["PATH"] = sessionPath;
    m_pathKnown = true;
    emit pathArrived();
}

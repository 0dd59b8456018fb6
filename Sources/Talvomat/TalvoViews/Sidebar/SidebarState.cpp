/*
 * Holds the chosen tab and turns outside changes into model refreshes. Stored text becomes a mode
 * at construction; setMode saves each choice, but only a real change reloads the newly shown
 * model, rereads the branch and ends in modeChanged.
 */
#include "TalvoViews/Sidebar/SidebarState.h"

#include "TalvoSettings/Preferences.h"

SidebarState::Mode SidebarState::modeFromStored(const QString& stored)
{
    if (stored == QLatin1String("files"))
        return Mode::Files;
    if (stored == QLatin1String("changes"))
        return Mode::Changes;
    return Mode::Sessions;
}

QString SidebarState::storedName(Mode mode)
{
    switch (mode) {
    case Mode::Files:
        return QStringLiteral("files");
    case Mode::Changes:
        return QStringLiteral("changes");
    case Mode::Sessions:
        break;
    }
    return QStringLiteral("sessions");
}

QString SidebarState::label(Mode mode)
{
    switch (mode) {
    case Mode::Files:
        return QStringLiteral("Pliki");
    case Mode::Changes:
        return QStringLiteral("Zmiany");
    case Mode::Sessions:
        break;
    }
    return QStringLiteral("Sesje");
}

SidebarState::SidebarState(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_mode(modeFromStored(preferences.sidebarMode()))
    , m_files(preferences)
{
}

void SidebarState::setMode(Mode mode)
{
    // Saved before the comparison, so unknown stored text is replaced too: "xyz" loads as
    // Sessions, and choosing Sessions then writes "sessions" though the mode stays the same.
    m_preferences.setSidebarMode(storedName(mode));
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (mode == Mode::Files)
        m_files.reload();
    else if (mode == Mode::Changes)
        m_changes.reload(0);
    m_branch.reread();
    emit modeChanged(mode);
}

void SidebarState::syncRoot(const std::optional<QString>& folder)
{
    m_files.setRoot(folder);
    m_changes.setRoot(folder);
    m_branch.setFolder(folder);
}

void SidebarState::sessionStatesChanged(const QString& signature)
{
    if (signature == m_signature)
        return;
    // Kept whichever tab is shown, so a repeat of this picture reloads nothing later.
    m_signature = signature;
    if (m_mode == Mode::Changes)
        m_changes.reload(0.6);
}

/*
 * Carries out pane header actions, mostly by passing them to the store or the session commands,
 * and runs a project's command buttons. A button takes two steps: runButton() picks or creates a
 * session of the right kind, then a timer calls sendButton(), which looks the pane up afresh and
 * types or pastes the text. The button editor opens in a sheet, and saving and cancelling both end
 * in one shared callback that closes the sheet and stores a saved list.
 */
#include "TalvoServices/ButtonCommands.h"

#include "TalvoServices/CommandTargets.h"
#include "TalvoServices/PaneCommands.h"
#include "TalvoServices/SessionCommands.h"
#include "TalvoServices/PaneAction.h"
#include "TalvoServices/Sheet.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoCore/Workspace/CommandButtons.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <algorithm>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;
using TalvoCore::Workspace::SessionKind;

namespace {

/// Enter after a button's text was pasted into Claude, once Claude has taken it in.
constexpr int kButtonEnterMs = 150;
/// A new shell has printed its prompt by then.
constexpr int kNewShellMs = 1200;

} // namespace

ButtonCommands::ButtonCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets,
                               SessionCommands& sessions, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_targets(targets)
    , m_sessions(sessions)
{
}

void ButtonCommands::handlePaneAction(const Uuid& sessionID, const PaneAction& action)
{
    switch (action.kind) {
    case PaneAction::Kind::Split:
        // split() is given only the axis, so the session it should act on is focused first;
        // toggleZoom() below takes no session either.
        m_store.focus(sessionID);
        m_sessions.split(action.axis);
        break;
    case PaneAction::Kind::RunButton: {
        const auto session = m_store.session(sessionID);
        const auto project = session ? m_store.project(session->projectID) : std::nullopt;
        // A session or project that no longer exists, or a project without a button list, ends the
        // action silently.
        if (!project || !project->buttons)
            return;
        for (const CommandButton& button : *project->buttons)
            if (button.id == action.buttonID) {
                runButton(button, project->id, sessionID);
                return;
            }
        break;
    }
    case PaneAction::Kind::ToggleZoom:
        m_store.focus(sessionID);
        m_store.toggleZoom();
        break;
    case PaneAction::Kind::Close:
        m_sessions.close(sessionID);
        break;
    case PaneAction::Kind::Rename:
        m_sessions.renameSession(sessionID);
        break;
    case PaneAction::Kind::Restart:
        break;
    }
}

void ButtonCommands::runButton(const CommandButton& button, const Uuid& projectID, std::optional<Uuid> from)
{
    const SessionKind kind = button.target == CommandButton::Target::Claude ? SessionKind::Claude : SessionKind::Shell;
    std::vector<Uuid> candidates;
    for (const auto& session : m_store.sessionsIn(projectID))
        if (session.kind == kind)
            candidates.push_back(session.id);
    std::optional<Uuid> chosen;
    // The session the button was pressed in wins over the focused one, but either counts only if
    // it is a candidate. A Claude button pressed in a shell pane thus falls through to the focused
    // session if that is a Claude one of this project, and otherwise to the project's first.
    for (const auto& preferred : {from, m_store.focusedSessionID()})
        if (!chosen && preferred && std::find(candidates.begin(), candidates.end(), *preferred) != candidates.end())
            chosen = preferred;
    if (!chosen && !candidates.empty())
        chosen = candidates.front();

    QPointer<ButtonCommands> self(this);
    if (chosen) {
        m_store.focus(*chosen);
        const Uuid target = *chosen;
        // The zero delay lets the current event finish before the pane is looked up. The button is
        // captured by copy because the reference may point into handlePaneAction()'s local
        // project, which is gone when the timer fires.
        QTimer::singleShot(0, this, [self, button, target] {
            if (self)
                self->sendButton(button, target);
        });
        return;
    }
    // Only shell sessions are created on demand; a missing Claude session gets a notice, if a pane
    // has the focus, and a beep.
    if (kind == SessionKind::Claude) {
        if (CommandPane* pane = m_targets.focusedPane())
            pane->showNotice(QStringLiteral("W tym projekcie nie ma sesji Claude — dodaj ją (+)"));
        m_targets.beep();
        return;
    }
    // Only the id is kept, so a pane that cannot be found after the wait leads to sendButton()'s
    // beep.
    const Uuid created = m_store.addSession(projectID, SessionKind::Shell).id;
    QTimer::singleShot(kNewShellMs, this, [self, button, created] {
        if (self)
            self->sendButton(button, created);
    });
}

void ButtonCommands::sendButton(const CommandButton& button, const Uuid& sessionID)
{
    CommandPane* pane = m_targets.paneFor(sessionID);
    TerminalAccess* access = pane ? pane->terminalAccess() : nullptr;
    // Covers both a session whose pane was not made and a pane that holds no terminal, such as a
    // file's.
    if (!access) {
        m_targets.beep();
        return;
    }
    QWidget* terminal = access->terminalWidget();
    // A shell gets its bytes in one go, while Claude gets a paste and a separate, later Enter,
    // sent only if pasteText() returned true.
    if (button.target == CommandButton::Target::Shell) {
        access->sendBytes(TalvoCore::Workspace::CommandButtons::shellPayload(button.text));
    } else if (access->pasteText(QString::fromStdString(button.text))) {
        PaneCommands::sendEnterLater(pane, kButtonEnterMs);
    }
    pane->showNotice(QStringLiteral("▶ ") + QString::fromStdString(button.name));
    if (m_targets.window())
        terminal->setFocus(Qt::OtherFocusReason);
}

void ButtonCommands::showButtonsEditor(const Uuid& projectID)
{
    const auto project = m_store.project(projectID);
    if (!m_targets.window() || !m_targets.themes() || !project)
        return;
    if (!m_targets.sheets())
        return;
    QPointer<ButtonCommands> self(this);
    // The editor needs the callback before its sheet exists, so the callback reaches the sheet
    // through this shared holder, filled in after Sheet::open().
    auto sheetHolder = std::make_shared<QPointer<QDialog>>();
    auto finish = [self, sheetHolder, projectID](std::optional<std::vector<CommandButton>> buttons) {
        QPointer<QDialog> sheet = *sheetHolder;
        // Does nothing before the holder is filled, after this object or the sheet is gone, or
        // once a result has been handled.
        if (!self || !sheet || sheet->property("talvoFinished").toBool())
            return;
        // Set before done(), because a rejecting done() emits rejected, which calls finish again;
        // the nested call then returns at the check above.
        sheet->setProperty("talvoFinished", true);
        sheet->done(buttons ? QDialog::Accepted : QDialog::Rejected);
        if (buttons)
            self->m_store.setButtons(projectID, *buttons);
    };
    QWidget* view = m_targets.sheets()->makeButtonsEditor(QString::fromStdString(project->name),
                                               project->buttons.value_or(std::vector<CommandButton>{}), *m_targets.themes(), finish);
    *sheetHolder = Sheet::open(m_targets.window(), view, QStringLiteral("Przyciski poleceń"), QSize(620, 480));
    // Escape and the window's close button cancel, as "Anuluj" does.
    connect(sheetHolder->data(), &QDialog::rejected, view, [finish] { finish(std::nullopt); });
}

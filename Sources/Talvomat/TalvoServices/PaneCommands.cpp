/*
 * Carries out commands on whichever pane is focused at the moment of the call, and beeps when the
 * pane or project a command needs is missing. Panes come from the command targets, projects from
 * the workspace store through the focused session. Delayed work, such as Enter after a paste or
 * the composer's answer, can outlive the pane it was meant for, so it holds guarded pointers and
 * checks them again before acting. Cancelled composer text stays in this object for the next
 * composer.
 */
#include "TalvoServices/PaneCommands.h"

#include "TalvoServices/CommandTargets.h"
#include "TalvoServices/DialogService.h"
#include "TalvoServices/Opener.h"
#include "TalvoServices/Sheet.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoCore/Workspace/SessionText.h"

#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

using TalvoCore::Support::Uuid;

namespace {

/// Enter after a paste, once the program has taken the pasted text in.
constexpr int kEnterAfterPasteMs = 150;

} // namespace

// The store, preferences and targets are kept as references and must outlive this object.
PaneCommands::PaneCommands(TalvoCore::Workspace::WorkspaceStore& store, Preferences& preferences, CommandTargets& targets,
                           QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_preferences(preferences)
    , m_targets(targets)
{
}

// `pane` is a plain pointer with no guard of its own; the guard on its widget stands in for it, so
// `pane` may be used in the callback only after that check.
void PaneCommands::sendEnterLater(CommandPane* pane, int delayMs)
{
    // A terminal replaced meanwhile (a restart) has gone, and its Enter with it.
    QPointer<QWidget> paneGuard(pane->paneWidget());
    TerminalAccess* access = pane->terminalAccess();
    QPointer<QWidget> terminal(access ? access->terminalWidget() : nullptr);
    QTimer::singleShot(delayMs, terminal, [paneGuard, terminal, pane] {
        if (!paneGuard || !terminal)
            return;
        // Both widgets being alive is not enough: the pane may already show another terminal while
        // the old one awaits deletion, and Enter must not reach the new one.
        if (TerminalAccess* now = pane->terminalAccess(); now && now->terminalWidget() == terminal)
            now->sendBytes("\r");
    });
}

// A missing terminal or a paste that reports false sends no Enter, so the program is not made to
// run whatever its input line already held.
void PaneCommands::pasteThenEnter(CommandPane* pane, const QString& text, bool enter)
{
    TerminalAccess* terminal = pane->terminalAccess();
    if (terminal && terminal->pasteText(text) && enter)
        sendEnterLater(pane, kEnterAfterPasteMs);
}

void PaneCommands::copyAll()
{
    CommandPane* pane = m_targets.focusedPane();
    TerminalAccess* terminal = pane ? pane->terminalAccess() : nullptr;
    if (!terminal) {
        m_targets.beep();
        return;
    }
    QGuiApplication::clipboard()->setText(terminal->terminalText());
    pane->showNotice(QStringLiteral("Skopiowano cały panel"));
}

void PaneCommands::changeFontSize(double step)
{
    // Only a step of exactly 0 means reset; other values are added to the current size.
    const double size = step == 0 ? Preferences::kDefaultFontSize : m_preferences.fontSize() + step;
    m_preferences.setFontSize(size);
    // The size is read back from the preferences because the stored value can differ from the
    // requested one: at 28, a step of 1 still announces 28. Fractions are cut, so 12.5 shows as
    // 12.
    if (CommandPane* pane = m_targets.focusedPane())
        pane->showNotice(QStringLiteral("Czcionka %1 pt").arg(static_cast<long long>(std::trunc(m_preferences.fontSize()))));
}

std::optional<std::string> PaneCommands::focusedProjectFolder()
{
    // Each lookup passes an empty result on to the next, so one check at the end covers no focus,
    // an unknown session and an unknown project.
    const auto focused = m_store.focusedSessionID();
    const auto session = focused ? m_store.session(*focused) : std::nullopt;
    const auto project = session ? m_store.project(session->projectID) : std::nullopt;
    if (!project) {
        m_targets.beep();
        return std::nullopt;
    }
    return project->path;
}

void PaneCommands::revealFolder()
{
    // openWithDefault() shows the folder's contents; reveal() would show its parent with the
    // folder selected.
    if (auto folder = focusedProjectFolder())
        opener().openWithDefault(QString::fromStdString(*folder));
}

void PaneCommands::copyFolderPath()
{
    auto folder = focusedProjectFolder();
    if (!folder)
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(*folder));
    if (CommandPane* pane = m_targets.focusedPane())
        pane->showNotice(QStringLiteral("Skopiowano ścieżkę"));
}

void PaneCommands::clearFocused()
{
    CommandPane* pane = m_targets.focusedPane();
    TerminalAccess* terminal = pane ? pane->terminalAccess() : nullptr;
    if (!terminal) {
        m_targets.beep();
        return;
    }
    terminal->clearTerminal();
}

void PaneCommands::toggleCopyOnSelect()
{
    const bool on = !m_preferences.copyOnSelect();
    m_preferences.setCopyOnSelect(on);
    if (CommandPane* pane = m_targets.focusedPane())
        pane->showNotice(on ? QStringLiteral("Kopiowanie przy zaznaczaniu: wł.") : QStringLiteral("Kopiowanie przy zaznaczaniu: wył."));
}

// The answer arrives through `finish`, from the composer or from the dialog being rejected,
// possibly long after this method has returned. It closes the sheet first, then either keeps the
// text as the draft or pastes it into the pane that was focused when the composer opened.
void PaneCommands::compose()
{
    CommandPane* pane = m_targets.focusedPane();
    if (!pane || !pane->terminalAccess() || !m_targets.window() || !m_targets.themes() || !m_targets.sheets()) {
        m_targets.beep();
        return;
    }
    const auto session = m_store.session(pane->sessionID());
    const QString target =
        session ? QString::fromStdString(TalvoCore::Workspace::SessionText::title(*session)) : QStringLiteral("panel");
    QPointer<QWidget> paneGuard(pane->paneWidget());
    // `finish` has to exist before the composer, and the composer before the dialog. The shared
    // holder lets `finish` find a dialog that is filled in only afterwards; the QPointer inside
    // keeps no dialog alive.
    auto sheetHolder = std::make_shared<QPointer<QDialog>>();
    QPointer<PaneCommands> self(this);
    auto finish = [self, sheetHolder, pane, paneGuard](const QString& text, ComposeAction action) {
        QPointer<QDialog> sheet = *sheetHolder;
        if (!self || !sheet || sheet->property("talvoFinished").toBool())
            return;
        // Must be set before done(): rejecting the dialog emits rejected, which calls `finish`
        // again, and this mark makes that second call return at once.
        sheet->setProperty("talvoFinished", true);
        sheet->done(action == ComposeAction::Cancel ? QDialog::Rejected : QDialog::Accepted);
        if (action == ComposeAction::Cancel) {
            self->m_composeDraft = text;
            return;
        }
        self->m_composeDraft.clear();
        if (!paneGuard || !pane->terminalAccess() || text.isEmpty())
            return;
        QWidget* terminal = pane->terminalAccess()->terminalWidget();
        // Only Send adds Enter; the remaining non-cancel action leaves the text in the terminal
        // unsent.
        pasteThenEnter(pane, text, action == ComposeAction::Send);
        if (self->m_targets.window())
            terminal->setFocus(Qt::OtherFocusReason);
    };
    ComposerSheet* composer = m_targets.sheets()->makeComposer(m_composeDraft, target, finish);
    QWidget* view = composer->sheetView();
    *sheetHolder = Sheet::open(m_targets.window(), view, QStringLiteral("Wiadomość"), QSize(720, 440));
    // The window's close button keeps the text, as "Anuluj" does (the view
    // goes with the composer, and with it this connection).
    connect(sheetHolder->data(), &QDialog::rejected, view, [composer, finish] { finish(composer->text(), ComposeAction::Cancel); });
}

void PaneCommands::importTheme(ThemeManager& themes, QWidget* parent)
{
    const QStringList files = dialogService().choosePaths(
        parent, DialogFileChoice{QStringLiteral("Motyw VS Code (.json), Ghostty (plik motywu) albo iTerm2 (.itermcolors)"),
                                 QString(), false, true});
    if (files.isEmpty())
        return;
    QStringList imported;
    QStringList failures;
    for (const QString& file : files) {
        // Caught per file, so one bad theme does not stop the rest of the selection.
        try {
            imported << QString::fromStdString(themes.importTheme(file.toStdString()).name);
        } catch (const std::exception& error) {
            failures << QFileInfo(file).fileName() + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
    }
    DialogAlert alert;
    alert.title = failures.isEmpty() ? QStringLiteral("Zaimportowano: ") + imported.join(QStringLiteral(", "))
                                     : QStringLiteral("Nie wszystko się udało");
    // With A and B imported and c.json failing, the title is "Nie wszystko się udało" and the text
    // is "Włączony: B." followed by a line for c.json. When nothing was imported, only the
    // failures are listed.
    if (!imported.isEmpty())
        alert.info = QStringLiteral("Włączony: ") + imported.last() + QStringLiteral(".\n");
    alert.info += failures.join(QLatin1Char('\n'));
    alert.style = failures.isEmpty() ? DialogAlert::Style::Information : DialogAlert::Style::Warning;
    dialogService().alert(parent, alert);
}

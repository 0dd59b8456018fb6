// The command controller's commands on the focused pane and its project's
// folder, the composer, copy on select and the theme import.

#include "Services/Commands.h"

#include "Services/DialogService.h"
#include "Services/Opener.h"
#include "Services/Sheet.h"
#include "Services/ThemeManager.h"
#include "Settings/Preferences.h"
#include "Git/Git.h"
#include "Workspace/CommandButtons.h"
#include "Workspace/WorkspaceStore.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;
using TalvoCore::Workspace::SessionKind;

namespace {

/// Enter after a paste, once the program has taken the pasted text in.
constexpr int kEnterAfterPasteMs = 150;

} // namespace

// The caller passes a non-null pane. The lambda keeps it as a raw pointer and uses it only after
// paneGuard shows that the pane's widget still exists, so the pane object must live at least as
// long as that widget.
void Commands::sendEnterLater(CommandPane* pane, int delayMs)
{
    // A terminal replaced meanwhile (a restart) has gone, and its Enter with it.
    QPointer<QWidget> paneGuard(pane->paneWidget());
    QPointer<QWidget> terminal(pane->terminalWidget());
    // With the terminal as the timer's context, Qt drops the call when that widget is destroyed.
    // The comparison inside covers a terminal that was swapped out but still exists.
    QTimer::singleShot(delayMs, terminal, [paneGuard, terminal, pane] {
        if (paneGuard && terminal && pane->terminalWidget() == terminal)
            pane->sendBytes("\r");
    });
}

void Commands::pasteThenEnter(CommandPane* pane, const QString& text, bool enter)
{
    // The paste comes first in the condition, so it happens whatever `enter` says. A refused paste
    // sends no Enter, which would otherwise submit whatever already stood at the prompt.
    if (pane->pasteText(text) && enter)
        sendEnterLater(pane, kEnterAfterPasteMs);
}

void Commands::copyAll()
{
    CommandPane* pane = focusedPane();
    // A pane can exist without a terminal, so both are checked before the clipboard is
    // overwritten.
    if (!pane || !pane->terminalWidget()) {
        doBeep();
        return;
    }
    QGuiApplication::clipboard()->setText(pane->terminalText());
    pane->showNotice(QStringLiteral("Skopiowano cały panel"));
}

void Commands::changeFontSize(double step)
{
    // The sum is not limited here: a step of 1 at 28 asks for 29.
    const double size = step == 0 ? Preferences::kDefaultFontSize : Preferences::shared().fontSize() + step;
    Preferences::shared().setFontSize(size);
    // The size is read back from the preferences, so the notice shows what was stored, not what
    // was asked for. Fractions are cut off: 13.5 shows as 13.
    if (CommandPane* pane = focusedPane())
        pane->showNotice(QStringLiteral("Czcionka %1 pt").arg(static_cast<long long>(std::trunc(Preferences::shared().fontSize()))));
}

// Each lookup runs only if the one before found something, so a single test of `project` covers no
// focus, an unknown session and an unknown project. The beep happens here, and callers just return
// on an empty result.
std::optional<std::string> Commands::focusedProjectFolder()
{
    const auto focused = m_store.focusedSessionID();
    const auto session = focused ? m_store.session(*focused) : std::nullopt;
    const auto project = session ? m_store.project(session->projectID) : std::nullopt;
    if (!project) {
        doBeep();
        return std::nullopt;
    }
    return project->path;
}

void Commands::revealFolder()
{
    if (auto folder = focusedProjectFolder())
        opener().openWithDefault(QString::fromStdString(*folder));
}

void Commands::copyFolderPath()
{
    auto folder = focusedProjectFolder();
    if (!folder)
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(*folder));
    // The folder comes from the store, not from the pane, so the path is copied even when there is
    // no pane to show the notice.
    if (CommandPane* pane = focusedPane())
        pane->showNotice(QStringLiteral("Skopiowano ścieżkę"));
}

void Commands::clearFocused()
{
    CommandPane* pane = focusedPane();
    if (!pane || !pane->terminalWidget()) {
        doBeep();
        return;
    }
    pane->clearTerminal();
}

void Commands::toggleCopyOnSelect()
{
    // The preference is global and flips without a focused pane; then only the notice is left out.
    const bool on = !Preferences::shared().copyOnSelect();
    Preferences::shared().setCopyOnSelect(on);
    if (CommandPane* pane = focusedPane())
        pane->showNotice(on ? QStringLiteral("Kopiowanie przy zaznaczaniu: wł.") : QStringLiteral("Kopiowanie przy zaznaczaniu: wył."));
}

void Commands::compose()
{
    CommandPane* pane = focusedPane();
    // m_panes is a raw pointer, valid only while m_panesOwner lives, and makeComposer is called
    // through it below.
    if (!pane || !pane->terminalWidget() || !window || !themes || !m_panesOwner) {
        doBeep();
        return;
    }
    const auto session = m_store.session(pane->sessionID());
    const QString target = session ? QString::fromStdString(session->title) : QStringLiteral("panel");
    QPointer<QWidget> paneGuard(pane->paneWidget());
    // The composer needs `finish` before the sheet exists, and the sheet needs the composer's
    // view. This shared holder, filled in once the sheet is open, lets `finish` reach it.
    auto sheetHolder = std::make_shared<QPointer<QDialog>>();
    QPointer<Commands> self(this);
    auto finish = [self, sheetHolder, pane, paneGuard](const QString& text, ComposeAction action) {
        QPointer<QDialog> sheet = *sheetHolder;
        if (!self || !sheet || sheet->property("talvoFinished").toBool())
            return;
        // Must be set before done(): a rejected dialog emits its signal at once, and the handler
        // below calls `finish` again. The mark makes that second call return early.
        sheet->setProperty("talvoFinished", true);
        sheet->done(action == ComposeAction::Cancel ? QDialog::Rejected : QDialog::Accepted);
        if (action == ComposeAction::Cancel) {
            self->composeDraft = text;
            return;
        }
        self->composeDraft.clear();
        // The sheet may outlive the pane, so the guard is tested before `pane` is touched. Empty
        // text ends here too, so Send on an empty composer presses no Enter.
        if (!paneGuard || !pane->terminalWidget() || text.isEmpty())
            return;
        QWidget* terminal = pane->terminalWidget();
        // Only Send adds Enter; otherwise the text is left at the prompt for the user to submit.
        pasteThenEnter(pane, text, action == ComposeAction::Send);
        if (self->window)
            terminal->setFocus(Qt::OtherFocusReason);
    };
    QWidget* view = m_panes->makeComposer(composeDraft, target, finish);
    *sheetHolder = Sheet::open(window, view, QStringLiteral("Wiadomość"), QSize(720, 440));
    // The window's close button keeps the text, as "Anuluj" does.
    connect(sheetHolder->data(), &QDialog::rejected, view, [self, view, finish] {
        // The close button brings no text with it, so it is read from the view, which needs the
        // pane area to be alive still.
        if (self && self->m_panesOwner)
            finish(self->m_panes->composerText(view), ComposeAction::Cancel);
    });
}

void Commands::importTheme(ThemeManager& themes, QWidget* parent)
{
    const QStringList files = dialogService().choosePaths(
        parent, DialogFileChoice{QStringLiteral("Motyw VS Code (.json), Ghostty (plik motywu) albo iTerm2 (.itermcolors)"),
                                 QString(), false, true});
    if (files.isEmpty())
        return;
    QStringList imported;
    QStringList failures;
    for (const QString& file : files) {
        // Each file has its own try, so one that cannot be imported does not stop the rest.
        try {
            imported << QString::fromStdString(themes.importTheme(file.toStdString()).name);
        } catch (const std::exception& error) {
            failures << QFileInfo(file).fileName() + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
    }
    DialogAlert alert;
    alert.title = failures.isEmpty() ? QStringLiteral("Zaimportowano: ") + imported.join(QStringLiteral(", "))
                                     : QStringLiteral("Nie wszystko się udało");
    // Nothing here switches themes; the wording relies on importTheme doing so for each file. If A
    // and B succeed and C fails, the title reports a partial failure, and the text names B as
    // active, then C with its error.
    if (!imported.isEmpty())
        alert.info = QStringLiteral("Włączony: ") + imported.last() + QStringLiteral(".\n");
    alert.info += failures.join(QLatin1Char('\n'));
    alert.style = failures.isEmpty() ? DialogAlert::Style::Information : DialogAlert::Style::Warning;
    dialogService().alert(parent, alert);
}

// MARK: Restoring a file

void Commands::restoreFile(const TalvoCore::Git::ChangedFile& file, std::function<void()> done)
{
    // `file` is a reference that is read again after the dialog returns, so it must stay alive
    // while the question is open.
    const DialogAlert question{
        QStringLiteral("Cofnąć zmiany w „%1”?").arg(QFileInfo(QString::fromStdString(file.relative)).fileName()),
        file.status == "U" ? QStringLiteral("To nowy plik, którego nie ma w ostatnim commicie — trafi do Kosza (da się go stamtąd odzyskać).")
                           : QStringLiteral("Plik wróci do stanu z ostatniego commita. Zmian, które zrobił w nim Claude albo Ty, nie "
                                            "będzie się dało przywrócić."),
        {QStringLiteral("Cofnij zmiany"), QStringLiteral("Anuluj")}};
    // The answer is the button's index: 0 is the confirming button, listed first above. Reordering
    // the buttons would turn a cancel into a discard.
    if (dialogService().alert(window, question) != 0)
        return;
    try {
        // moveToTrash reports failure only by its return value; throwing turns it into the same
        // error path as a failed git call.
        TalvoCore::Git::restore(file.path, [](const std::string& path) {
            if (!QFile::moveToTrash(QString::fromStdString(path)))
                throw std::runtime_error("Nie udało się przenieść pliku do Kosza.");
        });
    } catch (const std::exception& error) {
        dialogService().alert(window, DialogAlert{QStringLiteral("Nie udało się cofnąć zmian"), QString::fromUtf8(error.what())});
    }
    // Reached after a failure as well, since the catch does not return. An empty `done` is
    // allowed, and calling it unchecked would throw.
    if (done)
        done();
}

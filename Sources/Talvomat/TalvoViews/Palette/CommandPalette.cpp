/*
 * Gathers sessions, menu commands and themes into one flat list, each entry carrying a closure
 * that performs it, and hands that list to a fresh panel on every opening. A pick comes back as an
 * index into the model's items, and the closure found there is queued on the event loop. Past
 * conversations arrive later from a one-thread pool, which works on copied values and reaches the
 * model and the commands through guarded pointers. The store is captured by plain reference, so it
 * must outlive every item built from it.
 */
#include "TalvoViews/Palette/CommandPalette.h"

#include "TalvoServices/BackgroundPool.h"
#include "TalvoServices/ConversationCommands.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Palette/PaletteModel.h"
#include "TalvoViews/Palette/PalettePanel.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Workspace/SessionText.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

using TalvoCore::Support::Uuid;
using TalvoCore::Transcripts::ClaudeConversation;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

// The kind comes first, then the project: a shell session in a project called demo reads "Terminal
// · demo". Only Claude sessions get a third part, taken from the session's own text.
QString sessionSubtitle(const WorkspaceStore& store, const TalvoCore::Workspace::Session& session)
{
    const auto project = store.project(session.projectID);
    const QString name = project ? QString::fromStdString(project->name) : QString();
    const QString dot = QStringLiteral(" · ");
    switch (session.kind) {
    case SessionKind::Claude:
        return QStringLiteral("Claude") + dot + name + dot
               + QString::fromStdString(TalvoCore::Workspace::SessionText::subtitle(session));
    case SessionKind::Shell: return QStringLiteral("Terminal") + dot + name;
    case SessionKind::File: return QStringLiteral("Plik") + dot + name;
    }
    // Reached only by a kind outside the three cases. With no default label, a compiler that
    // checks switches can point here when a kind is added.
    return {};
}

} // namespace

CommandPalette::CommandPalette(QObject* parent)
    : QObject(parent)
    , transcriptRoot(TalvoCore::Transcripts::ClaudeHistory::rootFromEnvironment(TalvoCore::Support::userHomeFolder()))
{
    // One thread makes reads queue up: reopening the palette quickly never scans the transcripts
    // twice at once.
    m_pool.setMaxThreadCount(1);
}

CommandPalette::~CommandPalette()
{
    m_pool.waitForDone();
    // The pointer is guarded, so if the panel was already destroyed elsewhere this deletes null,
    // which does nothing.
    delete m_panel;
}

PalettePanel* CommandPalette::panel() const
{
    return m_panel;
}

void CommandPalette::waitForBackgroundWork()
{
    m_pool.waitForDone();
}

std::vector<PaletteItem> CommandPalette::items(WorkspaceStore& store, QMenuBar* menuBar, ThemeManager& themes)
{
    std::vector<PaletteItem> result;
    for (const auto& session : store.sessions()) {
        // Copied, because the closure runs long after this loop and the session may have left the
        // store by then.
        const Uuid id = session.id;
        // The prefixes s-, a-, t- and resume- keep ids of different sources apart, even where the
        // rest of the text is equal.
        result.push_back({QStringLiteral("s-") + QString::fromStdString(id.text()), PaletteItem::Kind::Session,
                          QString::fromStdString(TalvoCore::Workspace::SessionText::title(session)), sessionSubtitle(store, session), QString(),
                          [&store, id] { store.focus(id); }});
    }

    if (menuBar) {
        for (QAction* top : menuBar->actions()) {
            QMenu* menu = top->menu();
            if (!menu || top->isSeparator())
                continue;
            // Menus that set their items' states as they open would show stale
            // states here: let them bring those up to date first.
            emit menu->aboutToShow();
            const QString menuTitle = Shortcuts::withoutMnemonic(menu->title());
            for (QAction* action : menu->actions()) {
                // Checked only after aboutToShow, since its handlers may change what is visible or
                // enabled. Entries that open a submenu are left out and their contents are not
                // descended into.
                if (action->isSeparator() || !action->isVisible() || action->menu() || !action->isEnabled())
                    continue;
                const QString title = Shortcuts::withoutMnemonic(action->text());
                // The menu may drop or rebuild its actions while the palette is open; the guarded
                // pointer turns such a pick into a no-op.
                QPointer<QAction> weak(action);
                result.push_back({QStringLiteral("a-") + menuTitle + QLatin1Char('/') + title,
                                  PaletteItem::Kind::Action, title, menuTitle,
                                  action->shortcut().toString(QKeySequence::NativeText), [weak] {
                                      if (weak)
                                          weak->trigger();
                                  }});
            }
            // Completes the pair begun by aboutToShow, once titles, shortcuts and states have been
            // copied out of the menu.
            emit menu->aboutToHide();
        }
    }

    std::vector<TalvoCore::Themes::Theme> all = TalvoCore::Themes::BuiltinThemes::all();
    all.insert(all.end(), themes.custom().begin(), themes.custom().end());
    QPointer<ThemeManager> weakThemes(&themes);
    for (const auto& theme : all) {
        // The list of themes is local to this function, so the closure needs its own copy of the
        // id.
        const std::string id = theme.id;
        result.push_back({QStringLiteral("t-") + QString::fromStdString(id), PaletteItem::Kind::Theme,
                          QStringLiteral("Motyw: ") + QString::fromStdString(theme.name),
                          theme.isDark ? QStringLiteral("ciemny") : QStringLiteral("jasny"), QString(),
                          [weakThemes, id] {
                              if (weakThemes)
                                  weakThemes->choose(id);
                          }});
    }
    return result;
}

void CommandPalette::show(QWidget* window, WorkspaceStore& store, ConversationCommands& conversations, ThemeManager& themes)
{
    if (m_panel) {
        m_panel->close();
        // Deletion waits for the event loop, so a call that comes from one of the old panel's own
        // handlers does not destroy it underneath itself.
        m_panel->deleteLater();
    }
    auto* model = new PaletteModel;
    auto* mainWindow = qobject_cast<QMainWindow*>(window);
    // Collected before the new panel opens, while the window's commands still reflect its own
    // focus. A null window, or one that is not a main window, gives a null menu bar and so a list
    // without commands.
    model->setItems(items(store, mainWindow ? mainWindow->menuBar() : nullptr, themes));

    auto* panel = new PalettePanel(model, themes.current(), window);
    m_panel = panel;
    QPointer<PaletteModel> weakModel(model);
    connect(panel, &PalettePanel::picked, this, [this, weakModel](int index) {
        if (!weakModel || index < 0 || index >= static_cast<int>(weakModel->items().size()))
            return;
        // After the close has been handled: a menu command then finds the
        // window and its focused terminal as they were before the palette.
        QTimer::singleShot(0, this, [run = weakModel->items()[index].run] {
            if (run)
                run();
        });
    });
    panel->open(window);
    // Must follow the assignment of m_panel, whose model receives the result. Starting it after
    // the panel opens lets the first items show without waiting for the disk.
    loadConversations(store, conversations);
}

void CommandPalette::loadConversations(WorkspaceStore& store, ConversationCommands& conversations)
{
    const auto& active = store.activeProjectID();
    if (!active)
        return;
    const auto project = store.project(*active);
    if (!project)
        return;
    // Ids of conversations that some session already holds, whichever project it belongs to; the
    // worker drops them from its result.
    std::set<std::string> open;
    for (const auto& session : store.sessions())
        if (session.claudeSessionID)
            open.insert(*session.claudeSessionID);
    // Everything the worker needs is copied here on the GUI thread, so it never touches the store
    // or this object's fields.
    const std::string root = transcriptRoot;
    const std::string path = project->path;
    const Uuid projectID = project->id;
    const QString subtitle = QStringLiteral("Wznów rozmowę · ") + QString::fromStdString(project->name);
    QPointer<PaletteModel> model(m_panel->model());
    QPointer<ConversationCommands> weakCommands(&conversations);
    m_pool.start([model, open, root, path, projectID, subtitle, weakCommands] {
        std::vector<ClaudeConversation> found =
            TalvoCore::Transcripts::ClaudeHistory::conversations(path, root, kConversationLimit);
        // Filtering comes after the limit: if 30 conversations are read and 4 of them are open, 26
        // are offered, and no older ones fill the gap.
        std::erase_if(found, [&open](const ClaudeConversation& conversation) { return open.count(conversation.id); });
        // The model goes with its panel, which showing the palette again
        // replaces while this may still run.
        deliverToGui(model, [found = std::move(found), projectID, subtitle, weakCommands](PaletteModel* shown) {
            std::vector<PaletteItem> items;
            for (const auto& conversation : found)
                items.push_back({QStringLiteral("resume-") + QString::fromStdString(conversation.id),
                                 PaletteItem::Kind::Resume, QString::fromStdString(conversation.title), subtitle,
                                 QString(), [weakCommands, conversation, projectID] {
                                     if (weakCommands)
                                         weakCommands->resume(conversation, projectID);
                                 }});
            // Added behind the existing items, so an index picked from the earlier ones keeps its
            // meaning.
            shown->appendItems(std::move(items));
        });
    });
}

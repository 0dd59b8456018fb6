/*
 * Opens the resume dialog or the conversation search over a window, passes what the dialog reports
 * through `chosen` to the caller's `done`, and closes whichever picker was open before. A search
 * window may be built hidden beforehand; showSearch() takes it when it belongs to the same window
 * and otherwise builds one on the spot. Opening a search first puts the model's refresh on hold,
 * then connects the events that release it. Dialogs are held through QPointers, so one destroyed
 * elsewhere leaves null behind.
 */
#include "TalvoViews/Palette/PaletteConversationDialogs.h"

#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Palette/ConversationSearchModel.h"
#include "TalvoViews/Palette/ResumeDialog.h"
#include "TalvoViews/Palette/SearchConversationsView.h"

#include <QLineEdit>
#include <QTimer>

#include <chrono>

using TalvoCore::Transcripts::ClaudeConversation;
using TalvoCore::Transcripts::ConversationHit;

namespace {

// A window that is never drawn (a compositor that shows nothing yet) still
// gets its refresh.
constexpr std::chrono::milliseconds kHeldRefreshLimit{2000};

} // namespace

PaletteConversationDialogs::PaletteConversationDialogs(ThemeManager& themes, ConversationSearchModel* search,
                                                       QObject* parent)
    : QObject(parent)
    , m_themes(themes)
    , m_search(search ? search
                      : new ConversationSearchModel(ConversationSearchModel::defaultIndexFile(),
                                                    ConversationSearchModel::defaultRoot()))
{
    // Takes ownership of a model passed in as well as of one made here. As a child it is destroyed
    // after the destructor body, so after the dialogs that use it.
    m_search->setParent(this);
    connect(&m_themes, &ThemeManager::currentChanged, this, &PaletteConversationDialogs::dropPreparedSearch);
}

PaletteConversationDialogs::~PaletteConversationDialogs()
{
    // Both dialogs were created with a window as parent, not this object, and would otherwise
    // outlive the model they refer to.
    delete m_dialog;
    delete m_preparedSearch;
}

void PaletteConversationDialogs::prepareSearch(QWidget* window)
{
    if (m_preparedSearch && m_preparedSearch->parentWidget() == window)
        return;
    dropPreparedSearch();
    m_preparedSearch = new SearchConversationsView(m_search, m_themes.current(), window);
    m_preparedSearch->prepareAhead();
}

SearchConversationsView* PaletteConversationDialogs::preparedSearch() const
{
    return m_preparedSearch;
}

void PaletteConversationDialogs::dropPreparedSearch()
{
    delete m_preparedSearch;
}

void PaletteConversationDialogs::replaceOpenDialog(QDialog* dialog)
{
    // Closing the old picker emits its `finished` and, through WA_DeleteOnClose, schedules its
    // deletion, so m_dialog can simply be pointed at the new one.
    if (m_dialog)
        m_dialog->done(QDialog::Rejected);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    dialog->open();
}

void PaletteConversationDialogs::showResume(QWidget* window, const ResumeRequest& request,
                                            std::function<void(std::optional<ClaudeConversation>)> done)
{
    ResumeDialog::Loader loader;
    if (!transcriptRoot.empty())
        loader = ResumeDialog::folderLoader(request.path.toStdString(), transcriptRoot);
    auto* dialog = new ResumeDialog(request.projectName, request.path, request.openIDs, m_themes.current(), window,
                                    std::move(loader));
    QPointer<ResumeDialog> weak(dialog);
    connect(dialog, &ResumeDialog::chosen, this,
            [weak, done = std::move(done)](const std::optional<ClaudeConversation>& conversation) {
                // The picker closes before `done` runs; the weak pointer covers a dialog that is
                // already destroyed.
                if (weak)
                    weak->done(QDialog::Rejected);
                if (done)
                    done(conversation);
            });
    replaceOpenDialog(dialog);
}

void PaletteConversationDialogs::showSearch(QWidget* window, std::function<void(std::optional<ConversationHit>)> done)
{
    // The window paints first: the refresh reads on every core and hands its
    // first hits to this thread, both of which would hold up the window's
    // first frame. It starts once the frame is drawn, or when the window
    // goes without one, and in any case within kHeldRefreshLimit.
    m_search->open(ConversationSearchModel::RefreshStart::Held);
    SearchConversationsView* dialog = m_preparedSearch;
    if (dialog && dialog->parentWidget() == window) {
        // From here on this is an ordinary open dialog, deleted when it closes. Were the pointer
        // kept, a change of theme would delete it while in use, through dropPreparedSearch().
        m_preparedSearch = nullptr;
        // Built before the query it opens with (the model's, kept between openings).
        if (dialog->searchField()->text() != m_search->query())
            dialog->searchField()->setText(m_search->query());
    } else {
        dropPreparedSearch();
        dialog = new SearchConversationsView(m_search, m_themes.current(), window);
    }
    QPointer<ConversationSearchModel> search(m_search);
    const auto startRefresh = [search] {
        if (search)
            search->startHeldRefresh();
    };
    // Several of these events may fire for one opening; startHeldRefresh() does nothing when no
    // refresh waits.
    connect(dialog, &SearchConversationsView::firstPainted, m_search, startRefresh);
    connect(dialog, &QDialog::finished, m_search, startRefresh);
    connect(dialog, &QObject::destroyed, m_search, startRefresh);
    QTimer::singleShot(kHeldRefreshLimit, m_search, startRefresh);
    QPointer<SearchConversationsView> weak(dialog);
    connect(dialog, &SearchConversationsView::chosen, this,
            [weak, done = std::move(done)](const std::optional<ConversationHit>& hit) {
                if (weak)
                    weak->done(QDialog::Rejected);
                if (done)
                    done(hit);
            });
    replaceOpenDialog(dialog);
}

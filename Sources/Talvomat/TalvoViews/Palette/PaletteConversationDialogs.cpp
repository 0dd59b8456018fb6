#include "TalvoViews/Palette/PaletteConversationDialogs.h"

#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Palette/ConversationSearchModel.h"
#include "TalvoViews/Palette/ResumeDialog.h"
#include "TalvoViews/Palette/SearchConversationsView.h"

using TalvoCore::Transcripts::ClaudeConversation;
using TalvoCore::Transcripts::ConversationHit;

PaletteConversationDialogs::PaletteConversationDialogs(ThemeManager& themes, ConversationSearchModel* search,
                                                       QObject* parent)
    : QObject(parent)
    , m_themes(themes)
    , m_search(search ? search
                      : new ConversationSearchModel(ConversationSearchModel::defaultIndexFile(),
                                                    ConversationSearchModel::defaultRoot()))
{
    m_search->setParent(this);
}

PaletteConversationDialogs::~PaletteConversationDialogs()
{
    delete m_dialog;
}

void PaletteConversationDialogs::replaceOpenDialog(QDialog* dialog)
{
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
                if (weak)
                    weak->done(QDialog::Rejected);
                if (done)
                    done(conversation);
            });
    replaceOpenDialog(dialog);
}

void PaletteConversationDialogs::showSearch(QWidget* window, std::function<void(std::optional<ConversationHit>)> done)
{
    m_search->open();
    auto* dialog = new SearchConversationsView(m_search, m_themes.current(), window);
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

#pragma once

// The real conversation pickers behind the commands' ConversationDialogs
// service: the resume dialog of one folder and the conversation search, each
// window-modal on the main window, one open at a time. The search keeps one
// model for the whole run, so its index, query and hits survive between
// openings. A picker reports once; the dialog is then closed and `done` runs.

#include "TalvoServices/ConversationDialogs.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

class ConversationSearchModel;
class SearchConversationsView;
class ThemeManager;

class PaletteConversationDialogs : public QObject, public ConversationDialogs {
    Q_OBJECT
public:
    /// `search` is taken over; nullptr: the user's index and Claude's projects folder.
    explicit PaletteConversationDialogs(ThemeManager& themes, ConversationSearchModel* search = nullptr,
                                        QObject* parent = nullptr);
    ~PaletteConversationDialogs() override;

    ConversationSearchModel* search() const { return m_search; }
    /// The picker open now, if any.
    QDialog* openDialog() const { return m_dialog; }
    /// Where the resume dialog reads transcripts (empty: Claude's projects folder of this user).
    std::string transcriptRoot;

    void showResume(QWidget* window, const ResumeRequest& request,
                    std::function<void(std::optional<TalvoCore::Transcripts::ClaudeConversation>)> done) override;
    void showSearch(QWidget* window,
                    std::function<void(std::optional<TalvoCore::Transcripts::ConversationHit>)> done) override;
    /// Builds the search window over `window` ahead, hidden, so that its
    /// first opening there only shows it. A change of theme drops it.
    void prepareSearch(QWidget* window);
    /// The search window built ahead and not opened yet, if any.
    SearchConversationsView* preparedSearch() const;

private:
    void replaceOpenDialog(QDialog* dialog);
    void dropPreparedSearch();

    ThemeManager& m_themes;
    ConversationSearchModel* m_search;
    QPointer<QDialog> m_dialog;
    QPointer<SearchConversationsView> m_preparedSearch;
};

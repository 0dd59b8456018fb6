#pragma once

// The resume dialog's state: the folder's conversations (newest first) once
// loaded, the title filter and the selected conversation's id.
//
// The load preselects the newest conversation no session has open (the first
// when all are open). Typing selects the first match; Up/Down move within the
// shown list, clamped, and select the first row when nothing is selected.
// Titles are folded as the search index folds them (case, diacritics, ł).
// GUI thread only.

#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QObject>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

class ResumeModel : public QObject {
    Q_OBJECT
public:
    using Conversation = TalvoCore::Transcripts::ClaudeConversation;

    explicit ResumeModel(QObject* parent = nullptr);

    const QString& query() const { return m_query; }
    const std::vector<Conversation>& items() const { return m_items; }
    bool loading() const { return m_loading; }
    const std::optional<std::string>& selection() const { return m_selection; }

    /// The items whose folded title holds the folded, trimmed query, in order.
    std::vector<Conversation> filtered() const;

    /// The load's result: items, the preselection, then loading ends.
    void finishLoading(std::vector<Conversation> items, const std::set<std::string>& openIDs);
    /// A change typed into the field: the query, then the first match selected.
    void type(const QString& query);
    void setSelection(std::optional<std::string> id);
    void move(int step);
    /// The selected conversation when it is among the items.
    std::optional<Conversation> picked() const;

signals:
    void changed();
    void selectionChanged();

private:
    QString m_query;
    std::vector<Conversation> m_items;
    std::vector<std::string> m_foldedTitles;
    bool m_loading = true;
    std::optional<std::string> m_selection;
};

#pragma once

// "Szukaj w rozmowach": the search over every conversation. The header counts
// the indexed conversations, or spins while the index is refreshed; below two
// characters a hint explains the search; hits show their title, date, a
// snippet of the matching prompt and the folder they ran in. Reports once
// through `chosen` (the selected hit, or nothing); the caller ends it.

#include "TalvoViews/Palette/ConversationSearchModel.h"
#include "TalvoViews/Palette/PickerDialog.h"

#include <QPointer>

class QLabel;
class QProgressBar;

class SearchConversationsView : public PickerDialog {
    Q_OBJECT
public:
    /// The model is not owned; it lives for the whole run.
    SearchConversationsView(ConversationSearchModel* model, const TalvoCore::Themes::Theme& theme,
                            QWidget* parent = nullptr);

    QLabel* statusLabel() const { return m_status; }
    /// Does now, with the window hidden, what its first showing would do
    /// before the first frame: styles and fonts, the layout and the glyphs
    /// of its texts.
    void prepareAhead();
    bool isSpinning() const;

    /// The header's text for the model's state.
    static QString statusText(bool indexing, std::size_t count);
    /// The folder line of a hit: "folder nieznany", "~ (Sesje)" or the path with the home folder as "~".
    static QString folderText(const std::optional<std::string>& cwd, const std::string& home);

signals:
    void chosen(const std::optional<TalvoCore::Transcripts::ConversationHit>& hit);
    /// Once, after the window's first frame has been drawn and handed to the
    /// display (queued behind the paint).
    void firstPainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void queryEdited(const QString& text) override;
    void moveSelection(int step) override;
    void pickSelected() override;
    void cancelPicking() override;
    void rowSelected(const std::string& id) override;
    void rowPicked(const std::string& id) override;

private:
    void refreshStatus();
    void refreshContent();
    void finish(const std::optional<TalvoCore::Transcripts::ConversationHit>& hit);

    QPointer<ConversationSearchModel> m_model;
    QLabel* m_status = nullptr;
    QProgressBar* m_busy = nullptr;
    QLabel* m_hint = nullptr;
    bool m_finished = false;
    bool m_painted = false;
    bool m_paintingAhead = false;
};

#pragma once

// "Wznów rozmowę — <projekt>": picks one past Claude conversation of a
// folder. The folder's 60 newest transcripts are read once, in the
// background; meanwhile a spinner shows and typing is kept. The dialog
// reports once through `chosen` (a conversation, or nothing) and never
// closes itself: the caller ends it.

#include "TalvoViews/Palette/PickerDialog.h"
#include "TalvoViews/Palette/ResumeModel.h"

#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <set>

class ResumeDialog : public PickerDialog {
    Q_OBJECT
public:
    using Conversation = TalvoCore::Transcripts::ClaudeConversation;
    using Loader = std::function<std::vector<Conversation>()>;
    static constexpr std::size_t kLimit = 60;

    /// Starts the load at once. `loader` runs on a worker thread; the default reads the
    /// folder's transcripts under Claude's projects folder.
    ResumeDialog(const QString& project, const QString& path, std::set<std::string> openIDs,
                 const TalvoCore::Themes::Theme& theme, QWidget* parent = nullptr, Loader loader = {});
    ~ResumeDialog() override;

    ResumeModel* model() const { return m_model; }
    /// The default loader of a folder: its titled conversations among the 60 newest transcripts.
    static Loader folderLoader(const std::string& path, const std::string& root);

signals:
    /// The user's choice, or nothing; emitted once.
    void chosen(const std::optional<TalvoCore::Transcripts::ClaudeConversation>& conversation);

protected:
    void queryEdited(const QString& text) override;
    void moveSelection(int step) override;
    void pickSelected() override;
    void cancelPicking() override;
    void rowSelected(const std::string& id) override;
    void rowPicked(const std::string& id) override;

private:
    void refresh();
    void finish(const std::optional<Conversation>& conversation);

    ResumeModel* m_model;
    std::set<std::string> m_openIDs;
    QThreadPool m_pool;
    bool m_finished = false;
};

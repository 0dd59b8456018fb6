#pragma once

// The two windows that pick a past Claude conversation: the resume list of
// one folder and the search across all conversations. The commands open
// them through this one service (window-modal on the main window) and act
// on the choice; the windows themselves, their lists and their loading live
// with the palette. Tests put a scripted double in place.

#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/IndexedConversation.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QWidget;

/// What the resume list shows: one project's folder and the conversations already open.
struct ResumeRequest {
    QString projectName;
    QString path;                   ///< the folder whose conversations are listed
    std::set<std::string> openIDs;  ///< conversation ids open in sessions (not preselected)
};

class ConversationDialogs {
public:
    virtual ~ConversationDialogs() = default;

    /// The resume list, 620 × 460, window-modal on `window`. `done` runs once,
    /// after this call has returned: the chosen conversation, or nullopt when cancelled.
    virtual void showResume(QWidget* window, const ResumeRequest& request,
                            std::function<void(std::optional<TalvoCore::Transcripts::ClaudeConversation>)> done) = 0;

    /// The conversation search, 700 × 520, window-modal on `window`; its search
    /// state survives between openings. `done` runs once, after this call has
    /// returned: the chosen hit, or nullopt when cancelled.
    virtual void showSearch(QWidget* window,
                            std::function<void(std::optional<TalvoCore::Transcripts::ConversationHit>)> done) = 0;
};

/// The service in use; until the real windows are put in place it opens
/// nothing and never calls `done`.
ConversationDialogs& conversationDialogs();

/// Puts `dialogs` in place (not owned); nullptr puts the do-nothing default back.
void setConversationDialogs(ConversationDialogs* dialogs);

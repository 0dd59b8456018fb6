#pragma once

#include "TalvoServices/ConversationDialogs.h"

#include <QList>

#include <functional>
#include <optional>

/// Conversation pickers whose answers a test gives: each request is recorded
/// and its `done` kept, for the test to call (after the opening call returned,
/// as the real window-modal windows do). Puts itself in place for its lifetime.
class ScriptedConversationDialogs final : public ConversationDialogs {
public:
    ScriptedConversationDialogs() { setConversationDialogs(this); }
    ~ScriptedConversationDialogs() override { setConversationDialogs(nullptr); }

    QList<ResumeRequest> resumeRequests;
    QList<std::function<void(std::optional<TalvoCore::Transcripts::ClaudeConversation>)>> resumeDone;
    int searches = 0;
    QList<std::function<void(std::optional<TalvoCore::Transcripts::ConversationHit>)>> searchDone;

    void showResume(QWidget*, const ResumeRequest& request,
                    std::function<void(std::optional<TalvoCore::Transcripts::ClaudeConversation>)> done) override
    {
        resumeRequests << request;
        resumeDone << std::move(done);
    }
    void showSearch(QWidget*, std::function<void(std::optional<TalvoCore::Transcripts::ConversationHit>)> done) override
    {
        ++searches;
        searchDone << std::move(done);
    }
};

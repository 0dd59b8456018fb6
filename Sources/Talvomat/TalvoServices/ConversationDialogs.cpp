/*
 * Keeps the replaceable dialog service, falling back to one that ignores requests.
 */
#include "TalvoServices/ConversationDialogs.h"

namespace {

class NoConversationDialogs final : public ConversationDialogs {
public:
    void showResume(QWidget*, const ResumeRequest&,
                    std::function<void(std::optional<TalvoCore::Transcripts::ClaudeConversation>)>) override
    {
    }
    void showSearch(QWidget*, std::function<void(std::optional<TalvoCore::Transcripts::ConversationHit>)>) override {}
};

// A function-local static is ready at its first use, even from another file's static initialiser.
ConversationDialogs*& replacementDialogs()
{
    static ConversationDialogs* current = nullptr;
    return current;
}

} // namespace

ConversationDialogs& conversationDialogs()
{
    // The fallback lives until exit, so the returned reference never dangles on it.
    static NoConversationDialogs none;
    return replacementDialogs() ? *replacementDialogs() : none;
}

void setConversationDialogs(ConversationDialogs* dialogs)
{
    replacementDialogs() = dialogs;
}

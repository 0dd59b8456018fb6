// One StoreChange per operation, naming what the operation changed, and
// what happens when an observer changes the store while being told.

#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
using Claude::BridgeMessage;

namespace {

BridgeMessage hook(const Support::Uuid& session, const char* event, std::optional<std::string> conversation = {})
{
    BridgeMessage message;
    message.type = BridgeMessage::Kind::Hook;
    message.session = session.text();
    message.event = event;
    message.claudeSession = std::move(conversation);
    message.ts = 1.8e9;
    return message;
}

} // namespace

class StoreChangeTest : public TalvoTest::StoreFixture {
protected:
    StoreChangeTest()
    {
        project = store.addProject("/p");
        claude = store.addSession(project.id, SessionKind::Claude).id;
        shell = store.addSession(project.id, SessionKind::Shell).id;
        store.subscribeChanges([this](const StoreChange& change) { changes.push_back(change); });
    }

    Project project;
    Support::Uuid claude;
    Support::Uuid shell;
    std::vector<StoreChange> changes;
};

TEST_F(StoreChangeTest, OneHookMessageIsOneChangeNamingItsSession)
{
    auto& told = countNotifications();
    clock = 2000;
    store.handle(hook(claude, "UserPromptSubmit", "0b9d6c3e-conversation"));

    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (StoreChange{
                              .properties = {StoreProperty::Sessions},
                              .sessionIDs = {claude},
                              .sessionFields = {SessionField::State, SessionField::StateSince,
                                                SessionField::ClaudeSessionID},
                          }));
    // The per-property notices stay as they were: one per write.
    EXPECT_EQ(told[StoreProperty::Sessions], 3);
}

TEST_F(StoreChangeTest, EachOperationNamesWhatItChanged)
{
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::vector<StoreChange> expected;
    };
    const Case cases[] = {
        {"a rename names the session's title",
         [&] { store.renameSession(shell, "serwer"); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Sessions}, .sessionIDs = {shell}, .sessionFields = {SessionField::Title}}}},
        {"a cost names the session and the costs",
         [&] { store.setCost(claude, Costs::ConversationCost{}); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Costs}, .sessionIDs = {claude}, .sessionFields = {SessionField::Cost}}}},
        {"a project rename names the project",
         [&] { store.renameProject(project.id, "Sklep"); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Projects}, .projectIDs = {project.id}, .projectFields = {ProjectField::Name}}}},
        {"focus changes no row",
         [&] { store.focus(claude); },
         std::vector<StoreChange>{{.properties = {StoreProperty::FocusedSessionID}}}},
        {"closing names the session without fields (the focus is elsewhere by now)",
         [&] { store.closeSession(shell); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Sessions, StoreProperty::Layouts},
                                   .sessionIDs = {shell}}}},
        {"an operation that changes nothing sends nothing",
         [&] { store.renameSession(Support::Uuid::random(), "nikt"); },
         std::vector<StoreChange>{}},
        {"a hook message for an unknown session sends nothing",
         [&] { store.handle(hook(Support::Uuid::random(), "Stop")); },
         std::vector<StoreChange>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        c.operation();
        EXPECT_EQ(changes, c.expected);
    }
}

TEST_F(StoreChangeTest, ChangeMadeByAChangeObserverFollowsTheCurrentOne)
{
    // The first observer renames the session when it hears of the hook
    // message; the second must hear of the message before the rename.
    bool renamed = false;
    std::vector<StoreChange> second;
    store.subscribeChanges([&](const StoreChange& change) {
        if (!renamed) {
            renamed = true;
            store.renameSession(claude, "przemianowana");
        }
    });
    store.subscribeChanges([&](const StoreChange& change) { second.push_back(change); });

    store.handle(hook(claude, "UserPromptSubmit"));

    const StoreChange message{.properties = {StoreProperty::Sessions}, .sessionIDs = {claude},
                              .sessionFields = {SessionField::State, SessionField::StateSince}};
    const StoreChange rename{.properties = {StoreProperty::Sessions}, .sessionIDs = {claude},
                             .sessionFields = {SessionField::Title}};
    EXPECT_EQ(changes, (std::vector<StoreChange>{message, rename}));
    EXPECT_EQ(second, (std::vector<StoreChange>{message, rename}));
    EXPECT_EQ(store.session(claude)->title, "przemianowana");
}

TEST_F(StoreChangeTest, ChangeMadeByAPropertyObserverJoinsTheOperation)
{
    bool renamed = false;
    store.subscribe({StoreProperty::Costs}, [&](StoreProperty) {
        if (!renamed) {
            renamed = true;
            store.renameSession(claude, "z kosztem");
        }
    });
    store.setCost(claude, Costs::ConversationCost{});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (StoreChange{.properties = {StoreProperty::Costs, StoreProperty::Sessions},
                                       .sessionIDs = {claude},
                                       .sessionFields = {SessionField::Title, SessionField::Cost}}));
}

/*
 * Pins down the values that describe projects and sessions: how session states compare, how
 * session kinds map to their raw texts, and how a project is written to JSON and read back. States
 * and kinds are checked in memory against tables of cases. Projects go through toJson, text and
 * fromJson, so the tests fix both the exact shape of the output and what the reader accepts or
 * refuses.
 */
#include "TalvoCore/Workspace/Project.h"
#include "TalvoCore/Workspace/Session.h"
#include "TalvoCore/Workspace/SessionKind.h"
#include "TalvoCore/Workspace/SessionState.h"

#include <gtest/gtest.h>

#include <set>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;

TEST(SessionState, EqualityIncludesThePayloadSameKindDoesNot)
{
    // Equality looks at the case and its payload, sameKind at the case alone. So exited(0) and
    // exited(1) differ but are the same kind, and an empty activity is not the same as none. The
    // row with SessionState{} also fixes the default: a new state is starting.
    const struct {
        const char* name;
        SessionState a;
        SessionState b;
        bool equal;
        bool sameKind;
    } cases[] = {
        {"working with and without activity", SessionState::working("Bash(ls)"), SessionState::working(), false, true},
        {"working with different activities", SessionState::working("Read(a)"), SessionState::working("Read(b)"), false,
         true},
        {"working with the same activity", SessionState::working("Read(a)"), SessionState::working("Read(a)"), true, true},
        {"working with empty and absent activity", SessionState::working(""), SessionState::working(), false, true},
        {"exited 0 and 1", SessionState::exited(0), SessionState::exited(1), false, true},
        {"waiting with different reasons", SessionState::waiting("a"), SessionState::waiting("b"), false, true},
        {"done and idle", SessionState::done(), SessionState::idle(), false, false},
        {"starting and starting", SessionState::starting(), SessionState{}, true, true},
        {"waiting empty and working", SessionState::waiting(""), SessionState::working(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a.sameKind(c.b), c.sameKind);
        // Asked from both sides, since the answer must not depend on which state comes first.
        EXPECT_EQ(c.b.sameKind(c.a), c.sameKind);
    }
}

TEST(SessionState, KindFollowsTheCase)
{
    EXPECT_EQ(SessionState::starting().kind(), SessionState::Kind::Starting);
    EXPECT_EQ(SessionState::working().kind(), SessionState::Kind::Working);
    EXPECT_EQ(SessionState::waiting("x").kind(), SessionState::Kind::Waiting);
    EXPECT_EQ(SessionState::done().kind(), SessionState::Kind::Done);
    EXPECT_EQ(SessionState::idle().kind(), SessionState::Kind::Idle);
    EXPECT_EQ(SessionState::exited(-9).kind(), SessionState::Kind::Exited);
    // as() gives a null pointer when the state holds another case, so this has to stop the test
    // before the next line dereferences the result. A negative code must come back unchanged.
    ASSERT_NE(SessionState::exited(-9).as<SessionState::Exited>(), nullptr);
    EXPECT_EQ(SessionState::exited(-9).as<SessionState::Exited>()->code, -9);
    EXPECT_EQ(SessionState::done().as<SessionState::Working>(), nullptr);
}

TEST(SessionKind, RawValuesAreExact)
{
    std::set<std::string_view> raws;
    // Each kind must survive the trip to text and back. The set also catches two kinds sharing a
    // text, because it would then hold fewer than the three expected below.
    for (SessionKind kind : kAllSessionKinds) {
        raws.insert(rawValue(kind));
        EXPECT_EQ(sessionKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(raws, (std::set<std::string_view>{"claude", "shell", "file"}));
    // Matching is exact: another case, a trailing space or an empty text gives no kind, with no
    // fallback to a default.
    for (const char* other : {"Claude", "SHELL", "terminal", "", "file "})
        EXPECT_EQ(sessionKindFromRawValue(other), std::nullopt) << other;
}

TEST(SessionKind, OnlyAFilePreviewRunsNoProgram)
{
    EXPECT_TRUE(runsProgram(SessionKind::Claude));
    EXPECT_TRUE(runsProgram(SessionKind::Shell));
    EXPECT_FALSE(runsProgram(SessionKind::File));
}

TEST(Session, StartsWithoutFileAndDiff)
{
    // filePath and showDiff are left out of the initializer, so the checks below see their
    // defaults.
    Session session{.id = Support::Uuid::random(), .projectID = Support::Uuid::random(), .kind = SessionKind::Shell, .title = "zsh",
                    .state = SessionState::idle(), .stateSince = 10, .claudeSessionID = std::nullopt,
                    .titleIsCustom = false};
    EXPECT_EQ(session.filePath, std::nullopt);
    EXPECT_FALSE(session.showDiff);
    Session other = session;
    EXPECT_EQ(other, session);
    // The state alone changes here, which shows that session equality takes it into account.
    other.state = SessionState::exited(0);
    EXPECT_NE(other, session);
}

namespace {

// Comparing key sets catches an extra key as well as a missing one, whatever the order.
std::set<std::string> keysOf(const Json::Value& object)
{
    std::set<std::string> keys;
    for (const auto& item : object.items())
        keys.insert(item.key());
    return keys;
}

// Upper case, because that is how ids are written to JSON; the strict reading test below shows
// that lower case is accepted too.
const char* const kProjectId = "6BA7B810-9DAD-41D1-80B4-00C04FD430C8";

} // namespace

TEST(Project, JsonFormLeavesAbsentOptionalsOut)
{
    Project plain{Support::Uuid::parse(kProjectId).value(), "proj", "/home/u/proj"};
    EXPECT_EQ(keysOf(plain.toJson()), (std::set<std::string>{"id", "name", "path"}));
    EXPECT_EQ(plain.toJson()["id"], kProjectId);
    // An absent optional must leave no key behind, not a key with a null value. None of the values
    // used here contains the word, so a plain text search is enough.
    EXPECT_EQ(Json::compact(plain.toJson()).find("null"), std::string::npos);

    Project empty = plain;
    // An empty list is not the same as no list: it is written as "buttons":[], and the round trip
    // below must bring it back as empty rather than absent.
    empty.buttons = std::vector<CommandButton>{};
    EXPECT_EQ(Json::compact(empty.toJson()),
              R"({"buttons":[],"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","name":"proj","path":"/home/u/proj"})");

    Project full = plain;
    full.worktree = Git::WorktreeRef{"/home/u/repo", "talvo/nowa", "main"};
    full.buttons = std::vector<CommandButton>{{Support::Uuid::random(), "b", "t", CommandButton::Target::Shell},
                                              {Support::Uuid::random(), "c", "u", CommandButton::Target::Claude}};
    Json::Value json = full.toJson();
    EXPECT_EQ(keysOf(json["worktree"]), (std::set<std::string>{"repo", "branch", "base"}));

    for (const Project& project : {plain, empty, full}) {
        SCOPED_TRACE(project.toJson().dump());
        // Goes through printed text and not just the JSON value, so escaping and parsing are
        // covered too. The three projects stand for optionals absent, empty and filled.
        EXPECT_EQ(Project::fromJson(Json::parse(Json::pretty(project.toJson())).value()), project);
    }
}

TEST(Project, StrictReading)
{
    // Optional keys may be missing or null, and unknown keys are skipped, but whatever is present
    // must be complete and of the right type. The bad id is one digit short. In the last case the
    // first button is fine and the second has the target "bash", which is enough to refuse the
    // whole project instead of dropping that button.
    const struct {
        const char* name;
        const char* json;
        bool readable;
    } cases[] = {
        {"minimal", R"({"id":"6ba7b810-9dad-41d1-80b4-00c04fd430c8","name":"n","path":"/p"})", true},
        {"null optionals read as absent",
         R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","name":"n","path":"/p","worktree":null,"buttons":null})", true},
        {"unknown keys ignored", R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","name":"n","path":"/p","x":{}})", true},
        {"missing path", R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","name":"n"})", false},
        {"bad id", R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C","name":"n","path":"/p"})", false},
        {"worktree without base",
         R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","name":"n","path":"/p","worktree":{"repo":"r","branch":"b"}})",
         false},
        {"buttons not an array", R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","name":"n","path":"/p","buttons":{}})",
         false},
        {"one bad button rejects the project",
         R"({"id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","name":"n","path":"/p","buttons":[)"
         R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","text":"t","target":"claude"},)"
         R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950F","name":"n","text":"t","target":"bash"}]})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are all well-formed JSON, so a refusal below comes from fromJson and not from
        // the parser.
        Json::Value value = Json::parse(c.json).value();
        if (c.readable) {
            EXPECT_NO_THROW(Project::fromJson(value));
        } else {
            // The type matters: any other exception fails the test, so callers can rely on
            // catching DecodeError for these inputs.
            EXPECT_THROW(Project::fromJson(value), Json::DecodeError);
        }
    }
}

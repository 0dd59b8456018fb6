// The workspace file's two readings: the one pass that takes a sound file
// in the program's own form, and the entry-by-entry reading that keeps what
// decodes of any file. Whatever the bytes, decode must give exactly what the
// entry-by-entry reading gives; the one pass only decides how fast.

#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include "Support/OrderedExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
namespace Decoder = TalvoCore::Workspace::WorkspaceFileDecoder;

namespace {

// The literal has to be a well-formed id, because the parse result is dereferenced without a
// check.
Support::Uuid id(const char* text)
{
    return *Support::Uuid::parse(text);
}

// Two projects (one a worktree copy with buttons, one with an empty list),
// sessions of every kind, a file name that is not UTF-8, a conversation id,
// texts that need escapes, nested layouts, the active project and focus.
WorkspaceSnapshot richSnapshot()
{
    // The cases below edit this snapshot's encoded text by searching for exact ids, names and
    // paths, so a changed value here can leave an edit with nothing to find.
    WorkspaceSnapshot snapshot;
    Project app;
    app.id = id("AAAAAAAA-0000-4000-8000-000000000001");
    app.name = "app";
    app.path = "/home/u/app";
    Project copy;
    copy.id = id("AAAAAAAA-0000-4000-8000-000000000002");
    copy.name = "Kopia ✓ \"cudzysłów\" \\ \t";
    copy.path = "/home/u/app-kopia";
    copy.worktree = Git::WorktreeRef{"/home/u/app", "talvo/x", "main"};
    copy.buttons = std::vector<CommandButton>{
        CommandButton{id("DDDDDDDD-0000-4000-8000-000000000001"), "Testy", "make test\n", CommandButton::Target::Shell},
        CommandButton{id("DDDDDDDD-0000-4000-8000-000000000002"), "Przegląd", "/review", CommandButton::Target::Claude}};
    Project empty;
    empty.id = id("AAAAAAAA-0000-4000-8000-000000000003");
    empty.name = "pusty";
    empty.path = "/home/u/pusty";
    // A list that is present but empty, unlike app, whose buttons are left unset. The two must
    // stay distinct through writing and reading, and one case swaps this list's "[]" for "{}".
    empty.buttons = std::vector<CommandButton>{};
    snapshot.projects = {app, copy, empty};

    using Saved = WorkspaceSnapshot::SavedSession;
    Saved claude{id("BBBBBBBB-0000-4000-8000-000000000001"), app.id, SessionKind::Claude, "Główna \"sesja\" 😀", true,
                 std::string("120bac0a-1623-40ba-8835-33da3ce021e9"), std::nullopt, std::nullopt};
    Saved shell{id("BBBBBBBB-0000-4000-8000-000000000002"), app.id, SessionKind::Shell, "zsh", false, std::nullopt,
                std::nullopt, std::nullopt};
    // The two escaped bytes in the title form one valid UTF-8 letter, while \xff and \xfe can
    // never occur in UTF-8. Only the path therefore tests names that JSON text can't carry.
    Saved file{id("BBBBBBBB-0000-4000-8000-000000000003"), app.id, SessionKind::File, "pl\xc3\xb3k", false,
               std::nullopt, std::string("/home/u/app/z\xff\xfe.txt"), true};
    Saved other{id("BBBBBBBB-0000-4000-8000-000000000004"), copy.id, SessionKind::Claude, "Claude", false,
                std::nullopt, std::nullopt, std::nullopt};
    // The order matters to the cases below, which index the JSON by position: sessions[1] is the
    // shell, sessions[2] the file view, and layouts[1] the single pane of the copy.
    snapshot.sessions = {claude, shell, file, other};
    snapshot.layouts = {
        {app.id, LayoutNode::split(SplitAxis::Rows, {LayoutNode::pane(claude.id),
                                                     LayoutNode::split(SplitAxis::Columns, {LayoutNode::pane(shell.id),
                                                                                            LayoutNode::pane(file.id)})})},
        {copy.id, LayoutNode::pane(other.id)}};
    snapshot.activeProjectID = app.id;
    snapshot.focusedSessionID = shell.id;
    return snapshot;
}

// The written file with `from` replaced by `to` (the first time it occurs).
std::string edited(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced, so `from` must be long enough to be unique or must
    // mean the first one. EXPECT is used because gtest's ASSERT macros can't be used in a function
    // that returns a value. When the text isn't found, the failure is recorded and the unedited
    // text goes on.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// False for `onePass` does not mean the file is lost: the entry-by-entry reading may still give a
// snapshot with the damaged entries left out.
struct Case {
    const char* name;
    std::string bytes;
    bool onePass; ///< the one pass takes it
};

// Files of every kind the readings meet: sound ones in the program's form
// and in others, and damaged ones.
std::vector<Case> readingCases()
{
    // `written` is the indented form, and the search strings below copy its spaces and line breaks
    // exactly. A change in the writer's layout makes the edits fail in `edited` instead of passing
    // unnoticed.
    const WorkspaceSnapshot rich = richSnapshot();
    const std::string written = WorkspaceStateFile::encoded(rich);
    const std::string compact = Json::compact(rich.toJson());
    // Panes store the same id under "_0" and the focus under "focusedSessionID", so including the
    // "id" key makes the match land on the session's own entry.
    const std::string session = "\"id\": \"BBBBBBBB-0000-4000-8000-000000000002\"";
    const std::string firstSession = "\"id\": \"BBBBBBBB-0000-4000-8000-000000000001\"";
    const std::string title = "\"title\": \"zsh\"";
    // One pane wrapped in 100 splits, each with a single child, which puts the pane 101 nodes
    // down.
    std::string deep = "{\"pane\": {\"_0\": \"BBBBBBBB-0000-4000-8000-000000000004\"}}";
    for (int i = 0; i < 100; ++i)
        deep = "{\"split\": {\"axis\": \"rows\", \"children\": [" + deep + "]}}";
    // The pane's id picks out the copy's layout, since app's panes hold other sessions. The
    // indentation is that of a layout standing directly in the list, not one inside a split.
    const std::string copyLayout = "\"pane\": {\n          \"_0\": \"BBBBBBBB-0000-4000-8000-000000000004\"\n        }";

    // Entries a restore could only drop, each named by the entry-by-entry reading.
    const Json::Value json = rich.toJson();
    // Repeats the shell's entry under the same id but with another title. Because the two differ,
    // a reading that kept the wrong one would give a different snapshot.
    Json::Value secondSession = json;
    secondSession["sessions"].push_back(json["sessions"][1]);
    secondSession["sessions"].back()["title"] = "druga";
    Json::Value secondProject = json;
    // The same idea for projects: app's id comes twice, the second time with the name "drugi".
    secondProject["projects"].push_back(json["projects"][0]);
    secondProject["projects"].back()["name"] = "drugi";
    Json::Value pathless = json;
    // The path can be present both as text and as bytes, so both members are removed to leave a
    // file session with no path at all.
    pathless["sessions"][2].erase("filePath");
    pathless["sessions"][2].erase("filePathBytes");
    Json::Value secondLayout = json;
    // The copy's layout is repeated unchanged, so the only fault is that its project has two.
    secondLayout["layouts"].push_back(json["layouts"][1]);
    Json::Value strangerPane = json;
    // The first pane belongs to a session in the file and the second to an id that no session has,
    // so the layout is only partly usable.
    strangerPane["layouts"][1]["layout"] =
        LayoutNode::split(SplitAxis::Columns, {LayoutNode::pane(id("BBBBBBBB-0000-4000-8000-000000000004")),
                                               LayoutNode::pane(id("EEEEEEEE-0000-4000-8000-000000000001"))})
            .toJson();

    // Version is the last member written, so adding a comma after it leaves one directly before
    // the closing brace. 1.0 and 1e2 are whole numbers in value, yet the one pass must refuse them
    // for their form. The NUL is added as a char because a string built from a literal would end
    // there. In the case of the deep layout, the replaced text includes the node's own braces,
    // since `deep` brings its own.
    return {
        // Sound files: the one pass reads them.
        {"the file as written", written, true},
        {"without white space", compact, true},
        {"an empty workspace", R"({"layouts":[],"projects":[],"sessions":[],"version":1})", true},
        {"members in another order, unknown members at every level",
         R"({"sessions":[{"kind":"shell","nowe":{"x":[]},"id":"BBBBBBBB-0000-4000-8000-000000000001","title":"t","titleIsCustom":false,"projectID":"AAAAAAAA-0000-4000-8000-000000000001"}],"zzz":{"a":[1,{"b":null}],"c":"x"},"version":7,"layouts":[{"x":true,"layout":{"q":[],"pane":{"y":0,"_0":"bbbbbbbb-0000-4000-8000-000000000001"}},"projectID":"aaaaaaaa-0000-4000-8000-000000000001"}],"projects":[{"path":"/p","extra":[[]],"name":"p","id":"AAAAAAAA-0000-4000-8000-000000000001","worktree":null,"buttons":null}],"activeProjectID":null,"focusedSessionID":null})",
         true},
        {"nulls for the optional members of a session",
         edited(written, session, session + ", \"claudeSessionID\": null, \"filePath\": null, \"filePathBytes\": null, \"showDiff\": null"),
         true},
        {"escapes the program never writes but JSON allows",
         edited(written, title, R"("ti\u0074le": "\"\\\/\b\f\n\r\t\u00e9\u0141\ud83d\ude00")"), true},
        {"the name's bytes before its text, and bytes that are not hex digits",
         edited(edited(written, session, session + ", \"filePathBytes\": \"7a\", \"filePath\": \"/x\""), firstSession,
                firstSession + ", \"filePath\": \"/y\", \"filePathBytes\": \"zz\""),
         true},
        {"a root value followed by white space", written + "\n\t \r\n", true},
        {"a line like the sessions' list's first inside an unknown member before it",
         edited(written, "\"layouts\": [", "\"inny\": [\n{\n  \"sessions\": [{\"x\": 1}]\n}\n  ],\n  \"layouts\": ["), true},

        // Everything else goes entry by entry: damaged entries are left out and named.
        {"invalid UTF-8 in a name", edited(written, "\"name\": \"app\"", "\"name\": \"a\xffpp\""), false},
        {"invalid UTF-8 beside an escape", edited(written, title, "\"title\": \"\xc5\\n\""), false},
        {"invalid UTF-8 in an unknown member", edited(written, title, title + ", \"nowe\": [\"\xed\xa0\x80\"]"), false},
        {"a byte above ASCII between members", edited(written, title, title + " \xc2\xa0"), false},
        {"an unknown session kind", edited(written, "\"kind\": \"shell\"", "\"kind\": \"robot\""), false},
        {"a session of a project not in the file",
         edited(written, "\"projectID\": \"AAAAAAAA-0000-4000-8000-000000000002\",\n      \"title\"",
                "\"projectID\": \"AAAAAAAA-0000-4000-8000-00000000000F\",\n      \"title\""),
         false},
        {"a layout of a project not in the file",
         edited(written, "\"projectID\": \"AAAAAAAA-0000-4000-8000-000000000002\"\n    }",
                "\"projectID\": \"AAAAAAAA-0000-4000-8000-00000000000F\"\n    }"),
         false},
        {"no version", edited(written, "\"version\": 1", "\"versio\": 1"), false},
        {"a fractional version", edited(written, "\"version\": 1", "\"version\": 1.0"), false},
        {"a negative version", edited(written, "\"version\": 1", "\"version\": -1"), false},
        {"a version with an exponent", edited(written, "\"version\": 1", "\"version\": 1e2"), false},
        {"a version past 64 bits", edited(written, "\"version\": 1", "\"version\": 99999999999999999999"), false},
        {"a version with a leading zero", edited(written, "\"version\": 1", "\"version\": 01"), false},
        {"a title given twice", edited(written, title, title + ", \"title\": \"drugi\""), false},
        {"a list given twice", edited(written, "\"version\": 1", "\"version\": 1, \"layouts\": []"), false},
        {"a lone half of a surrogate pair", edited(written, title, R"("title": "\ud83d")"), false},
        {"a NUL written as an escape", edited(written, title, R"("title": "a\u0000b")"), false},
        {"a raw control character in a text", edited(written, title, "\"title\": \"a\x01\""), false},
        {"a NUL byte", edited(written, title, std::string("\"title\": \"a") + '\0' + "\""), false},
        {"a bad id for the active project",
         edited(written, "\"activeProjectID\": \"AAAAAAAA-0000-4000-8000-000000000001\"", "\"activeProjectID\": \"nie\""),
         false},
        {"a number for the focused session",
         edited(written, "\"focusedSessionID\": \"BBBBBBBB-0000-4000-8000-000000000002\"", "\"focusedSessionID\": 5"),
         false},
        {"something after the root object", written + "{}", false},
        {"a comma before the end", edited(written, "\"version\": 1", "\"version\": 1,"), false},
        {"a byte order mark", "\xef\xbb\xbf" + written, false},
        {"cut off", written.substr(0, written.size() / 2), false},
        {"a list for the root", "[" + written + "]", false},
        {"a node with both a pane and a split",
         edited(written, copyLayout, copyLayout + ", \"split\": {\"axis\": \"rows\", \"children\": []}"), false},
        {"a layout deeper than the one pass goes", edited(written, "{\n        " + copyLayout + "\n      }", deep), false},
        {"an unknown axis", edited(written, "\"axis\": \"columns\"", "\"axis\": \"diagonal\""), false},
        {"a fraction in an unknown member", edited(written, title, title + ", \"nowe\": 1.5"), false},
        {"a bad command button's target", edited(written, "\"target\": \"shell\"", "\"target\": \"nigdzie\""), false},
        {"buttons that are not a list", edited(written, "\"buttons\": []", "\"buttons\": {}"), false},
        {"a worktree without its base", edited(written, "\"base\": \"main\",", ""), false},
        {"null for the sessions", edited(written, "\"sessions\": [", "\"sessions\": null, \"s\": ["), false},
        {"a text where a flag belongs", edited(written, "\"titleIsCustom\": true", "\"titleIsCustom\": \"true\""),
         false},
        {"a second session with an id already read", Json::pretty(secondSession), false},
        {"a second project with an id already read", Json::pretty(secondProject), false},
        {"a file's view without its file", Json::pretty(pathless), false},
        {"a second layout of a project", Json::pretty(secondLayout), false},
        {"a pane of a session not in the file", Json::pretty(strangerPane), false},
        {"a project without a path", edited(written, "\"path\": \"/home/u/pusty\"", "\"pat\": \"/home/u/pusty\""),
         false},
    };
}

} // namespace

// Runs the three entry points on the same bytes and takes the entry-by-entry result as the
// reference. That reading is the slow one but defines what a file means, so decode may differ from
// it in speed alone.
TEST(WorkspaceFileDecoderTest, OnePassGivesWhatTheEntryByEntryReadingGives)
{
    for (const Case& c : readingCases()) {
        SCOPED_TRACE(c.name);
        const auto onePass = Decoder::decodeInOnePass(c.bytes);
        const Decoder::Result entryByEntry = Decoder::decodeEntryByEntry(c.bytes);
        const Decoder::Result decoded = Decoder::decode(c.bytes);
        // Checks which path is taken, not only the result. If the one pass began refusing sound
        // files, decode would still be right through the other reading, and only this line would
        // show it.
        EXPECT_EQ(onePass.has_value(), c.onePass);
        if (onePass) {
            // The one pass has no way to report losses, so it may accept a file only when the
            // other reading drops nothing from it.
            EXPECT_TRUE(entryByEntry.isWhole());
            // Both sides are optionals, so a reference without a snapshot fails the comparison and
            // is never dereferenced.
            EXPECT_EQ(onePass, entryByEntry.snapshot);
        }
        EXPECT_EQ(decoded.snapshot, entryByEntry.snapshot);
        // The reported losses must match too, as equal snapshots alone would not show that decode
        // named the same dropped entries.
        EXPECT_EQ(decoded.dropped, entryByEntry.dropped);
        EXPECT_EQ(decoded.replacedSequences, entryByEntry.replacedSequences);
    }
    // The checks above only compare readers with each other, and would pass if they were wrong in
    // the same way. This one ties the reading to the snapshot that was written.
    EXPECT_EQ(Decoder::decodeInOnePass(WorkspaceStateFile::encoded(richSnapshot())), richSnapshot())
        << "the file as written reads back as saved";
}

// A large file's sessions are read beside the rest: whichever reading comes
// to them first, and whether or not they are where the program writes them,
// the result is the one reading in order gives.
TEST(WorkspaceFileDecoderTest, ALargeFileReadsAsInOrderWhicheverReadingComesFirst)
{
    // White space after the first bracket makes a file large and means nothing.
    const auto large = [](std::string bytes) {
        // The first bracket is searched for, not assumed at offset 0, because the case with a byte
        // order mark has three bytes before it. Spaces inside the brackets keep each case's own
        // damage as it was: 1,048,576 of them are added and no other byte changes.
        const auto at = bytes.find_first_of("{[");
        bytes.insert(at == std::string::npos ? 0 : at + 1, std::size_t(1) << 20, ' ');
        return bytes;
    };
    for (const Case& c : readingCases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = large(c.bytes);
        // The inline executor gives the baseline, which is first checked against the case's own
        // expectation. The runs below then only have to equal it.
        const auto inOrder = Decoder::decodeInOnePass(bytes, Support::inlineExecutor());
        EXPECT_EQ(inOrder.has_value(), c.onePass);
        for (bool lastFirst : {false, true}) {
            SCOPED_TRACE(lastFirst ? "the sessions read first" : "the rest read first");
            // Forces each of the two orders on purpose, so a result that depends on which reading
            // ends first fails on every run and not just now and then.
            TalvoTest::OrderedExecutor executor(lastFirst);
            // Two empty optionals are equal, so for a damaged file this demands a refusal in both
            // orders.
            EXPECT_EQ(Decoder::decodeInOnePass(bytes, executor), inOrder);
        }
        // Real threads can overlap, which the forced orders don't show.
        Support::ThreadPool pool(2);
        EXPECT_EQ(Decoder::decodeInOnePass(bytes, pool), inOrder);
    }
}

// A workspace with a long list of layouts: its second half and the sessions
// are read beside the rest, sound or damaged, in every order of the readings.
TEST(WorkspaceFileDecoderTest, ALargeWorkspaceReadsAsInOrderWhicheverReadingComesFirst)
{
    // 1200 projects with three sessions each give 3600 sessions and 1200 layouts, enough for the
    // written file to pass 1 MiB without padding.
    WorkspaceSnapshot large;
    for (int p = 0; p < 1200; ++p) {
        Project project;
        project.id = Support::Uuid::random();
        project.name = "p" + std::to_string(p);
        project.path = "/home/u/p" + std::to_string(p);
        large.projects.push_back(project);
        std::vector<LayoutNode> panes;
        for (int k = 0; k < 3; ++k) {
            WorkspaceSnapshot::SavedSession session;
            // The kind is left at its default. The searches for "claude" below rely on that
            // default being written as a Claude session.
            session.id = Support::Uuid::random();
            session.projectID = project.id;
            session.title = "Claude";
            large.sessions.push_back(session);
            panes.push_back(LayoutNode::pane(session.id));
        }
        // The axis alternates with the project's number, so a layout joined to the wrong neighbour
        // would show in the comparison.
        large.layouts.push_back({project.id, LayoutNode::split(p % 2 ? SplitAxis::Rows : SplitAxis::Columns, std::move(panes))});
    }
    large.activeProjectID = large.projects.front().id;
    const std::string written = WorkspaceStateFile::encoded(large);
    // The same size as the padding in the test above. A smaller file might be read in order, and
    // the permutations below would then prove little.
    ASSERT_GT(written.size(), std::size_t(1) << 20);
    // The last layout's axis, in the half read beside.
    std::string badAxis = written;
    const auto axis = badAxis.rfind("\"axis\": \"");
    ASSERT_NE(axis, std::string::npos);
    // The nine characters replaced are the key, the colon, the space and the opening quote. The
    // old axis name stays behind the added x, so "rows" becomes "xrows", an axis that doesn't
    // exist.
    badAxis.replace(axis, 9, "\"axis\": \"x");
    std::string badSession = written;
    // Searching from the end finds the last session, so the damage comes after thousands of good
    // entries have been read.
    const auto kind = badSession.rfind("\"kind\": \"claude\"");
    ASSERT_NE(kind, std::string::npos);
    badSession.replace(kind, 16, "\"kind\": \"robot\"");
    const auto sessionsAt = written.find("\"sessions\": [");
    ASSERT_NE(sessionsAt, std::string::npos);
    std::string earlyBadSession = written;
    // Starting 1000 bytes into the list puts the damage near its start but past the first entries.
    // Together with the late one, this covers a reading that fails at once while the others still
    // have work, and one that fails at its end.
    const auto earlyKind = earlyBadSession.find("\"kind\": \"claude\"", sessionsAt + 1000);
    earlyBadSession.replace(earlyKind, 16, "\"kind\": \"robot\"");
    // The first session's id again on the last one, and on its pane.
    std::string repeatedID = written;
    const std::string firstID = large.sessions.front().id.text();
    const std::string lastID = large.sessions.back().id.text();
    // The last occurrence is the session's own entry, because the sessions are written after the
    // layouts. Both ids have the same length, so no offset moves and `sessionsAt` still holds for
    // this text.
    repeatedID.replace(repeatedID.rfind(lastID), lastID.size(), firstID);
    const auto layoutAt = repeatedID.find(firstID);
    ASSERT_LT(layoutAt, sessionsAt) << "the first session's pane, in the layouts";
    // Only the pane still carries the last id by now. It is changed too because a pane without a
    // session would be reason enough to refuse the file, and the repeated id would then not be
    // what is tested.
    repeatedID.replace(repeatedID.find(lastID), lastID.size(), firstID);

    // One index for each of the three readings. The list has to start sorted, since
    // next_permutation goes through the orders from the smallest up.
    std::vector<std::size_t> order = {0, 1, 2};
    // The first entry spells out std::tuple to give the whole list its element type, and the
    // braced ones after it convert to that.
    for (const auto& [name, bytes, sound] :
         {std::tuple{"as written", written, true}, {"a bad axis late in the layouts", badAxis, false},
          {"a bad kind late in the sessions", badSession, false}, {"a bad kind early in the sessions", earlyBadSession, false},
          {"an id at both ends of the sessions", repeatedID, false}}) {
        SCOPED_TRACE(name);
        const auto inOrder = Decoder::decodeInOnePass(bytes, Support::inlineExecutor());
        EXPECT_EQ(inOrder.has_value(), sound);
        if (sound) {
            EXPECT_EQ(inOrder, large);
        }
        // Visits all six orders. After the last one, next_permutation returns false and leaves the
        // list sorted again, so the next file also starts from 0, 1, 2 without a reset.
        do {
            SCOPED_TRACE(::testing::PrintToString(order));
            TalvoTest::OrderedExecutor executor(order);
            EXPECT_EQ(Decoder::decodeInOnePass(bytes, executor), inOrder);
        } while (std::next_permutation(order.begin(), order.end()));
        Support::ThreadPool pool(3);
        EXPECT_EQ(Decoder::decodeInOnePass(bytes, pool), inOrder);
    }
}

namespace {

// A reader over `bytes` handing out at most `chunk` bytes a call.
Decoder::ReadFunction chunks(std::string_view bytes, std::size_t chunk)
{
    // The position lives in the lambda, so each reader works through the bytes once and a new one
    // is needed for every reading. The text is only viewed and must outlive the reader. With 16
    // bytes and a chunk of 7, the calls return 7, 7, 2 and then 0, which marks the end.
    return [bytes, chunk, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> std::ptrdiff_t {
        const std::size_t count = std::min({chunk, size, bytes.size() - at});
        std::copy_n(bytes.data() + at, count, buffer);
        at += count;
        return static_cast<std::ptrdiff_t>(count);
    };
}

} // namespace

// A file too large to hold is streamed: what the format defines is copied
// out and read as usual. Whatever the bytes and however they arrive, reading
// the copy gives what reading the whole text gives.
TEST(WorkspaceFileDecoderTest, StreamedKnownMembersReadAsTheWholeText)
{
    for (const Case& c : readingCases()) {
        SCOPED_TRACE(c.name);
        const Decoder::Result whole = Decoder::decodeEntryByEntry(c.bytes);
        // One byte a call splits every escape, number and multi-byte letter across calls. Seven
        // makes the cuts fall at shifting places, and 1 MiB leaves the size to the caller's
        // buffer.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            SCOPED_TRACE(chunk);
            // The cap of 16 MiB is far above any case here, so it can't be the reason for a
            // failure.
            const Decoder::Streamed streamed = Decoder::readKnownMembers(chunks(c.bytes, chunk), std::size_t{1} << 24);
            if (!whole.snapshot) {
                // When the whole text gives no snapshot, the streaming may stop with an outcome of
                // its own or produce a copy that decodes to nothing. Only a copy that does decode
                // is wrong.
                EXPECT_FALSE(streamed.outcome == Decoder::Streamed::Outcome::Read
                             && Decoder::decode(streamed.known).snapshot);
                continue;
            }
            ASSERT_EQ(streamed.outcome, Decoder::Streamed::Outcome::Read);
            const Decoder::Result kept = Decoder::decode(streamed.known);
            EXPECT_EQ(kept.snapshot, whole.snapshot);
            // The replaced sequences are not compared, because invalid bytes inside an unknown
            // member are passed over and don't reach the copy.
            EXPECT_EQ(kept.dropped, whole.dropped);
            // The copy holds only known members, so it must not grow with the input; two bytes
            // over the source is the margin allowed.
            EXPECT_LE(streamed.known.size(), c.bytes.size() + 2);
        }
    }
}

TEST(WorkspaceFileDecoderTest, StreamingNamesWhatItPassesOverAndStopsAtTheCap)
{
    const std::string blob = "\"" + std::string(100'000, 'x') + "\"";
    // Returns an entry left open after its last key, so the caller adds the value and the closing
    // brace. The last digit of the id is a parameter because two sessions with one id would make
    // the file unsound.
    const auto session = [](char last) {
        return R"({"id":"BBBBBBBB-0000-4000-8000-00000000000)" + std::string(1, last)
               + R"(","projectID":"AAAAAAAA-0000-4000-8000-000000000001","kind":"shell","title":"t","titleIsCustom":false,"przewijanie":)";
    };
    // The last member spells "blob" with an escape for its first letter, so it must be counted
    // with the first one by its decoded name. The quotes and backslash inside "nowe" check that
    // passing over a value doesn't end at an escaped quote.
    const std::string text = R"({"version":1,"blob":)" + blob + R"(,"projects":[{"id":"AAAAAAAA-0000-4000-8000-000000000001",)"
                             R"("name":"p","path":"/p","nowe":[{"a":[[1,2.5e-3,-0,true,null]],"b":"\u00e9\"\\"}]}],)"
                             R"("sessions":[)" + session('1') + "[1,2,3]}," + session('2') + R"({"a":{}}}],"layouts":[],"\u0062lob":7})";
    const Decoder::Streamed streamed = Decoder::readKnownMembers(chunks(text, 5), 1 << 20);
    ASSERT_EQ(streamed.outcome, Decoder::Streamed::Outcome::Read);
    // Bytes are counted as they stand in the file, from the key's opening quote to the end of the
    // value, without commas between members. For blob that is 7 + 100,002 + 13 = 100,022, where
    // the escaped key counts with its escape.
    const std::uint64_t blobBytes = std::string(R"("blob":)").size() + blob.size() + std::string(R"("\u0062lob":7)").size();
    // Members are grouped by name and by where they stand, in the order first met. The two
    // sessions' "przewijanie" make one entry with count 2 and 21 + 22 = 43 bytes.
    const std::vector<Decoder::SkippedMembers> expected = {
        {"pole „blob” na najwyższym poziomie pliku", 2, blobBytes},
        {"pole „nowe” w projektach", 1, std::string(R"("nowe":[{"a":[[1,2.5e-3,-0,true,null]],"b":"\u00e9\"\\"}])").size()},
        {"pole „przewijanie” w sesjach", 2, std::string(R"("przewijanie":[1,2,3])").size() + std::string(R"("przewijanie":{"a":{}})").size()},
    };
    EXPECT_EQ(streamed.skipped, expected);
    EXPECT_EQ(streamed.known.find("nowe"), std::string::npos);
    EXPECT_LT(streamed.known.size(), 1000u) << "nothing passed over is kept";
    const Decoder::Result kept = Decoder::decode(streamed.known);
    ASSERT_TRUE(kept.snapshot);
    // Passing over unknown members is no loss of entries, so the copy still counts as whole.
    EXPECT_TRUE(kept.isWhole());
    EXPECT_EQ(kept.snapshot->sessions.size(), 2u);

    // What is kept past the cap stops the reading; so does a failing read.
    EXPECT_EQ(Decoder::readKnownMembers(chunks(text, 5), streamed.known.size()).outcome, Decoder::Streamed::Outcome::Read);
    // The cap is inclusive: a copy of exactly that size is read, and one byte less stops it. It
    // measures what is kept, since the text itself is over 100,000 bytes.
    EXPECT_EQ(Decoder::readKnownMembers(chunks(text, 5), streamed.known.size() - 1).outcome,
              Decoder::Streamed::Outcome::TooMuchKnown);
    // A negative count reports a failed read and must not be taken for the end of the file, which
    // is 0.
    EXPECT_EQ(Decoder::readKnownMembers([](char*, std::size_t) -> std::ptrdiff_t { return -1; }, 1 << 20).outcome,
              Decoder::Streamed::Outcome::ReadError);

    // Nesting passed over costs a bit a level: a million levels read.
    const std::string deep = R"({"version":1,"projects":[],"sessions":[],"layouts":[],"x":)" + std::string(1'000'000, '[')
                             + std::string(1'000'000, ']') + "}";
    // The text is over two million bytes and the cap about one million, so this also shows that
    // passed-over nesting doesn't count towards the cap.
    const Decoder::Streamed deepStreamed = Decoder::readKnownMembers(chunks(deep, 1 << 16), 1 << 20);
    ASSERT_EQ(deepStreamed.outcome, Decoder::Streamed::Outcome::Read);
    EXPECT_TRUE(Decoder::decode(deepStreamed.known).isWhole());
    // Swaps the final "]" for "}" and keeps the length, so the brackets still balance in number
    // but not in kind. Counting depth alone would accept this text.
    const std::string unbalanced = deep.substr(0, deep.size() - 2) + "}}";
    EXPECT_EQ(Decoder::readKnownMembers(chunks(unbalanced, 1 << 16), 1 << 20).outcome, Decoder::Streamed::Outcome::NotJson);
}

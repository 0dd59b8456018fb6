/*
 * Pins down two separate rules for a command button: when its content counts as valid, and which
 * JSON records can be read back. Validity looks at name and text after trimming, while reading
 * checks only the presence, type and form of the members. A button can therefore be readable and
 * still invalid, and reading leaves its text untouched.
 */
#include "TalvoCore/Workspace/CommandButton.h"

#include <gtest/gtest.h>

using namespace TalvoCore;
using Workspace::CommandButton;

TEST(CommandButton, Validity)
{
    // Both name and text need something other than white space. Trimming covers Unicode as well as
    // ASCII: the line separator U+2028, the no-break space and the ideographic space U+3000 all
    // count as blank.
    const struct {
        const char* name;
        const char* buttonName;
        const char* text;
        bool valid;
    } cases[] = {
        {"name and text", "Testy", "npm test", true},
        {"padded name and text", "  Testy\n", "\tnpm test ", true},
        {"blank name", " \t\n", "npm test", false},
        {"blank text", "Testy", "\r\n\u2028", false},
        {"empty name", "", "x", false},
        {"no-break space only", "\u00A0\u3000", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandButton button{Support::Uuid::random(), c.buttonName, c.text, CommandButton::Target::Claude};
        EXPECT_EQ(button.isValid(), c.valid);
    }
}

TEST(CommandButton, JsonRoundTripKeepsTextExactly)
{
    // The padding and outer line breaks are deliberate: a conversion that trimmed them would make
    // the final comparison fail.
    CommandButton button{Support::Uuid::random(), "  nazwa z odstępem ", "\nls -la /tmp\n", CommandButton::Target::Shell};
    Json::Value json = button.toJson();
    EXPECT_EQ(json["id"], button.id.text());
    EXPECT_EQ(json["target"], "shell");
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(CommandButton::fromJson(json), button);
}

TEST(CommandButton, UnreadableRecords)
{
    // An id is accepted in either letter case, but a target must match exactly, so "Claude" is
    // refused where "claude" is read. Extra members are skipped; a missing or wrongly typed one
    // raises DecodeError.
    const struct {
        const char* name;
        const char* json;
        bool readable;
    } cases[] = {
        {"complete", R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","text":"t","target":"claude"})", true},
        {"unknown keys ignored",
         R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","text":"t","target":"shell","color":"red"})", true},
        {"blank name is still readable", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"","text":"","target":"shell"})",
         true},
        {"missing id", R"({"name":"n","text":"t","target":"claude"})", false},
        {"id not a UUID", R"({"id":"0F8FAD5B","name":"n","text":"t","target":"claude"})", false},
        {"missing text", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","target":"claude"})", false},
        {"name as number", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":1,"text":"t","target":"claude"})",
         false},
        {"target in other case", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","text":"t","target":"Claude"})",
         false},
        {"unknown target", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","text":"t","target":"terminal"})",
         false},
        {"not an object", R"(["id"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each text is well-formed JSON, so a refusal comes from the shape of the record and not
        // from parsing.
        Json::Value value = Json::parse(c.json).value();
        if (c.readable) {
            EXPECT_NO_THROW(CommandButton::fromJson(value));
        } else {
            EXPECT_THROW(CommandButton::fromJson(value), Json::DecodeError);
        }
    }
    try {
        CommandButton::fromJson(Json::parse(
            R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","text":"t","target":"Claude"})").value());
    } catch (const Json::DecodeError& error) {
        EXPECT_STREQ(error.what(), "Nieznany cel przycisku: „Claude”.");
    }
}

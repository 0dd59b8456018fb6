/*
 * Checks how PluginCatalog turns a JSON listing of installed and available plugins into one
 * ordered list of rows, and how a query then narrows that list. Parsing merges both arrays by
 * plugin id, fills gaps from the plugin's own folder, and puts installed plugins first. Searching
 * folds case and Polish letters and looks in the name, the description and a separate map of
 * Polish descriptions. It can run directly on the rows or through an index built beforehand, and
 * both ways have to agree.
 */
#include "TalvoCore/Plugins/PluginCatalog.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace TalvoCore::Plugins;
using TalvoTest::TempFolder;

namespace {

// Reduces rows to their ids in the same order, so one comparison checks both which rows are
// present and how they are sorted.
std::vector<std::string> ids(const std::vector<PluginEntry>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.pluginID);
    return out;
}

TEST(PluginCatalogParse, ListingShapedLikeClaudeOutput)
{
    TempFolder temp;
    // The listing gives formatter no name or description, so both must be read from this file
    // through installPath, which is why the folder's real path is spliced into the text below.
    temp.write("formatter/.claude-plugin/plugin.json", R"({"name":"formatter","description":"Formats code"})");
    std::string listing = R"({
      "installed": [
        {"id": "pdf@anthropic", "enabled": true, "version": "1.2.0", "installPath": "/nie-ma"},
        {"id": "formatter@narzedzia", "enabled": false, "installPath": ")" + temp.path() + R"(/formatter"},
        {"id": "samotny", "enabled": "tak"},
        {"id": "pdf@anthropic", "enabled": true, "installPath": "/nie-ma"}
      ],
      "available": [
        {"pluginId": "pdf@anthropic", "name": "pdf", "description": "PDF tools", "marketplaceName": "anthropic",
         "installCount": 10, "source": {"url": "https://u.example/pdf", "repo": "a/pdf"}, "version": "1.3.0"},
        {"pluginId": "alfa@m", "name": "alfa", "installCount": 5, "source": {"repo": "own/alfa"}},
        {"pluginId": "Zeta@m", "name": "Zeta", "installCount": 5},
        {"pluginId": "zero@m", "name": "zero", "installCount": 0},
        {"pluginId": "brak@m", "name": "brak"},
        {"pluginId": "alfa@m", "name": "duplikat", "installCount": 999},
        {"name": "bez id", "installCount": 1000},
        {"pluginId": "typy@m", "name": 5, "description": ["x"], "installCount": 1.5, "source": "x"},
        {"pluginId": "ogromny@m", "installCount": 18446744073709551615}
      ],
      "other": 1
    })";
    auto rows = PluginCatalog::parse(listing, "github.example");
    // After the installed rows the order follows the install count downwards. Zeta and alfa tie at
    // 5 and go by byte order, where a capital Z precedes a small a. An explicit 0 ranks above a
    // missing count, and the count too large for a signed 64-bit integer ranks among the missing
    // ones. The entry without an id is dropped, and the repeated alfa@m with 999 loses to the
    // first one.
    EXPECT_EQ(ids(rows), (std::vector<std::string> {"pdf@anthropic", "formatter@narzedzia", "samotny", "Zeta@m", "alfa@m",
                                                    "zero@m", "brak@m", "ogromny@m", "typy@m"}));
    PluginEntry pdf {"pdf@anthropic", "pdf", "PDF tools", "anthropic", 10, "https://u.example/pdf", true, true, "1.3.0"};
    EXPECT_EQ(rows[0], pdf) << "the later installed object wins; without a version the catalogue's stands";
    // The marketplace comes from the part of the id after "@", as the listing does not name it.
    PluginEntry formatter {"formatter@narzedzia", "formatter", "Formats code", "narzedzia", {}, {}, true, false, {}};
    EXPECT_EQ(rows[1], formatter);
    // An id without "@" leaves the marketplace empty, and "tak" is a string, not a boolean, so the
    // plugin is not enabled.
    PluginEntry alone {"samotny", "samotny", "", "", {}, {}, true, false, {}};
    EXPECT_EQ(rows[2], alone);
    // With only a repo given, the address is built from the host passed to parse. In the pdf row,
    // which has both, the url wins over the repo.
    EXPECT_EQ(rows[4].sourceURL, "https://github.example/own/alfa");
    EXPECT_FALSE(rows[4].installed);
    PluginEntry typed {"typy@m", "typy@m", "", "", {}, {}, false, false, {}};
    EXPECT_EQ(rows[8], typed) << "values of another type count as absent";
}

TEST(PluginCatalogParse, BuiltinPluginWithoutFolder)
{
    // As Claude Code 2.1 lists its own plugins: no installPath, a display name and a summary.
    auto rows = PluginCatalog::parse(R"({"installed": [
        {"id": "cc-plugin-verbs@builtin", "version": "unknown", "scope": "user", "enabled": false,
         "displayName": "Spinner verbs", "summary": "The words beside the spinner", "category": "interface"}],
        "available": []})");
    // The display name and summary fill the name and description, and the version "unknown" is
    // kept as it stands.
    PluginEntry verbs {"cc-plugin-verbs@builtin", "Spinner verbs", "The words beside the spinner", "builtin", {}, {},
                       true, false, "unknown"};
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], verbs);
}

TEST(PluginCatalogParse, ArraysHoldingNonObjectsAndUnreadableInput)
{
    auto rows = PluginCatalog::parse(R"({"installed": [{"id": "a@m", "enabled": true}, 5],
                                         "available": [{"pluginId": "a@m", "name": "a"}]})");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].installed) << "an installed array holding a number counts as absent";
    // One element that is no object voids the whole array, so even the valid entry beside it
    // yields no row.
    EXPECT_TRUE(PluginCatalog::parse(R"({"available": [{"pluginId": "a"}, "b"]})").empty());
    EXPECT_TRUE(PluginCatalog::parse("[1, 2]").empty());
    EXPECT_TRUE(PluginCatalog::parse("Error: claude not logged in").empty());
    EXPECT_TRUE(PluginCatalog::parse("").empty());
    // A lone surrogate must not cost the whole listing: it turns into U+FFFD and the entry is
    // still read.
    auto surrogate = PluginCatalog::parse(R"({"available": [{"pluginId": "s", "description": "a\ud83d b"}]})");
    ASSERT_EQ(surrogate.size(), 1u);
    EXPECT_EQ(surrogate[0].description, "a\xEF\xBF\xBD b");
}

TEST(PluginCatalogParse, LargeCatalogue)
{
    std::string listing = R"({"installed": [{"id": "p4999@m", "enabled": true}], "available": [)";
    // Counts run from 0 to 96 and repeat, so the sort meets many ties.
    for (int i = 0; i < 5000; ++i)
        listing += (i ? "," : "") + std::string(R"({"pluginId": "p)") + std::to_string(i) + R"(@m", "name": "Wtyczka )"
            + std::to_string(i) + R"(", "description": "Opis numer )" + std::to_string(i) + R"(", "installCount": )"
            + std::to_string(i % 97) + "}";
    listing += "]}";
    auto rows = PluginCatalog::parse(listing);
    ASSERT_EQ(rows.size(), 5000u);
    // This row has a count of only 52 (4999 % 97) and leads because it is installed. The loop
    // below therefore starts by comparing rows 1 and 2, leaving row 0 out of the falling order.
    EXPECT_EQ(rows[0].pluginID, "p4999@m");
    for (std::size_t i = 2; i < rows.size(); ++i)
        ASSERT_GE(rows[i - 1].installs, rows[i].installs) << i;
    EXPECT_EQ(PluginCatalog::filter(rows, "numer 4321", {}).size(), 1u);
}

TEST(PluginCatalogFilter, FoldedWordsInNameDescriptionAndPolish)
{
    // The first row spells "lodz" without Polish letters, so the query "Łódź" finds it only if the
    // query is folded too.
    std::vector<PluginEntry> rows = {
        {"a", "Mapy", "Shows a map of lodz and warsaw", "", {}, {}, false, false, {}},
        {"b", "Kalendarz", "Calendar sync", "", {}, {}, false, false, {}},
        {"c", "ŻÓŁW", "Slow things", "", {}, {}, false, false, {}},
    };
    // Row b matches "Łódź" through this text alone: "Łodzią" folds to "lodzia", which contains
    // "lodz".
    std::map<std::string, std::string> polish = {{"b", "Synchronizuje kalendarz z Łodzią"}};
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // Each word of a query has to be found in the same row, though not in the same field. "map
    // kalendarz" finds nothing, since the words belong to different rows, and a blank query keeps
    // the whole list.
    const Case cases[] = {
        {"Łódź", {"a", "b"}},
        {"   	 ", {"a", "b", "c"}},
        {"", {"a", "b", "c"}},
        {"map warsaw", {"a"}},
        {"map kalendarz", {}},
        {"łodzią", {"b"}},
        {"zolw", {"c"}},
        {"ŻÓŁW slow", {"c"}},
        {"CALENDAR", {"b"}},
    };
    // The index is built once and serves each query. Matching returns positions in rows, so rows
    // must keep its order for as long as the index is used.
    auto index = PluginCatalog::searchIndex(rows, polish);
    for (const auto& c : cases) {
        EXPECT_EQ(ids(PluginCatalog::filter(rows, c.query, polish)), c.expected) << c.query;
        std::vector<std::string> viaIndex;
        for (std::size_t i : PluginCatalog::matching(index, c.query))
            viaIndex.push_back(rows[i].pluginID);
        EXPECT_EQ(viaIndex, c.expected) << c.query << " through the kept index";
    }
}

} // namespace

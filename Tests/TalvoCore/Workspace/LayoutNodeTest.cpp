/*
 * Exercises a tree of panes in which a split lays its children out in columns or rows. Layouts are
 * written as short text, turned into trees, changed, and printed again for comparison, with single
 * letters standing for pane ids. Editing returns a new tree; removing also tidies it, and moving
 * builds on removal followed by insertion. Further tests derive rectangles from the tree, look for
 * neighbours in a direction, and convert trees to and from JSON, where malformed or far too deep
 * input is refused.
 */
#include "TalvoCore/Workspace/LayoutNode.h"

#include "LayoutNotation.h"

#include <gtest/gtest.h>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
using TalvoTest::idOf;
using TalvoTest::notation;
using TalvoTest::tree;

namespace {

// The new pane is N in each row, so a layout under test must not use that letter itself.
struct SplitCase {
    const char* name;
    const char* before;
    char target;
    SplitAxis axis;
    const char* after;
};

TEST(LayoutNodeTest, Splitting)
{
    // Only the direct parent is considered. If it has the requested axis, N becomes a sibling
    // right after the target; otherwise the target is replaced by a new split of target and N. In
    // columns[rows[A, B], C] the outer columns are not joined, because the parent of A is a rows
    // split.
    const SplitCase cases[] = {
        {"bare pane becomes a two-pane split", "A", 'A', SplitAxis::Rows, "rows[A, N]"},
        {"joins the direct parent of the same axis right after the target", "columns[A, B]", 'A',
         SplitAxis::Columns, "columns[A, N, B]"},
        {"parent of the other axis gets a nested split", "columns[A, rows[B, C]]", 'B', SplitAxis::Columns,
         "columns[A, rows[columns[B, N], C]]"},
        {"a split of the axis further up is never joined", "columns[rows[A, B], C]", 'A', SplitAxis::Columns,
         "columns[rows[columns[A, N], B], C]"},
        {"last child of a same-axis parent", "rows[A, B]", 'B', SplitAxis::Rows, "rows[A, B, N]"},
        {"target not in the tree gives an equal tree", "columns[A, rows[B, C]]", 'Z', SplitAxis::Rows,
         "columns[A, rows[B, C]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutNode input = tree(c.before);
        EXPECT_EQ(notation(input.splitting(idOf(c.target), idOf('N'), c.axis)), c.after);
        // Printing the input again also confirms that the text form survives parsing unchanged, so
        // a wrong result cannot stem from a misread layout.
        EXPECT_EQ(notation(input), c.before) << "the input tree must not change";
    }
}

// An expected value of "absent" means that no tree remains, which differs from a tree with an
// empty split.
struct RemoveCase {
    const char* name;
    const char* before;
    char removed;
    const char* after;
};

TEST(LayoutNodeTest, RemovingNormalises)
{
    // Tidying covers the whole tree, even when the id is not found. Removing B from columns[A,
    // rows[B, columns[C, D]]] leaves a rows split with one child, which collapses to columns[C,
    // D]; that now shares its parent's axis and is merged into it, giving columns[A, C, D].
    const RemoveCase cases[] = {
        {"the only pane leaves nothing", "A", 'A', "absent"},
        {"a two-pane split collapses to the other pane", "columns[A, B]", 'A', "B"},
        {"collapsed child of the parent's axis is flattened", "columns[A, rows[B, columns[C, D]]]", 'B',
         "columns[A, C, D]"},
        {"absent id still flattens a nested same-axis split", "columns[columns[A, B]]", 'Z', "columns[A, B]"},
        {"absent id drops a split without children", "columns[]", 'Z', "absent"},
        {"absent id collapses a one-child split", "rows[A]", 'Z', "A"},
        {"empty splits deep inside vanish", "columns[A, rows[], rows[B, columns[]]]", 'Z', "columns[A, B]"},
        {"every pane of a repeated id goes", "columns[A, B, A]", 'A', "B"},
        {"a pane in the middle of three", "rows[A, B, C]", 'B', "rows[A, C]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notation(tree(c.before).removing(idOf(c.removed))), c.after);
    }
}

struct MoveCase {
    const char* name;
    const char* before;
    char moved;
    char target; // '-' moves to an outer edge of the whole area
    DropEdge edge;
    const char* after;
};

TEST(LayoutNodeTest, Moving)
{
    // The moved pane is taken out first and its side is resolved in what remains. Moving A to the
    // right of B in columns[A, rows[B, C]] first leaves rows[B, C]; B has a rows parent there, so
    // the result is rows[columns[B, A], C]. The centre is different: it swaps two ids and leaves
    // the shape alone.
    const MoveCase cases[] = {
        {"to the top of the other pane", "columns[A, B]", 'A', 'B', DropEdge::Top, "rows[A, B]"},
        {"to the left of its right neighbour changes nothing", "columns[A, B]", 'A', 'B', DropEdge::Left,
         "columns[A, B]"},
        {"last pane to the front", "columns[A, B, C]", 'C', 'A', DropEdge::Left, "columns[C, A, B]"},
        {"side is resolved in the reduced tree", "columns[A, rows[B, C]]", 'A', 'B', DropEdge::Right,
         "rows[columns[B, A], C]"},
        {"below a pane in a row split", "rows[A, B, C]", 'A', 'C', DropEdge::Bottom, "rows[B, C, A]"},
        {"centre swaps and keeps the shape", "columns[A, rows[B, C]]", 'A', 'C', DropEdge::Center,
         "columns[C, rows[B, A]]"},
        {"onto itself changes nothing", "columns[A, B]", 'A', 'A', DropEdge::Top, "columns[A, B]"},
        {"unknown moved pane changes nothing", "columns[A, B]", 'Z', 'A', DropEdge::Top, "columns[A, B]"},
        {"unknown target changes nothing", "columns[A, B]", 'A', 'Z', DropEdge::Top, "columns[A, B]"},
        {"outer left joins the same-axis root first", "columns[A, B, C]", 'B', '-', DropEdge::Left,
         "columns[B, A, C]"},
        {"outer right joins the same-axis root last", "columns[A, B, C]", 'B', '-', DropEdge::Right,
         "columns[A, C, B]"},
        {"outer top wraps the rest in a new split", "columns[A, B, C]", 'B', '-', DropEdge::Top,
         "rows[B, columns[A, C]]"},
        {"outer bottom wraps the rest in a new split", "columns[A, B, C]", 'B', '-', DropEdge::Bottom,
         "rows[columns[A, C], B]"},
        {"outer edge of a single-pane tree changes nothing", "A", 'A', '-', DropEdge::Left, "A"},
        {"outer centre changes nothing", "columns[A, B]", 'A', '-', DropEdge::Center, "columns[A, B]"},
        {"outer move of an unknown pane changes nothing", "columns[A, B]", 'Z', '-', DropEdge::Left,
         "columns[A, B]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutNode input = tree(c.before);
        // An outer move works on the root of the reduced tree. With B taken from columns[A, B, C],
        // the left edge puts it first in columns[A, C], while the top edge needs the other axis
        // and wraps that split in a new rows split.
        const LayoutNode result = c.target == '-' ? input.movingToOuter(idOf(c.moved), c.edge)
                                                  : input.moving(idOf(c.moved), idOf(c.target), c.edge);
        EXPECT_EQ(notation(result), c.after);
    }
}

TEST(LayoutNodeTest, InsertingAndSwappingDirectly)
{
    // Left and top place the new pane before the target, in columns and rows respectively. The
    // centre names no side, so inserting there returns the tree unchanged.
    EXPECT_EQ(notation(tree("columns[A, B]").inserting(idOf('N'), idOf('B'), DropEdge::Left)), "columns[A, N, B]");
    EXPECT_EQ(notation(tree("columns[A, B]").inserting(idOf('N'), idOf('B'), DropEdge::Top)),
              "columns[A, rows[N, B]]");
    EXPECT_EQ(notation(tree("columns[A, B]").inserting(idOf('N'), idOf('B'), DropEdge::Center)), "columns[A, B]");
    // Each occurrence is exchanged in both directions, so with a repeated A both places become B
    // and the old B becomes A.
    EXPECT_EQ(notation(tree("columns[A, rows[B, A]]").swapping(idOf('A'), idOf('B'))), "columns[B, rows[A, B]]");
}

TEST(LayoutNodeTest, EqualityIsStructural)
{
    EXPECT_EQ(tree("columns[A, rows[B, C]]"), tree("columns[A, rows[B, C]]"));
    EXPECT_NE(tree("columns[A, B]"), tree("rows[A, B]"));
    EXPECT_NE(tree("columns[A, B]"), tree("columns[B, A]"));
    // Comparison does not tidy: a split with one child differs from the bare pane, although
    // removal would collapse the one into the other.
    EXPECT_NE(tree("columns[A]"), tree("A"));
    EXPECT_EQ(tree("A").paneIDs(), (std::vector<Support::Uuid>{idOf('A')}));
    // Ids come out depth first in reading order, the order that also settles ties between
    // neighbours.
    EXPECT_EQ(tree("columns[A, rows[B, C], D]").paneIDs(),
              (std::vector<Support::Uuid>{idOf('A'), idOf('B'), idOf('C'), idOf('D')}));
    EXPECT_TRUE(tree("columns[A, rows[B, C]]").contains(idOf('C')));
    EXPECT_FALSE(tree("columns[A, rows[B, C]]").contains(idOf('D')));
}

TEST(LayoutNodeTest, FramesInTheUnitSquare)
{
    // Children share their parent's extent equally along the axis and take its full extent across
    // it.
    const auto thirds = tree("columns[A, B, C]").frames(UnitRect::unit());
    ASSERT_EQ(thirds.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const UnitRect expected{(1.0 * i) / 3.0, 0, 1.0 / 3.0, 1};
        EXPECT_EQ(thirds.at(idOf(static_cast<char>('A' + i))), expected);
    }

    const auto halves = tree("rows[A, B]").frames(UnitRect::unit());
    EXPECT_EQ(halves.at(idOf('A')), (UnitRect{0, 0, 1, 0.5}));
    EXPECT_EQ(halves.at(idOf('B')), (UnitRect{0, 0.5, 1, 0.5}));

    const auto nested = tree("columns[A, rows[B, C]]").frames(UnitRect::unit());
    EXPECT_EQ(nested.at(idOf('C')), (UnitRect{0.5, 0.5, 0.5, 0.5}));

    // Shares are taken from the given rectangle, not from the unit square: B starts at 0.2 + 0.3 =
    // 0.5 with width 0.3, while the vertical offset 0.4 and height 0.3 pass through.
    const auto inRect = tree("columns[A, B]").frames(UnitRect{0.2, 0.4, 0.6, 0.3});
    EXPECT_EQ(inRect.at(idOf('B')), (UnitRect{0.2 + (0.6 * 1) / 2, 0.4, 0.6 / 2, 0.3}));

    // The second A would get the lower right quarter. The map holds one rectangle per id, and the
    // earlier one in pane order stays.
    const auto repeated = tree("columns[A, rows[B, A]]").frames(UnitRect::unit());
    EXPECT_EQ(repeated.at(idOf('A')), (UnitRect{0, 0, 0.5, 1})) << "the first rectangle of a repeated id wins";

    EXPECT_TRUE(tree("rows[]").frames(UnitRect::unit()).empty());
}

struct NeighborCase {
    const char* name;
    const char* layout;
    char from;
    Direction direction;
    char expected; // '-' for none
};

TEST(LayoutNodeTest, Neighbor)
{
    // A neighbour must share a stretch of edge, not just a corner, and the one whose centre lies
    // nearest wins. For B in columns[rows[D, E, F], rows[A, B]] the centre is at 0.75; E at 0.5
    // and F at about 0.83 both touch it, so F is chosen although E comes earlier. Equal distances
    // go to the earlier pane.
    const NeighborCase cases[] = {
        {"equally near panes: the earlier in pane order", "columns[A, rows[B, C]]", 'A', Direction::Right, 'B'},
        {"back to the left", "columns[A, rows[B, C]]", 'B', Direction::Left, 'A'},
        {"down inside a row split", "columns[A, rows[B, C]]", 'B', Direction::Down, 'C'},
        {"nothing above the top pane", "columns[A, rows[B, C]]", 'B', Direction::Up, '-'},
        {"nothing left of the outer left pane", "columns[A, rows[B, C]]", 'A', Direction::Left, '-'},
        {"single pane has no neighbour left", "A", 'A', Direction::Left, '-'},
        {"single pane has no neighbour right", "A", 'A', Direction::Right, '-'},
        {"single pane has no neighbour up", "A", 'A', Direction::Up, '-'},
        {"single pane has no neighbour down", "A", 'A', Direction::Down, '-'},
        {"unknown pane has no neighbour", "columns[A, B]", 'Z', Direction::Right, '-'},
        {"meeting at a corner only is no neighbour", "columns[rows[A, B], rows[C, D]]", 'A', Direction::Right, 'C'},
        {"the nearest centre beats pane order", "columns[rows[D, E, F], rows[A, B]]", 'B', Direction::Left, 'F'},
        {"up across a column split", "rows[columns[A, B], C]", 'C', Direction::Up, 'A'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = tree(c.layout).neighbor(idOf(c.from), c.direction);
        if (c.expected == '-') {
            EXPECT_FALSE(result.has_value());
        } else {
            EXPECT_EQ(result, idOf(c.expected));
        }
    }
}

TEST(LayoutNodeTest, JsonForm)
{
    const LayoutNode layout = LayoutNode::split(
        SplitAxis::Columns, {LayoutNode::pane(*Support::Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")),
                             LayoutNode::split(SplitAxis::Rows, {})});
    // The text is compared in full, so member names, their order and the upper-case id are all
    // fixed; a change here would alter the stored form.
    EXPECT_EQ(Json::compact(layout.toJson()),
              R"({"split":{"axis":"columns","children":[{"pane":{"_0":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}},)"
              R"({"split":{"axis":"rows","children":[]}}]}})");

    // Empty and one-child splits must come back as they were: decoding does not tidy the tree.
    for (const char* text : {"A", "columns[A, rows[B, C]]", "rows[columns[A, B], C, columns[]]", "rows[A]"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LayoutNode::fromJson(tree(text).toJson()), tree(text));
    }

    auto lowerCase = Json::parse(R"({"pane":{"_0":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},"size":3})");
    EXPECT_EQ(LayoutNode::fromJson(*lowerCase), layout.children[0]) << "lower case is read; other members ignored";
}

// A row with a message fixes the wording as well; the others only require that a DecodeError is
// raised.
struct RejectCase {
    const char* name;
    const char* json;
    const char* message; // nullptr: any message
};

TEST(LayoutNodeTest, MalformedTreesAreRejected)
{
    const char* wrongKeys = "Invalid number of keys found, expected one.";
    // The key count covers just "pane" and "split". An object with the single unknown member
    // "leaf" therefore counts as zero and fails, whereas an unknown member beside "pane" is
    // ignored. The UUID row has all 32 digits and is refused for lacking its hyphens.
    const RejectCase cases[] = {
        {"both members", R"({"pane":{"_0":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},"split":{"axis":"rows","children":[]}})",
         wrongKeys},
        {"neither member", R"({"leaf":{}})", wrongKeys},
        {"a nested node with neither member", R"({"split":{"axis":"rows","children":[{}]}})", wrongKeys},
        {"not an object", R"(["pane"])", nullptr},
        {"pane without _0", R"({"pane":{}})", nullptr},
        {"_0 not a string", R"({"pane":{"_0":7}})", nullptr},
        {"_0 not a UUID", R"({"pane":{"_0":"0F1E2D3C4B5A69788796A5B4C3D2E1F0"}})", nullptr},
        {"unknown axis", R"({"split":{"axis":"diagonal","children":[]}})", nullptr},
        {"axis in capitals", R"({"split":{"axis":"Rows","children":[]}})", nullptr},
        {"missing children", R"({"split":{"axis":"rows"}})", nullptr},
        {"children not an array", R"({"split":{"axis":"rows","children":{}}})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = Json::parse(c.json);
        ASSERT_TRUE(value.has_value());
        try {
            LayoutNode::fromJson(*value);
            // Reached only when decoding returns normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const Json::DecodeError& error) {
            if (c.message) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
}

TEST(LayoutNodeTest, DecodingRefusesDamagingDepthButTakesDeepTrees)
{
    // Wraps a single pane in the given number of one-child rows splits. It builds JSON values
    // directly and from the inside out, so making the input needs neither recursion nor a deep
    // tree.
    auto nested = [](int depth) {
        Json::Value node = LayoutNode::pane(idOf('A')).toJson();
        for (int i = 0; i < depth; ++i) {
            Json::Value children = Json::Value::array();
            children.push_back(std::move(node));
            node = Json::Value{{"split", Json::Value{{"axis", "rows"}, {"children", std::move(children)}}}};
        }
        return node;
    };
    // The limit itself is still accepted, and finding the one pane shows that decoding reached the
    // innermost level. Beyond it, 5000 levels must end in an ordinary DecodeError instead of
    // exhausting the stack.
    EXPECT_EQ(LayoutNode::fromJson(nested(LayoutNode::kMaxDecodeDepth)).paneIDs().size(), 1u);
    EXPECT_THROW(LayoutNode::fromJson(nested(5000)), Json::DecodeError);
}

} // namespace

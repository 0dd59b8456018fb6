#pragma once

// The pane layout of one project: a tree whose leaves are panes (each showing
// one session, named by the session's id) and whose inner nodes split their
// space into equal shares along one axis. The tree keeps no sizes: divider
// positions a view lets the user drag belong to that view.
//
// Every operation is pure: it returns a new tree (or a value computed from
// the tree) and never fails. An id the tree does not hold gives the tree back
// unchanged, or an empty answer. Trees are plain values, deep-copied; they
// hold a handful of panes.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Uuid.h"

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace TalvoCore::Workspace {

enum class SplitAxis {
    Columns, ///< children side by side, left to right
    Rows,    ///< children stacked, top to bottom
};

inline constexpr std::array<SplitAxis, 2> kAllSplitAxes = {SplitAxis::Columns, SplitAxis::Rows};

/// "columns" or "rows".
std::string_view rawValue(SplitAxis axis);
std::optional<SplitAxis> splitAxisFromRaw(std::string_view text);

/// A direction in which the keyboard focus moves to the adjacent pane.
enum class Direction { Left, Right, Up, Down };

/// Where a dragged pane is dropped: beside a target (or the whole area), or
/// on its centre, which swaps two panes.
enum class DropEdge { Left, Right, Top, Bottom, Center };

/// A rectangle in the unit square; origin top-left, y grows downward.
struct UnitRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    static constexpr UnitRect unit() { return {0, 0, 1, 1}; }
    bool operator==(const UnitRect&) const = default;
};

struct LayoutNode {
    enum class Kind { Pane, Split };

    Kind kind = Kind::Pane;
    Support::Uuid sessionID;                   ///< panes only
    SplitAxis axis = SplitAxis::Columns; ///< splits only
    std::vector<LayoutNode> children; ///< splits only; any number, zero included

    static LayoutNode pane(const Support::Uuid& sessionID);
    static LayoutNode split(SplitAxis axis, std::vector<LayoutNode> children);

    bool isPane() const { return kind == Kind::Pane; }

    /// Structural: panes by id, splits by axis and children in order.
    bool operator==(const LayoutNode& other) const;

    /// Depth first, children in order: the numbering the user sees.
    std::vector<Support::Uuid> paneIDs() const;
    bool contains(const Support::Uuid& sessionID) const;

    /// A pane for `newID` beside `target`: it joins the target's direct parent
    /// when that parent runs along `axis`, else a new two-pane split takes the
    /// target's place.
    LayoutNode splitting(const Support::Uuid& target, const Support::Uuid& newID, SplitAxis axis) const;

    /// The tree after dropping pane `id` on pane `target`.
    LayoutNode moving(const Support::Uuid& id, const Support::Uuid& target, DropEdge edge) const;
    /// The tree after dropping pane `id` on an outer edge of the whole area.
    LayoutNode movingToOuter(const Support::Uuid& id, DropEdge edge) const;

    /// The tree without the pane, normalised whatever shape it had (no empty or
    /// one-child splits, no split directly inside one of the same axis);
    /// nullopt when no pane is left.
    std::optional<LayoutNode> removing(const Support::Uuid& sessionID) const;

    /// Each pane's rectangle inside `rect`; an id that occurs twice keeps the
    /// rectangle found first.
    std::map<Support::Uuid, UnitRect> frames(const UnitRect& rect) const;

    /// The adjacent pane in `direction`: the one whose centre lies nearest,
    /// ties to the earlier pane. Panes meeting only at a corner are not adjacent.
    std::optional<Support::Uuid> neighbor(const Support::Uuid& sessionID, Direction direction) const;

    /// A pane for `id` placed before or after `target` along the edge's axis.
    LayoutNode inserting(const Support::Uuid& id, const Support::Uuid& target, DropEdge edge) const;
    /// The two panes exchange places; the shape stays.
    LayoutNode swapping(const Support::Uuid& a, const Support::Uuid& b) const;

    /// {"pane":{"_0":"UUID"}} or {"split":{"axis":…,"children":[…]}}.
    Json::Value toJson() const;
    /// Strict; throws Json::DecodeError. Nesting deeper than kMaxDecodeDepth is refused.
    static LayoutNode fromJson(const Json::Value& value);

    static constexpr int kMaxDecodeDepth = 256;
};

} // namespace TalvoCore::Workspace

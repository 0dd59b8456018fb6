/*
 * Edits and measures a tree of panes in which a split shares its space equally among its children
 * along one axis. The editing methods leave their own node alone and return a new tree, so the
 * caller has to keep the result. Moving a pane beside another is a removal followed by an
 * insertion, and both merge along a shared axis to keep the tree flat. `neighbor` works on the
 * rectangles from `frames`, not on the tree.
 */
#include "TalvoCore/Workspace/LayoutNode.h"

#include "TalvoCore/Support/RawValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TalvoCore::Workspace {

namespace {

// Edges reached by different divisions, such as 1/3 + 1/3 and 2/3, may differ in the last bits, so
// `neighbor` compares them with this tolerance.
constexpr double kEpsilon = 1e-9;

struct EdgePlacement {
    SplitAxis axis;
    bool before;
};

std::optional<EdgePlacement> placementOf(DropEdge edge)
{
    switch (edge) {
    case DropEdge::Left:
        return EdgePlacement{SplitAxis::Columns, true};
    case DropEdge::Right:
        return EdgePlacement{SplitAxis::Columns, false};
    case DropEdge::Top:
        return EdgePlacement{SplitAxis::Rows, true};
    case DropEdge::Bottom:
        return EdgePlacement{SplitAxis::Rows, false};
    case DropEdge::Center:
        // The centre asks for no new split. `moving` turns it into a swap before it gets here; the
        // direct callers leave the layout unchanged.
        break;
    }
    return std::nullopt;
}

// Splitting and inserting share one walk: the target's pane becomes a
// two-pane split, unless its direct parent already runs along the axis, in
// which case the new pane joins that parent next to the target.
LayoutNode placeBeside(const LayoutNode& node, const Support::Uuid& target, const Support::Uuid& newID, SplitAxis axis,
                       bool before)
{
    if (node.isPane()) {
        if (node.sessionID != target)
            return node;
        if (before)
            return LayoutNode::split(axis, {LayoutNode::pane(newID), node});
        return LayoutNode::split(axis, {node, LayoutNode::pane(newID)});
    }
    if (node.axis == axis) {
        // Only direct panes count here. In Columns[A, B], adding N after A gives Columns[A, N, B],
        // three equal shares instead of a nested split in A's half.
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            const LayoutNode& child = node.children[i];
            if (child.isPane() && child.sessionID == target) {
                LayoutNode result = node;
                auto at = result.children.begin() + static_cast<std::ptrdiff_t>(before ? i : i + 1);
                result.children.insert(at, LayoutNode::pane(newID));
                return result;
            }
        }
    }
    // No direct match along this axis, so the search goes down: adding N below A in Columns[A, B]
    // gives Columns[Rows[A, N], B]. Without the target the copy stays equal to the input.
    LayoutNode result = node;
    for (LayoutNode& child : result.children)
        child = placeBeside(child, target, newID, axis, before);
    return result;
}

void collectPaneIDs(const LayoutNode& node, std::vector<Support::Uuid>& out)
{
    if (node.isPane()) {
        out.push_back(node.sessionID);
        return;
    }
    for (const LayoutNode& child : node.children)
        collectPaneIDs(child, out);
}

void collectFrames(const LayoutNode& node, const UnitRect& r, std::map<Support::Uuid, UnitRect>& out)
{
    if (node.isPane()) {
        out.emplace(node.sessionID, r); // the first rectangle of a repeated id wins
        return;
    }
    // For Columns[A, Rows[B, C]] in the unit square, A gets the left half and B and C a quarter
    // each. A split without children never enters the loop, so nothing is divided by 0.
    const double n = static_cast<double>(node.children.size());
    for (std::size_t index = 0; index < node.children.size(); ++index) {
        const double i = static_cast<double>(index);
        // Offsets are the product divided by n, not i times the share: callers
        // compare rectangles exactly, and the two differ in the last bit.
        UnitRect child = node.axis == SplitAxis::Columns
                             ? UnitRect{r.x + (r.w * i) / n, r.y, r.w / n, r.h}
                             : UnitRect{r.x, r.y + (r.h * i) / n, r.w, r.h / n};
        collectFrames(node.children[index], child, out);
    }
}

const char* kWrongKeyCount = "Invalid number of keys found, expected one.";

LayoutNode decodeNode(const Json::Value& value, int depth)
{
    // Checked before descending, so the input cannot drive the recursion deeper than the limit;
    // the root has depth 0.
    if (depth > LayoutNode::kMaxDecodeDepth)
        throw Json::DecodeError("Układ paneli jest zagnieżdżony zbyt głęboko.");
    Json::requireObjectValue(value, "węzeł układu");
    const bool hasPane = value.contains("pane");
    const bool hasSplit = value.contains("split");
    if (hasPane == hasSplit)
        throw Json::DecodeError(kWrongKeyCount);
    if (hasPane) {
        const Json::Value& pane = Json::requireObject(value, "pane");
        return LayoutNode::pane(Json::requireUuid(pane, "_0"));
    }
    const Json::Value& split = Json::requireObject(value, "split");
    std::string axisText = Json::requireString(split, "axis");
    auto axis = splitAxisFromRaw(axisText);
    if (!axis)
        throw Json::DecodeError("Nieznana oś podziału „" + axisText + "”.");
    const Json::Value& children = Json::requireArray(split, "children");
    std::vector<LayoutNode> nodes;
    nodes.reserve(children.size());
    for (const Json::Value& child : children)
        nodes.push_back(decodeNode(child, depth + 1));
    return LayoutNode::split(*axis, std::move(nodes));
}

} // namespace

std::string_view rawValue(SplitAxis axis)
{
    return axis == SplitAxis::Columns ? "columns" : "rows";
}

std::optional<SplitAxis> splitAxisFromRaw(std::string_view text)
{
    return Support::caseWithRawValue(kAllSplitAxes, text, rawValue);
}

LayoutNode LayoutNode::pane(const Support::Uuid& sessionID)
{
    LayoutNode node;
    node.kind = Kind::Pane;
    node.sessionID = sessionID;
    return node;
}

LayoutNode LayoutNode::split(SplitAxis axis, std::vector<LayoutNode> children)
{
    LayoutNode node;
    node.kind = Kind::Split;
    node.axis = axis;
    node.children = std::move(children);
    return node;
}

bool LayoutNode::operator==(const LayoutNode& other) const
{
    // Fields that the node's kind does not use are left out, so an axis set on a pane cannot make
    // equal layouts differ.
    if (kind != other.kind)
        return false;
    if (isPane())
        return sessionID == other.sessionID;
    return axis == other.axis && children == other.children;
}

std::vector<Support::Uuid> LayoutNode::paneIDs() const
{
    std::vector<Support::Uuid> ids;
    collectPaneIDs(*this, ids);
    return ids;
}

bool LayoutNode::contains(const Support::Uuid& id) const
{
    if (isPane())
        return sessionID == id;
    return std::any_of(children.begin(), children.end(), [&](const LayoutNode& c) { return c.contains(id); });
}

LayoutNode LayoutNode::splitting(const Support::Uuid& target, const Support::Uuid& newID, SplitAxis splitAxis) const
{
    // `false` puts the new pane after the target: to its right in columns, below it in rows.
    return placeBeside(*this, target, newID, splitAxis, false);
}

LayoutNode LayoutNode::inserting(const Support::Uuid& id, const Support::Uuid& target, DropEdge edge) const
{
    auto placement = placementOf(edge);
    if (!placement)
        return *this;
    return placeBeside(*this, target, id, placement->axis, placement->before);
}

LayoutNode LayoutNode::swapping(const Support::Uuid& a, const Support::Uuid& b) const
{
    if (isPane()) {
        // Both ids are exchanged in one walk; two renames in a row would leave both panes with the
        // same id. When just one id is present, its pane takes the other.
        if (sessionID == a)
            return pane(b);
        if (sessionID == b)
            return pane(a);
        return *this;
    }
    LayoutNode result = *this;
    for (LayoutNode& child : result.children)
        child = child.swapping(a, b);
    return result;
}

std::optional<LayoutNode> LayoutNode::removing(const Support::Uuid& id) const
{
    if (isPane()) {
        if (sessionID == id)
            return std::nullopt;
        return *this;
    }
    std::vector<LayoutNode> collected;
    for (const LayoutNode& child : children) {
        auto reduced = child.removing(id);
        if (!reduced)
            continue;
        // A child may have collapsed into a split along this axis and is then dissolved into it.
        // Removing B from Columns[A, Rows[B, Columns[C, D]]] reduces the Rows split to Columns[C,
        // D], and the result is Columns[A, C, D].
        if (!reduced->isPane() && reduced->axis == axis) {
            for (LayoutNode& grandchild : reduced->children)
                collected.push_back(std::move(grandchild));
        } else {
            collected.push_back(std::move(*reduced));
        }
    }
    if (collected.empty())
        return std::nullopt;
    if (collected.size() == 1)
        return std::move(collected.front());
    return split(axis, std::move(collected));
}

LayoutNode LayoutNode::moving(const Support::Uuid& id, const Support::Uuid& target, DropEdge edge) const
{
    // Dropping a pane on itself must stop here, since the removal below would take the target away
    // as well.
    if (id == target || !contains(id) || !contains(target))
        return *this;
    if (edge == DropEdge::Center)
        return swapping(id, target);
    // Moving A to the right of B in Columns[A, B, C] first leaves Columns[B, C], then gives
    // Columns[B, A, C].
    auto reduced = removing(id);
    if (!reduced)
        return *this;
    return reduced->inserting(id, target, edge);
}

LayoutNode LayoutNode::movingToOuter(const Support::Uuid& id, DropEdge edge) const
{
    auto placement = placementOf(edge);
    if (!placement || !contains(id))
        return *this;
    auto reduced = removing(id);
    if (!reduced)
        return *this;
    // A root that already runs along the axis takes the pane as its first or last child: A moved
    // to the right of Columns[A, B, C] gives Columns[B, C, A]. Moved to the top, it gives Rows[A,
    // Columns[B, C]] instead.
    if (!reduced->isPane() && reduced->axis == placement->axis) {
        LayoutNode result = std::move(*reduced);
        auto at = placement->before ? result.children.begin() : result.children.end();
        result.children.insert(at, pane(id));
        return result;
    }
    if (placement->before)
        return split(placement->axis, {pane(id), std::move(*reduced)});
    return split(placement->axis, {std::move(*reduced), pane(id)});
}

std::map<Support::Uuid, UnitRect> LayoutNode::frames(const UnitRect& rect) const
{
    std::map<Support::Uuid, UnitRect> result;
    collectFrames(*this, rect, result);
    return result;
}

std::optional<Support::Uuid> LayoutNode::neighbor(const Support::Uuid& id, Direction direction) const
{
    const auto rects = frames(UnitRect::unit());
    auto own = rects.find(id);
    if (own == rects.end())
        return std::nullopt;
    const UnitRect r = own->second;
    // The map is sorted by id, which says nothing about position; this order gives ties a stable
    // winner.
    const std::vector<Support::Uuid> order = paneIDs();
    auto indexOf = [&](const Support::Uuid& pane) {
        auto it = std::find(order.begin(), order.end(), pane);
        return it == order.end() ? std::numeric_limits<std::size_t>::max()
                                 : static_cast<std::size_t>(it - order.begin());
    };

    std::optional<Support::Uuid> best;
    double bestScore = 0;
    std::size_t bestIndex = 0;
    for (const auto& [candidate, c] : rects) {
        if (candidate == id)
            continue;
        bool touching = false;
        bool overlapping = false;
        double score = 0;
        switch (direction) {
        case Direction::Left:
        case Direction::Right:
            // The candidate's facing edge must lie on this pane's edge in the asked direction, so
            // at the border of the layout there is no neighbour and no wrapping round.
            touching = direction == Direction::Left ? std::abs(c.x + c.w - r.x) < kEpsilon
                                                    : std::abs(r.x + r.w - c.x) < kEpsilon;
            // The tolerance rules out panes that meet only at a corner: in a two by two grid, the
            // lower right pane is no neighbour to the right of the upper left one.
            overlapping = c.y < r.y + r.h - kEpsilon && r.y < c.y + c.h - kEpsilon;
            score = std::abs((c.y + c.h * 0.5) - (r.y + r.h * 0.5));
            break;
        case Direction::Up:
        case Direction::Down:
            touching = direction == Direction::Up ? std::abs(c.y + c.h - r.y) < kEpsilon
                                                  : std::abs(r.y + r.h - c.y) < kEpsilon;
            overlapping = c.x < r.x + r.w - kEpsilon && r.x < c.x + c.w - kEpsilon;
            score = std::abs((c.x + c.w * 0.5) - (r.x + r.w * 0.5));
            break;
        }
        if (!touching || !overlapping)
            continue;
        const std::size_t index = indexOf(candidate);
        if (best) {
            // The closest centre wins. Going right from A in Columns[A, Rows[B, C]], the centres
            // 0.25 and 0.75 are both 0.25 away from A's 0.5, so B wins as the earlier pane,
            // whichever is looked at first.
            if (bestScore < score - kEpsilon)
                continue;
            if (std::abs(bestScore - score) < kEpsilon && bestIndex < index)
                continue;
        }
        best = candidate;
        bestScore = score;
        bestIndex = index;
    }
    return best;
}

Json::Value LayoutNode::toJson() const
{
    // The shape must stay the one `decodeNode` reads: one key per node, with a pane's id under
    // "_0".
    if (isPane())
        return Json::Value{{"pane", Json::Value{{"_0", sessionID.text()}}}};
    Json::Value list = Json::Value::array();
    for (const LayoutNode& child : children)
        list.push_back(child.toJson());
    return Json::Value{{"split", Json::Value{{"axis", std::string(rawValue(axis))}, {"children", std::move(list)}}}};
}

LayoutNode LayoutNode::fromJson(const Json::Value& value)
{
    return decodeNode(value, 0);
}

} // namespace TalvoCore::Workspace

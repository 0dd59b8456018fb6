/*
 * Turns short texts into LayoutNode trees and back for tests. tree() hands the text to a recursive
 * parser that eats it from the front, while notation() walks a finished tree and writes the same
 * form, so a setup and an expected result can both be plain strings. idOf and letterOf tie a
 * letter to a session id in both directions.
 */
#pragma once

// Trees written the way people draw them: "columns[A, rows[B, C]]". A capital
// letter is a pane whose session id is derived from the letter, so tables of
// cases read like the layouts they describe, and failures print the same way.

#include "TalvoCore/Workspace/LayoutNode.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace TalvoTest {

inline TalvoCore::Support::Uuid idOf(char letter)
{
    TalvoCore::Support::Uuid uuid;
    // letterOf reads this same byte back, so the two must change together.
    uuid.bytes[15] = static_cast<std::uint8_t>(letter);
    return uuid;
}

inline char letterOf(const TalvoCore::Support::Uuid& uuid)
{
    return static_cast<char>(uuid.bytes[15]);
}

namespace detail {

// The view is shared by reference through the recursion: a call removes just its own node from the
// front, and the caller carries on with what is left.
inline TalvoCore::Workspace::LayoutNode parseNode(std::string_view& text)
{
    auto skipSpaces = [&] {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    };
    skipSpaces();
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text.front()))) {
        char letter = text.front();
        text.remove_prefix(1);
        return TalvoCore::Workspace::LayoutNode::pane(idOf(letter));
    }
    TalvoCore::Workspace::SplitAxis axis;
    if (text.substr(0, 8) == "columns[") {
        axis = TalvoCore::Workspace::SplitAxis::Columns;
        text.remove_prefix(8);
    } else if (text.substr(0, 5) == "rows[") {
        axis = TalvoCore::Workspace::SplitAxis::Rows;
        text.remove_prefix(5);
    } else {
        throw std::invalid_argument("bad layout notation");
    }
    std::vector<TalvoCore::Workspace::LayoutNode> children;
    skipSpaces();
    // A comma after a child is eaten here, so "rows[A, B]" gives A, then B, then stops at the
    // bracket, while "rows[A" runs out of text and throws below.
    while (!text.empty() && text.front() != ']') {
        children.push_back(parseNode(text));
        skipSpaces();
        if (!text.empty() && text.front() == ',')
            text.remove_prefix(1);
        skipSpaces();
    }
    if (text.empty())
        throw std::invalid_argument("unclosed split in layout notation");
    text.remove_prefix(1);
    return TalvoCore::Workspace::LayoutNode::split(axis, std::move(children));
}

} // namespace detail

inline TalvoCore::Workspace::LayoutNode tree(std::string_view text)
{
    return detail::parseNode(text);
}

inline std::string notation(const TalvoCore::Workspace::LayoutNode& node)
{
    if (node.isPane())
        return std::string(1, letterOf(node.sessionID));
    std::string out = node.axis == TalvoCore::Workspace::SplitAxis::Columns ? "columns[" : "rows[";
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += notation(node.children[i]);
    }
    return out + "]";
}

// A missing tree prints as a word of its own, so one string comparison covers both outcomes.
inline std::string notation(const std::optional<TalvoCore::Workspace::LayoutNode>& node)
{
    return node ? notation(*node) : std::string("absent");
}

} // namespace TalvoTest

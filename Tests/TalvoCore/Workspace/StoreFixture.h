/*
 * Fixes what would vary between runs, so tests can compare a store's layouts as plain text. The
 * store asks for its time through a lambda that reads a field, so assigning that field moves time
 * for later calls. Layout trees are printed recursively, as in "columns[zsh, rows[a, b]]". A pane
 * whose session is gone shows as "?" and four characters of its id.
 */
#pragma once

// A store with a hand-driven clock, a fixed shell name, and a layout printer
// that names panes by their sessions' titles.

#include "Workspace/WorkspaceStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace TalvoTest {

class StoreFixture : public ::testing::Test {
protected:
    StoreFixture()
        : store([this] { return clock; }, "zsh")
    {
    }

    using Store = TalvoCore::Workspace::WorkspaceStore;
    using Property = TalvoCore::Workspace::StoreProperty;

    std::string title(const TalvoCore::Support::Uuid& id) const
    {
        auto session = store.session(id);
        return session ? session->title : "?" + id.text().substr(0, 4);
    }

    std::string layoutText(const std::optional<TalvoCore::Workspace::LayoutNode>& node) const
    {
        if (!node)
            return "absent";
        if (node->isPane())
            return title(node->sessionID);
        std::string out = node->axis == TalvoCore::Workspace::SplitAxis::Columns ? "columns[" : "rows[";
        for (std::size_t i = 0; i < node->children.size(); ++i)
            out += (i ? ", " : "") + layoutText(node->children[i]);
        return out + "]";
    }

    std::string layoutOf(const TalvoCore::Support::Uuid& projectID) const
    {
        auto it = store.layouts().find(projectID);
        return layoutText(it == store.layouts().end() ? std::nullopt : std::optional(it->second));
    }

    /// Counts, from now on, the operations that changed each property.
    std::map<Property, int>& countNotifications()
    {
        // Each call adds another subscriber, so calling this twice in one test would count each
        // change twice.
        store.subscribe([this](const TalvoCore::Workspace::StoreChange& change) {
            for (Property property : change.properties)
                ++told[property];
        });
        return told;
    }

    // Declared before the store, so it already has its value if the store reads the time while
    // being built.
    double clock = 1000;
    Store store;
    std::map<Property, int> told;
};

} // namespace TalvoTest

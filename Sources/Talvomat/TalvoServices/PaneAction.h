#pragma once

// What a pane header asks for. The pane handles Restart itself and passes
// every other action on with its session id.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/LayoutNode.h"

struct PaneAction {
    enum class Kind { Split, RunButton, ToggleZoom, Close, Restart, Rename };

    Kind kind = Kind::Close;
    TalvoCore::Workspace::SplitAxis axis = TalvoCore::Workspace::SplitAxis::Columns; ///< Split only
    TalvoCore::Support::Uuid buttonID; ///< RunButton only: looked up again in the project when handled

    static PaneAction split(TalvoCore::Workspace::SplitAxis axis) { return {Kind::Split, axis, {}}; }
    static PaneAction runButton(const TalvoCore::Support::Uuid& id) { return {Kind::RunButton, {}, id}; }
    static PaneAction of(Kind kind) { return {kind, {}, {}}; }

    bool operator==(const PaneAction& other) const
    {
        if (kind != other.kind)
            return false;
        if (kind == Kind::Split)
            return axis == other.axis;
        if (kind == Kind::RunButton)
            return buttonID == other.buttonID;
        return true;
    }
};

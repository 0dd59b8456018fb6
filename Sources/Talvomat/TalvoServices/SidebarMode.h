#pragma once

/// The sidebar's three tabs: the sidebar shows them, the menus and the
/// commands switch to one.
enum class SidebarMode { Sessions, Files, Changes };

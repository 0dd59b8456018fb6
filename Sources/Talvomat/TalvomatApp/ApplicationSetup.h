#pragma once

// What every start of the application sets on Qt, shared by main() and the
// start-up benchmark so that both start the same application.

#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace TalvoCore::Workspace::WorkspaceStateFile {
struct ReadAhead;
}

class QString;
class QStyle;
class QWidget;

namespace ApplicationSetup {

/// Names used by settings, notifications and the launcher; before the
/// QApplication exists. Also starts loading the fonts on a thread of its own,
/// and gives the heap a few megabytes ahead, touched on another thread.
void identify();
/// Fusion style, Qt's Polish translation, and quitting left to the delegate
/// (closing the main window asks it; other windows closing never quits);
/// after it exists.
void configure();
/// The workspace file identify() began to read and decode on a thread of its
/// own, with the store's records made from it (the largest part of a large
/// workspace's start), once that is done; nothing when it was read from
/// another path or already taken.
struct StateAhead {
    std::shared_ptr<TalvoCore::Workspace::WorkspaceStateFile::ReadAhead> file;
    std::optional<TalvoCore::Workspace::WorkspaceStore::Restored> restored;
};
StateAhead takeStateAhead(const std::string& path);
/// Waits for the threads started by identify() and prepareFirstFrame();
/// before the first widget that shows text, and before the QApplication goes.
/// Calling it again is free.
void awaitWarmUp();
/// For a window about to be built and shown, once it has its size: makes its
/// native window and backing store now and has another thread touch the
/// store's pages, which the first paint would otherwise fault in one by one.
/// Nothing may change the window's flags or parent until awaitFirstFrame().
/// Does nothing on a platform whose store has no memory before its first
/// paint (see storeMadeAheadOn).
void prepareFirstFrame(QWidget* window);
/// Whether the backing store of the platform plugin `platform` (Qt's
/// platformName) may be made and read ahead of the first paint.
bool storeMadeAheadOn(const QString& platform);
/// Waits for that thread; before the window is shown or destroyed.
void awaitFirstFrame();
/// Runs `work` on the turn of the event loop after the shown window's first
/// paint (at once for none or a hidden window): start-up work nobody sees
/// before then.
void afterFirstPaint(QWidget* window, std::function<void()> work);
/// The application's icon (drawn from SVG for every size the window manager asks).
void setIcon();
/// The application's style (Fusion with a few changes), for the caller to own.
QStyle* makeStyle();

} // namespace ApplicationSetup

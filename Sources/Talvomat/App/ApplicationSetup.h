#pragma once

// What every start of the application sets on Qt, shared by main() and the
// start-up benchmark so that both start the same application.
class QStyle;

namespace ApplicationSetup {

/// Names used by settings, notifications and the launcher; before the
/// QApplication exists. Also starts reading the system's font configuration
/// on a thread of its own, while the QApplication is made.
void identify();
/// Fusion style, the icon, Qt's Polish translation, and quitting left to the
/// delegate (closing the main window asks it; other windows closing never
/// quits); after it exists. Waits for the font configuration.
void configure();
/// The application's style (Fusion with a few changes), for the caller to own.
QStyle* makeStyle();

} // namespace ApplicationSetup

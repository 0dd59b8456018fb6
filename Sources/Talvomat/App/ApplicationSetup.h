#pragma once

// What every start of the application sets on Qt, shared by main() and the
// start-up benchmark so that both start the same application.
class QStyle;
class QWidget;

namespace ApplicationSetup {

/// Names used by settings, notifications and the launcher; before the
/// QApplication exists.
void identify();
/// Fusion style, Qt's Polish translation, and quitting left to the delegate
/// (closing the main window asks it; other windows closing never quits);
/// after it exists. Also starts loading the fonts and connecting to the
/// session bus, each on a thread of its own.
void configure();
/// The application's icon, once the shown window has been painted (at once
/// for none or a hidden one).
void setIconAfterFirstPaint(QWidget* window);
/// Waits for the fonts and the bus started by identify() and configure();
/// before the first widget that shows text, and before the QApplication goes.
/// Calling it again is free.
void awaitWarmUp();
/// The application's style (Fusion with a few changes), for the caller to own.
QStyle* makeStyle();

} // namespace ApplicationSetup

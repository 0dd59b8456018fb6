#pragma once

// A multi-line field among other controls: Tab and Shift+Tab move the focus
// on and back, as from every other field, so that keyboard travel never ends
// in it; Ctrl+I (the tab character's own control key, which no menu command
// takes) puts a tab into the text where one is wanted.

class QPlainTextEdit;

void tabMovesFocus(QPlainTextEdit* editor);

#pragma once

// Enter on a focused button presses it, as Space does. Qt does this only for
// the push buttons of dialogs; the application's windows are plain widgets,
// where a keyboard user would otherwise find Enter doing nothing. Dialogs,
// and buttons that take Enter themselves, are left as they are.

/// Watches the application's key presses for it; once is enough, more calls do nothing.
void enterPressesButtons();

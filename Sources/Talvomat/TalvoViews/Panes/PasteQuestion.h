#pragma once

// The question before two or more lines are pasted into a program that
// would run each of them as a command at once: asked window-modal through the
// dialog service for each such paste into `view`; the text is sent when the
// user confirms (if the view still exists).

class TalvoTerminalView;

void askBeforeRunningPastes(TalvoTerminalView& view);

#pragma once

// Takes every key while a shortcut is being recorded. It accepts each
// ShortcutOverride, so no menu action fires for a combination it already
// holds, keeps Tab and Backtab from moving the focus, and swallows presses of
// a modifier alone (recording goes on). Mouse clicks pass through to the key
// button under it. It asks for the focus one event-loop turn after it is made.

#include <QKeyCombination>
#include <QWidget>

class KeyCatcher : public QWidget {
    Q_OBJECT
public:
    explicit KeyCatcher(QWidget* parent = nullptr);

signals:
    /// A key with its modifiers as the shortcut layer reads a key press
    /// (Enter as Return, Backtab as Shift+Tab); never a modifier alone.
    void keyPressed(QKeyCombination keys);

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

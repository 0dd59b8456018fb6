#pragma once

// A pane's terminal, as the commands and the menus act on it. A pane that
// holds a terminal hands this out (CommandPane::terminalAccess()), null while
// it holds none, so nothing finds a terminal by the type of a widget: a new
// kind of pane that holds one gets the editing commands by handing it out.
// The calls reach the terminal the pane holds now (a restart replaces it).

#include <QMetaObject>
#include <QString>

#include <functional>
#include <string_view>

class QObject;
class QWidget;

class TerminalAccess {
public:
    virtual ~TerminalAccess() = default;

    /// The widget that takes the keyboard, for focus and for guarding the
    /// terminal's life; its find bar is inside it.
    virtual QWidget* terminalWidget() const = 0;
    /// The whole text: scroll-back and screen.
    virtual QString terminalText() const = 0;
    /// Text as if typed.
    virtual void sendText(const QString& text) = 0;
    /// Text as a paste (bracketed when the program asked for it); false when nothing was sent.
    virtual bool pasteText(const QString& text) = 0;
    /// Bytes to the program as they are.
    virtual void sendBytes(std::string_view bytes) = 0;
    /// Empties the screen and scroll-back and asks the program to redraw.
    virtual void clearTerminal() = 0;

    // The menus' editing commands.
    virtual bool hasSelection() const = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void selectAll() = 0;
    virtual void showFindBar() = 0;
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;
    /// Calls `changed` each time a selection is made or dropped, while
    /// `context` and this terminal live.
    virtual QMetaObject::Connection watchSelection(QObject* context, std::function<void()> changed) = 0;
};

#pragma once

// A terminal as a screen reader sees it: a widget of role Terminal, named
// after its session (the pane sets the view's accessible name), whose text is
// the screen the view shows with the cursor in it (TerminalScreenText).
//
// New output is announced as text removed and inserted, and the cursor's
// move, at most once per kAnnounceMilliseconds, from the screen as it then
// stands: a flood of output costs one look at the screen per interval, and
// nothing at all for a view no screen reader ever asked about (the
// announcer is made with the view's first accessible interface).

#include "TalvoTerminalModel/TerminalScreenText.h"

#include <QAccessibleWidget>
#include <QObject>
#include <QTimer>

#include <utility>

class TalvoTerminalView;

class TerminalAnnouncer : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnnounceMilliseconds = 250;

    explicit TerminalAnnouncer(TalvoTerminalView* view);

    /// The screen now, and its text; changes not yet announced are
    /// announced first.
    const TerminalScreenText& screen();
    const QString& text();
    /// The view's screen may have changed: looked at once the interval is up.
    void screenChanged();
    /// Looks at the screen now and announces what changed (tests, and the timer).
    void announce();

private:
    TalvoTerminalView* m_view;
    TerminalScreenText m_screen;
    QString m_text;
    QTimer m_timer;
};

class TerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalAccessible(TalvoTerminalView* view);
    /// Makes Qt build this interface for every TalvoTerminalView.
    static void registerFactory();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override;
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TalvoTerminalView* view() const;
    /// The row and the offset in that row's text of an offset in the whole text.
    std::pair<int, int> rowAndColumn(int offset) const;
};

#pragma once

// One session in the sessions tab: its state dot, kind symbol, title and
// state badge, the status line (a framed two-line note while Claude waits),
// and the conversation's cost. The list feeds it the session, and the clock
// for the badge; clicks are reported, not acted on here.

#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Themes/UIPalette.h"
#include "TalvoWidgets/ElidedLabel.h"
#include "TalvoCore/Workspace/Session.h"

#include <QWidget>

#include <optional>

class QLabel;
class StatusDot;

/// The row's status line. Framed, it is the waiting reason: monospaced, at
/// most two lines (the second cut with "…"), on a softly filled and outlined
/// rounded frame; otherwise one line in `plainFont`, cut with "…". One widget
/// for both, so that a session starting or stopping to wait changes a size
/// hint (laid out later, once per turn) instead of showing a hidden widget,
/// which lays out the whole window at once. The plain line is as tall as a
/// framed line, so only a reason of two lines changes the row's height.
class WaitingNote : public QWidget {
    Q_OBJECT

public:
    explicit WaitingNote(QWidget* parent = nullptr);
    /// Loads the font of the framed note ahead of the first session that
    /// waits, so that its first paint does not look the font up.
    static void prepareFont();
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setFramed(bool framed);
    bool framed() const { return m_framed; }
    void setPlainFont(const QFont& font);
    /// The lines drawn at a given width (at most two).
    QStringList linesAt(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    bool m_framed = true;
    bool m_switchingFont = false;
    QFont m_plainFont;
    QStringList layOutLines(int width) const;
    mutable QStringList m_lines;
    mutable int m_linesWidth = -1;
    mutable QString m_linesText;
    mutable QFont m_linesFont;
    ElisionCache m_elided;
};

class SessionRow : public QWidget {
    Q_OBJECT

public:
    explicit SessionRow(QWidget* parent = nullptr);

    /// Shows `session` with the badge for `now` (seconds since 1970).
    void showSession(const TalvoCore::Workspace::Session& session, bool selected,
              const std::optional<TalvoCore::Costs::ConversationCost>& cost, const TalvoCore::Themes::UIPalette& ui,
              double now);

    bool isSelected() const { return m_selected; }
    QString titleText() const;
    QString badgeText() const;
    QColor badgeColor() const;
    QString statusText() const;
    /// The status line is the framed note (the session waits).
    bool statusFramed() const;
    WaitingNote* note() const { return m_note; }
    /// Empty when the row has no cost line.
    QString costText() const;
    QString costToolTip() const;
    /// "terminal", "doc.text", or empty for a Claude session.
    QString kindSymbol() const { return m_kindSymbol; }

signals:
    void clicked();
    /// Double click, or F2 on the focused row.
    void doubleClicked();
    /// Enter or Space on the focused row.
    void activated();
    /// Right click, the context-menu key or Shift+F10.
    void menuRequested(const QPoint& globalPosition);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool m_selected = false;
    bool m_announcedSelected = false;
    QColor m_highlight;
    QColor m_ring;
    /// The text colours worked out for the palette they were made for: each
    /// weighs contrasts over every surface, and a row shows many states a
    /// minute under one theme.
    struct TextColours {
        TalvoCore::Themes::UIPalette ui;
        QColor waiting;
        QColor dim;
        QColor muted;
    };
    static const TextColours& coloursFor(const TalvoCore::Themes::UIPalette& ui);
    QString m_kindSymbol;
    StatusDot* m_dot;
    QLabel* m_kind;
    ElidedLabel* m_title;
    ElidedLabel* m_badge;
    WaitingNote* m_note;
    QLabel* m_cost;
};

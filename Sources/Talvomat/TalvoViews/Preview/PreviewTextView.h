#pragma once

// The preview's read-only text: a scroll area that lays out and colours only
// the lines on screen. The text is split into lines on a pool thread
// (PreviewLines::split), so showing two megabytes costs the GUI thread what
// one screen of lines costs, not one layout per line of the file. Selection
// with the mouse, copying (also to the X11 selection), select-all and the
// line-number gutter are its own.

#include <QAbstractScrollArea>
#include <QString>
#include <QTextLayout>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

/// A text and where its lines start; a line ends before the next line feed
/// (and a carriage return right before it).
struct PreviewLines {
    QString text;
    QVector<int> starts{0};
    /// Columns of the widest line (a tab to the next multiple of 8): the
    /// sideways scroll range before any line was laid out.
    int widestColumns = 0;

    static std::shared_ptr<const PreviewLines> split(QString text);
    int count() const { return static_cast<int>(starts.size()); }
    int start(int line) const { return starts[line]; }
    /// The line's text without its line break.
    QStringView line(int line) const;
};

class PreviewTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    /// The colours of one line: its number, its position in the text and its text.
    using Formats = std::function<QVector<QTextLayout::FormatRange>(int line, int position, QStringView text)>;

    explicit PreviewTextView(QWidget* parent = nullptr);
    ~PreviewTextView() override;

    /// Shows `lines` from the top with no selection; the scroll bars are the caller's to set afterwards.
    void showLines(std::shared_ptr<const PreviewLines> lines);
    void setFormats(Formats formats);
    /// Lays the lines out again, with the colours `Formats` gives now.
    void relayout();
    void setNumbersVisible(bool visible);

    QString toPlainText() const { return m_lines->text; }
    QString selectedText() const;
    void selectAll();
    void copy() const;

    int firstVisibleLine() const;
    /// The numbers of the visible lines; a final empty line after the last
    /// line break gets none, and an empty text still shows 1.
    QStringList visibleNumbers() const;
    /// The colours a line was laid out with, or nothing while it has not been on screen.
    std::optional<QVector<QTextLayout::FormatRange>> laidOutFormats(int line) const;

    /// Where a screen reader's caret is: the selection's moving end while
    /// something is selected, else the start of the first line on screen
    /// (keys scroll the preview, and the reader follows).
    int caretPosition() const;
    /// The selection, its start first (equal when nothing is selected).
    std::pair<int, int> selectionRange() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Gutter;
    friend class PreviewTextAccessible;

    /// Tells a screen reader where the caret went, when it moved.
    void announceCaret();

    static constexpr int kMargin = 6;
    static constexpr int kGutterWidth = 44;

    /// A line longer than two pieces is laid out piece by piece, only the
    /// pieces on screen: a minified file's one line of two megabytes would
    /// otherwise be shaped whole on the GUI thread.
    static constexpr int kPiece = 2048;
    int pieceCount(int line) const;
    qreal pieceX(int piece) const { return piece * kPiece * m_columnWidth; }
    QTextLayout& layoutOf(int line, int piece = 0) const;
    void dropLayouts();
    void updateMetrics();
    void updateScrollBars();
    int visibleLineCount() const;
    int lastNumberedLine() const;
    int lineAtY(int y) const;
    int positionAt(const QPoint& viewportPoint) const;
    void setSelection(int anchor, int cursor);
    void copyToSelectionClipboard() const;
    void paintNumbers(QPainter& painter, int width, int height) const;
    void autoScroll();

    std::shared_ptr<const PreviewLines> m_lines;
    Formats m_formats;
    Gutter* m_gutter = nullptr;
    bool m_numbers = true;
    int m_lineHeight = 16;
    qreal m_ascent = 12;
    qreal m_columnWidth = 8;
    qreal m_widestLaidOut = 0;
    int m_anchor = 0;
    int m_cursor = 0;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer m_autoScroll;
    int m_announcedCaret = -1;
    /// By line and piece (line * 2^20 + piece).
    mutable std::unordered_map<qint64, std::unique_ptr<QTextLayout>> m_layouts;
};

/*
 * Draws a read-only text, lays out its lines as they are needed, and handles scrolling, selection,
 * copying and what a screen reader is told. The text arrives as an immutable PreviewLines, a
 * string plus the offsets where its lines start, and positions are UTF-16 offsets into that
 * string. The vertical scroll bar counts lines and the horizontal one pixels, so painting, the
 * number gutter and mouse hits all start from firstVisibleLine(). Painting fills a cache of
 * layouts through layoutOf(), and whatever changes the text, font or colours of formats must empty
 * that cache before the next paint. Mouse and key handlers change the selection through
 * setSelection(), which repaints and notifies.
 */
#include "TalvoViews/Preview/PreviewTextView.h"

#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/SlimScrollBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QtMath>

#include <algorithm>
#include <cmath>

// Makes one pass that records line starts and the widest line in columns, so the horizontal range
// can be estimated without laying out any line. The result is handed out as const and can
// therefore be built on one thread and shown on another.
std::shared_ptr<const PreviewLines> PreviewLines::split(QString text)
{
    auto lines = std::make_shared<PreviewLines>();
    lines->text = std::move(text);
    const QChar* data = lines->text.constData();
    const int size = static_cast<int>(lines->text.size());
    // A guess of 32 characters a line saves most regrowth on large files; a wrong guess costs only
    // memory or a few reallocations.
    lines->starts.reserve(size / 32 + 1);
    int columns = 0;
    int widest = 0;
    for (int i = 0; i < size; ++i) {
        const char16_t unit = data[i].unicode();
        if (unit == u'\n') {
            widest = std::max(widest, columns);
            columns = 0;
            lines->starts.push_back(i + 1);
        } else if (unit == u'\t') {
            // A tab goes on to the next multiple of 8: from column 3 to 8, and from column 8 to
            // 16. layoutOf() sets its tab stops to the same 8 columns.
            columns = (columns / 8 + 1) * 8;
        } else if (!QChar::isLowSurrogate(unit)) {
            // A surrogate pair is one character on screen, so only its first half counts.
            ++columns;
        }
    }
    // The last line has no newline to close it, so its width is compared here.
    lines->widestColumns = std::max(widest, columns);
    return lines;
}

QStringView PreviewLines::line(int line) const
{
    const int from = starts[line];
    int to = line + 1 < count() ? starts[line + 1] - 1 : static_cast<int>(text.size());
    if (to > from && text.at(to - 1) == QLatin1Char('\r'))
        --to;
    return QStringView(text).mid(from, to - from);
}

// ---- Line numbers ------------------------------------------------------------

class PreviewTextView::Gutter : public QWidget {
public:
    // A child of the view, not of the viewport, so it sits in the viewport's left margin and
    // horizontal scrolling does not move it.
    explicit Gutter(PreviewTextView* view)
        : QWidget(view)
        , m_view(view)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_view->paintNumbers(painter, width(), height());
    }

private:
    PreviewTextView* m_view;
};

// ---- The view ------------------------------------------------------------------

// The preview as a screen reader sees it: read-only text of several lines,
// named after its file (the preview names it), with a caret and the
// selection; its characters' places from the grid of the fixed-width font.
class PreviewTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PreviewTextAccessible(PreviewTextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    // QAccessibleWidget does not know of the text interface added here; without this override a
    // client would find a widget with no text to read.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The role is EditableText, so this state is what tells the reader that nothing can be
        // typed. The empty setters below match it.
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // The viewport, gutter and scroll bars are the view's own parts, not
    // things to visit.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // There is at most one selection, index 0. Any other index, or an empty selection, gives the
    // range 0 to 0.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const auto [from, to] = view()->selectionRange();
        *startOffset = selectionIndex == 0 && from != to ? from : 0;
        *endOffset = selectionIndex == 0 && from != to ? to : 0;
    }
    int selectionCount() const override
    {
        const auto [from, to] = view()->selectionRange();
        return from != to ? 1 : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return view()->caretPosition(); }
    void setCursorPosition(int) override {}
    // A negative end means the end of the text, and other offsets are clamped, so a client holding
    // offsets from a longer, earlier text gets a shorter or empty string.
    QString text(int startOffset, int endOffset) const override
    {
        const QString& all = view()->m_lines->text;
        const int size = static_cast<int>(all.size());
        const int from = std::clamp(startOffset, 0, size);
        const int to = endOffset < 0 ? size : std::clamp(endOffset, from, size);
        return all.mid(from, to - from);
    }
    int characterCount() const override { return static_cast<int>(view()->m_lines->text.size()); }
    QRect characterRect(int offset) const override
    {
        PreviewTextView* v = view();
        const auto& starts = v->m_lines->starts;
        // The last start not beyond the offset is its line. With starts 0, 4 and 9, offset 5 finds
        // 9 as the first greater start, at index 2, so the line is 1 and the column 5 - 4 = 1.
        const int line = std::max(0, static_cast<int>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1);
        const int column = offset - v->m_lines->start(line);
        // Pure arithmetic on the character grid, so asking about a line far off screen lays
        // nothing out. Such a line gives a rectangle outside the viewport.
        const QPointF at(PreviewTextView::kMargin + column * v->m_columnWidth - v->horizontalScrollBar()->value(),
                         PreviewTextView::kMargin + (line - v->firstVisibleLine()) * v->m_lineHeight);
        const QRect cell(v->viewport()->mapToGlobal(at.toPoint()), QSize(qCeil(v->m_columnWidth), v->m_lineHeight));
        return cell;
    }
    // The point is in screen coordinates. positionAt() would clamp a point outside to the nearest
    // text, so the viewport is checked first and -1 says that no character is there.
    int offsetAtPoint(const QPoint& point) const override
    {
        PreviewTextView* v = view();
        const QPoint local = v->viewport()->mapFromGlobal(point);
        return v->viewport()->rect().contains(local) ? v->positionAt(local) : -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    PreviewTextView* view() const { return static_cast<PreviewTextView*>(widget()); }
};

// m_lines starts as the split of an empty string, not as null, because the methods here use it
// without a check.
PreviewTextView::PreviewTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_lines(PreviewLines::split(QString()))
    , m_gutter(new Gutter(this))
{
    // A static initialiser runs once per process, so further views do not register the factory
    // again.
    static const bool accessible = (AccessibleFactory::add("PreviewTextView", [](QObject* object) -> QAccessibleInterface* {
        return new PreviewTextAccessible(static_cast<PreviewTextView*>(object));
    }), true);
    Q_UNUSED(accessible);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBar(new SlimScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new SlimScrollBar(Qt::Horizontal, this));
    // paintEvent() draws no background, so what lies behind the viewport shows through.
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // While a drag is held outside the viewport this gives 20 scroll steps a second.
    m_autoScroll.setInterval(50);
    connect(&m_autoScroll, &QTimer::timeout, this, &PreviewTextView::autoScroll);
    updateMetrics();
    setNumbersVisible(true);
}

PreviewTextView::~PreviewTextView() = default;

// Replaces the text; `lines` must not be null. The format callback stays, so the old one is asked
// about the new lines until setFormats() replaces it.
void PreviewTextView::showLines(std::shared_ptr<const PreviewLines> lines)
{
    m_lines = std::move(lines);
    m_anchor = m_cursor = 0;
    m_dragging = false;
    m_autoScroll.stop();
    // Layouts are keyed by line number, not by content, so old ones would be drawn for the new
    // text.
    dropLayouts();
    // The scroll values are not reset, only clamped to the new ranges, so a reload of the same
    // file stays where it was.
    updateScrollBars();
    viewport()->update();
    m_gutter->update();
    // Another text: the caret is at its start, wherever it was in the last.
    m_announcedCaret = -1;
    announceCaret();
}

// There is no caret of its own without a selection: the reader is then given the start of the
// first visible line, so scrolling moves it. With a selection it is the end that moves, which may
// lie before the anchor.
int PreviewTextView::caretPosition() const
{
    if (m_anchor != m_cursor)
        return m_cursor;
    return m_lines->start(firstVisibleLine());
}

std::pair<int, int> PreviewTextView::selectionRange() const
{
    return {std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor)};
}

// Several paths may report the same place, so an offset equal to the last one announced is
// dropped. Setting m_announcedCaret to -1 forces the next announcement, as showLines() does.
void PreviewTextView::announceCaret()
{
    if (!QAccessible::isActive())
        return;
    const int caret = caretPosition();
    if (caret == m_announcedCaret)
        return;
    m_announcedCaret = caret;
    QAccessibleTextCursorEvent moved(this, caret);
    QAccessible::updateAccessibility(&moved);
}

// The callback gets a line number, the line's offset in the text and the line itself, and returns
// ranges counted from the line's start. Cached layouts hold the old ranges, hence the relayout.
void PreviewTextView::setFormats(Formats formats)
{
    m_formats = std::move(formats);
    relayout();
}

void PreviewTextView::relayout()
{
    dropLayouts();
    viewport()->update();
}

void PreviewTextView::setNumbersVisible(bool visible)
{
    m_numbers = visible;
    m_gutter->setVisible(visible);
    setViewportMargins(visible ? kGutterWidth : 0, 0, 0, 0);
}

// Ends the life of every reference layoutOf() has returned. The measured width goes too, since it
// came from these layouts; the next paint measures again.
void PreviewTextView::dropLayouts()
{
    m_layouts.clear();
    m_widestLaidOut = 0;
}

// Must run before the scroll bars are computed after a font change. Both sizes are kept at 1 or
// more because line height is a divisor in visibleLineCount() and lineAtY().
void PreviewTextView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    m_ascent = metrics.ascent();
    m_columnWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
}

int PreviewTextView::visibleLineCount() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / m_lineHeight);
}

void PreviewTextView::updateScrollBars()
{
    const int visible = visibleLineCount();
    // The maximum is the first line of the last full screen: 1000 lines with 40 visible give 0 to
    // 960. A text that fits gives 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, m_lines->count() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // The column count is an estimate that misses glyphs wider than a digit, so the widest line
    // measured by painting wins when it is larger.
    const qreal content = std::max(m_lines->widestColumns * m_columnWidth, m_widestLaidOut) + 2 * kMargin;
    const int width = viewport()->width();
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(content)) - width));
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(m_columnWidth * 2)));
}

// The clamp covers a scroll value left from a longer text, and needs at least one line to have a
// valid upper bound.
int PreviewTextView::firstVisibleLine() const
{
    return std::clamp(verticalScrollBar()->value(), 0, m_lines->count() - 1);
}

// The empty line after a final newline gets no number: "a\nb\n" has three lines here but shows 1
// and 2. Only one such line is dropped, so "a\n\n" also shows 1 and 2.
int PreviewTextView::lastNumberedLine() const
{
    const int count = m_lines->count();
    if (count > 1 && m_lines->line(count - 1).isEmpty())
        return count - 2;
    return count - 1;
}

// Very long lines are laid out in pieces of kPiece units, so that only those on screen cost
// anything. Were kPiece 1000, a line of 2000 would stay whole and one of 2001 would become 3
// pieces, the last with a single unit.
int PreviewTextView::pieceCount(int line) const
{
    const int length = static_cast<int>(m_lines->line(line).size());
    return length > 2 * kPiece ? (length + kPiece - 1) / kPiece : 1;
}

// Returns the cached layout or builds it. The reference stays valid while other layouts are added,
// as the map holds pointers, but not past dropLayouts() or the trimming at the end of
// paintEvent().
QTextLayout& PreviewTextView::layoutOf(int line, int piece) const
{
    const qint64 key = (qint64(line) << 20) + piece;
    auto found = m_layouts.find(key);
    if (found != m_layouts.end())
        return *found->second;
    const QStringView whole = m_lines->line(line);
    const int from = pieceCount(line) > 1 ? piece * kPiece : 0;
    const QStringView text = pieceCount(line) > 1 ? whole.mid(from, kPiece) : whole;
    auto layout = std::make_unique<QTextLayout>(text.toString(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (m_formats) {
        QVector<QTextLayout::FormatRange> formats = m_formats(line, m_lines->start(line), whole);
        if (from > 0 || text.size() < whole.size()) {
            // The line's colours, cut to this piece.
            QVector<QTextLayout::FormatRange> cut;
            const int to = from + static_cast<int>(text.size());
            for (const auto& range : formats) {
                // Ranges are cut to the piece and then counted from its start. With a piece
                // covering 1000 to 2000, a range at 900 of length 300 becomes start 0, length 200;
                // one that ends before 1000 is left out.
                const int start = std::max(range.start, from);
                const int end = std::min(range.start + range.length, to);
                if (end > start)
                    cut.push_back({start - from, end - start, range.format});
            }
            formats = std::move(cut);
        }
        layout->setFormats(formats);
    }
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    if (textLine.isValid()) {
        textLine.setLineWidth(1e7);
        textLine.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return *m_layouts.emplace(key, std::move(layout)).first->second;
}

// Reads the cache without building anything, so nullopt means the line is not laid out now. For a
// line cut in pieces these are the formats of the first piece alone.
std::optional<QVector<QTextLayout::FormatRange>> PreviewTextView::laidOutFormats(int line) const
{
    const auto found = m_layouts.find(qint64(line) << 20);
    if (found == m_layouts.end())
        return std::nullopt;
    return found->second->formats();
}

void PreviewTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setClipRect(event->rect());
    painter.setPen(palette().color(QPalette::Text));
    const int first = firstVisibleLine();
    // One line more than a full screen is included so that a line partly visible at the bottom is
    // drawn too.
    const int last = std::min(m_lines->count() - 1, first + visibleLineCount() + 1);
    const qreal left = kMargin - horizontalScrollBar()->value();
    const int selectionFrom = std::min(m_anchor, m_cursor);
    const int selectionTo = std::max(m_anchor, m_cursor);
    QTextCharFormat selected;
    selected.setBackground(palette().color(QPalette::Highlight));
    selected.setForeground(palette().color(QPalette::HighlightedText));
    qreal widest = m_widestLaidOut;
    for (int line = first; line <= last; ++line) {
        const qreal top = kMargin + (line - first) * m_lineHeight;
        if (top > event->rect().bottom() || top + m_lineHeight < event->rect().top())
            continue;
        const int start = m_lines->start(line);
        const int length = static_cast<int>(m_lines->line(line).size());
        const int pieces = pieceCount(line);
        // The pieces of a long line that reach the screen; a short line is one piece.
        int firstPiece = 0;
        int lastPiece = pieces - 1;
        if (pieces > 1) {
            const qreal shown = horizontalScrollBar()->value();
            // Dividing by the width of one piece gives the pieces at the left and right edges. If
            // that width is 8000, a scroll of 17000 in a viewport 800 wide needs only piece 2. The
            // clamp keeps a short line's last piece when the view is scrolled beyond it.
            firstPiece = std::clamp(static_cast<int>(std::floor((shown - kMargin) / pieceX(1))), 0, pieces - 1);
            lastPiece = std::clamp(static_cast<int>(std::floor((shown + viewport()->width()) / pieceX(1))), 0, pieces - 1);
        }
        qreal width = 0;
        for (int piece = firstPiece; piece <= lastPiece; ++piece) {
            QTextLayout& layout = layoutOf(line, piece);
            const int pieceStart = start + piece * kPiece;
            const int pieceEnd = pieces > 1 ? std::min(start + length, pieceStart + kPiece) : start + length;
            QVector<QTextLayout::FormatRange> selections;
            if (selectionFrom < selectionTo && selectionFrom <= pieceEnd && selectionTo > pieceStart) {
                // The selection is in offsets of the whole text, while the layout counts from its
                // own piece, so both ends are clipped and shifted.
                const int from = std::max(selectionFrom, pieceStart) - pieceStart;
                const int to = std::min(selectionTo, pieceEnd) - pieceStart;
                if (to > from)
                    selections.push_back({from, to - from, selected});
            }
            layout.draw(&painter, QPointF(left + pieceX(piece), top), selections);
            // The line's full width is known only once its last piece is laid out. Until then it
            // stays 0 and does not affect the widest line.
            if (piece == pieces - 1)
                width = pieceX(piece) + (layout.lineCount() ? layout.lineAt(0).naturalTextWidth() : 0);
        }
        // The line break is selected too: a space's width of highlight after the text.
        if (lastPiece == pieces - 1 && selectionFrom < selectionTo && selectionFrom <= start + length
            && selectionTo > start + length && line + 1 < m_lines->count())
            painter.fillRect(QRectF(left + width, top, m_columnWidth, m_lineHeight), selected.background());
        widest = std::max(widest, width);
    }
    if (widest > m_widestLaidOut) {
        m_widestLaidOut = widest;
        // Queued because new scroll bar ranges can change the layout and ask for repaints, which
        // should not happen in the middle of a paint.
        QMetaObject::invokeMethod(this, &PreviewTextView::updateScrollBars, Qt::QueuedConnection);
    }
    // Lines far from the screen go, so scrolling through a long file keeps
    // a few screens of layouts, not one per line ever shown.
    const int screen = visibleLineCount();
    // With 40 visible lines trimming starts above 384 layouts and keeps 80 lines on either side of
    // those drawn. It comes after the loop, when no reference from layoutOf() is in use.
    if (m_layouts.size() > static_cast<std::size_t>(8 * screen + 64)) {
        for (auto it = m_layouts.begin(); it != m_layouts.end();) {
            const qint64 line = it->first >> 20;
            it = (line < first - 2 * screen || line > last + 2 * screen) ? m_layouts.erase(it) : std::next(it);
        }
    }
}

// Draws on the gutter's painter but uses the same top formula as paintEvent(), which keeps each
// number beside its line. Change both together.
void PreviewTextView::paintNumbers(QPainter& painter, int width, int height) const
{
    if (!m_numbers)
        return;
    QFont numbers = font();
    // Two pixels smaller than the text but at least 9: 13 gives 11, and 10 gives 9. A font sized
    // in points reports a pixel size of -1 and gets 11.
    numbers.setPixelSize(std::max(9, font().pixelSize() > 0 ? font().pixelSize() - 2 : 11));
    painter.setFont(numbers);
    QColor colour = palette().color(QPalette::Text);
    colour.setAlphaF(0.35);
    painter.setPen(colour);
    const int first = firstVisibleLine();
    const int last = lastNumberedLine();
    for (int line = first; line <= last; ++line) {
        const int top = kMargin + (line - first) * m_lineHeight;
        if (top > height)
            break;
        painter.drawText(QRectF(0, top, width - 6, m_lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(line + 1));
    }
}

// Follows the loop of paintNumbers() without painting, bounded by the viewport's height.
QStringList PreviewTextView::visibleNumbers() const
{
    QStringList numbers;
    if (!m_numbers)
        return numbers;
    const int first = firstVisibleLine();
    const int last = lastNumberedLine();
    for (int line = first; line <= last; ++line) {
        if (kMargin + (line - first) * m_lineHeight > viewport()->height())
            break;
        numbers << QString::number(line + 1);
    }
    return numbers;
}

void PreviewTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect area = contentsRect();
    // The scroll area does not lay out the gutter, so it is placed by hand over the left margin
    // that setNumbersVisible() reserves.
    m_gutter->setGeometry(area.left(), area.top(), kGutterWidth, area.height());
    updateScrollBars();
}

void PreviewTextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The order matters: updateScrollBars() uses the new line height and column width, and
        // must not see a width measured in the old font.
        updateMetrics();
        dropLayouts();
        updateScrollBars();
        viewport()->update();
        m_gutter->update();
    } else if (event->type() == QEvent::PaletteChange) {
        // Plain text takes its colour from the painter at each paint, so the layouts can stay.
        // Colours inside formats are stored in them and change only through setFormats() or
        // relayout().
        viewport()->update();
        m_gutter->update();
    }
}

void PreviewTextView::scrollContentsBy(int, int dy)
{
    viewport()->update();
    m_gutter->update();
    // Without a selection the caret follows the first visible line, so only vertical movement can
    // change it.
    if (dy != 0)
        announceCaret();
}

// ---- Selection -------------------------------------------------------------------

int PreviewTextView::lineAtY(int y) const
{
    // floor, not a plain cast, so that points above the text reach earlier lines. With a line
    // height of 18 and y 5 pixels above the margin, -0.28 becomes -1, the line before the first
    // visible one; a cast would give 0. Dragging upwards depends on this.
    const int line = firstVisibleLine() + static_cast<int>(std::floor(double(y - kMargin) / m_lineHeight));
    return std::clamp(line, 0, m_lines->count() - 1);
}

// Turns a viewport point into a text offset. Points beyond the text are clamped: right of a line
// gives its end, before the line break, and below the last line gives a place in the last line.
int PreviewTextView::positionAt(const QPoint& viewportPoint) const
{
    const int line = lineAtY(viewportPoint.y());
    const qreal x = viewportPoint.x() - kMargin + horizontalScrollBar()->value();
    const int pieces = pieceCount(line);
    const int piece = pieces > 1 ? std::clamp(static_cast<int>(std::floor(x / pieceX(1))), 0, pieces - 1) : 0;
    const QTextLayout& layout = layoutOf(line, piece);
    const int column = piece * kPiece + (layout.lineCount() ? layout.lineAt(0).xToCursor(x - pieceX(piece)) : 0);
    return m_lines->start(line) + std::clamp(column, 0, static_cast<int>(m_lines->line(line).size()));
}

// The offsets are not checked here, so callers must pass ones within the text. An unchanged pair
// returns early, which spares a repaint and an event for each mouse move inside one character.
void PreviewTextView::setSelection(int anchor, int cursor)
{
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent selected(this, std::min(anchor, cursor), std::max(anchor, cursor));
        selected.setCursorPosition(caretPosition());
        QAccessible::updateAccessibility(&selected);
        announceCaret();
    }
}

QString PreviewTextView::selectedText() const
{
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    return m_lines->text.mid(from, to - from);
}

void PreviewTextView::selectAll()
{
    setSelection(0, static_cast<int>(m_lines->text.size()));
    copyToSelectionClipboard();
}

// An empty selection leaves the clipboard as it was instead of clearing it.
void PreviewTextView::copy() const
{
    if (const QString text = selectedText(); !text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Fills the selection clipboard that X11 pastes with the middle button; on platforms without one
// it does nothing. It is called when a selection gesture ends, not at every step of a drag.
void PreviewTextView::copyToSelectionClipboard() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (const QString text = selectedText(); !text.isEmpty() && clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

void PreviewTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int position = positionAt(event->position().toPoint());
    // Shift keeps the anchor and moves only the other end. After showLines() the anchor is 0, so a
    // first shift-click selects from the start of the text.
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(m_anchor, position);
    else
        setSelection(position, position);
    m_dragging = true;
    m_dragPoint = event->position().toPoint();
}

void PreviewTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    m_dragPoint = event->position().toPoint();
    setSelection(m_anchor, positionAt(m_dragPoint));
    // A pointer held still outside sends no more move events, so the timer takes over with the
    // last m_dragPoint until the pointer returns or the button is released.
    const bool outside = !viewport()->rect().contains(m_dragPoint);
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start();
    else if (!outside)
        m_autoScroll.stop();
}

void PreviewTextView::autoScroll()
{
    if (!m_dragging) {
        m_autoScroll.stop();
        return;
    }
    const QRect area = viewport()->rect();
    if (m_dragPoint.y() < area.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (m_dragPoint.y() > area.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (m_dragPoint.x() < area.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (m_dragPoint.x() > area.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The pointer has not moved but the text under it has, so the same point now gives a new
    // offset and the selection grows.
    setSelection(m_anchor, positionAt(m_dragPoint));
}

void PreviewTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        m_autoScroll.stop();
        copyToSelectionClipboard();
    }
}

// Qt sends this in place of the second press, so m_dragging stays false and the release that
// follows copies nothing. That is why the copy is made here.
void PreviewTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int position = positionAt(event->position().toPoint());
    const QString& text = m_lines->text;
    // The bounds check ends both loops below at the edges of the text. In "int foo_1;" a double
    // click at offset 6 widens to 4 and 9, which selects "foo_1".
    const auto isWord = [&text](int at) {
        return at >= 0 && at < text.size() && (text.at(at).isLetterOrNumber() || text.at(at) == QLatin1Char('_'));
    };
    int from = position;
    int to = position;
    if (isWord(position)) {
        while (isWord(from - 1))
            --from;
        while (isWord(to))
            ++to;
    } else if (position < text.size() && text.at(position) != QLatin1Char('\n')) {
        // Outside a word one character is selected; at a newline or the end of the text the
        // selection is empty.
        ++to;
    }
    setSelection(from, to);
    copyToSelectionClipboard();
}

void PreviewTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // There is no caret to move, so these keys only scroll and leave the selection alone.
    if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    }
    if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    }
    // Arrows and pages move the scroll bars; anything else is not ours.
    QAbstractScrollArea::keyPressEvent(event);
}

void PreviewTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Kopiuj"), this, &PreviewTextView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(m_anchor != m_cursor);
    menu.addSeparator();
    QAction* all = menu.addAction(QStringLiteral("Zaznacz wszystko"), this, &PreviewTextView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_lines->text.isEmpty());
    // exec() keeps handling events while the menu is open, so showLines() may swap the text
    // meanwhile. The actions read the text and selection when chosen, though their enabled state
    // dates from the opening.
    menu.exec(event->globalPos());
}

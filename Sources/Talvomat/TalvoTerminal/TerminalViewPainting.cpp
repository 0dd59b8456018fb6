// Painting. Damage collects in the core as parsing goes; it is turned into
// update() calls when the TerminalScheduler says (at most once per frame,
// the view typed in first). A frame of synchronized output
// (mode 2026) is painted when it ends, or at TerminalCore::kSynchronizedLimit,
// and frames drawn back to back at least every kSynchronizedInterval.
// When output scrolled the screen, the pixels are moved and only new and
// changed rows are painted again. paintEvent copies the rows it paints under
// the core's lock and paints without it, so the parser never waits for the
// painter: backgrounds in runs of one colour, then text as one glyph run per
// font for each stretch of one colour and style, with glyphs looked up once
// per character and style (glyphFor), and box drawing and block elements drawn
// as shapes (BoxDrawing); then the cursor and the input method's preedit.
// Blinking text is left out while it is hidden; each row tells whether it
// showed any, which is all the blink timer goes by.

#include "TalvoTerminal/TalvoTerminalView.h"

#include "TalvoTerminal/BoxDrawing.h"
#include "TalvoTerminal/TerminalAccessible.h"
#include "TalvoTerminal/TerminalFindBar.h"
#include "TalvoTerminal/TerminalViewDetail.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace TerminalCellCodes;

namespace {

// xterm's rhythm: its cursor's timer, which also blinks text.
constexpr int kBlinkShownMilliseconds = 600;
constexpr int kBlinkHiddenMilliseconds = 300;

// Too close to tell apart at a glance.
bool alike(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 96;
}

} // namespace

void TalvoTerminalView::scheduleRepaint()
{
    if (m_announcer)
        m_announcer->screenChanged();
    if (m_session)
        scheduler().damaged(registration(), m_frameTimer.isActive());
}

void TalvoTerminalView::flushDamage()
{
    flushLocked(lockCore(), false);
}

bool TalvoTerminalView::flushFrame(bool waitForCore)
{
    const TerminalCoreLock core = waitForCore ? lockCore() : m_session->tryLockCore();
    return core && flushLocked(core, true);
}

bool TalvoTerminalView::flushLocked(const TerminalCoreLock& core, bool mayWait)
{
    if (m_repaintAll) {
        m_repaintAll = false;
        core->damageAll();
    }
    m_frameTimer.stop();
    if (!m_session)
        return true; // the empty pane shows none of it
    m_session->setDamaged(false);
    if (!core->hasDamage())
        return true;
    // The program is drawing a frame: show it whole, when it ends, unless it
    // takes too long or frames follow each other without a pause.
    if (const auto hold = core->frameHold(); hold.count() > 0) {
        m_frameTimer.start(static_cast<int>(hold.count()));
        return true;
    }
    // A flood that replaces the whole screen may be shown every other frame.
    if (mayWait && scheduler().floodWaits(registration(), core->pendingScroll(), core->rows()))
        return false;
    const auto damage = core->takeDamage(m_damageRows);
    scheduler().flushed(registration(), isVisible());
    if (!isVisible())
        return true; // shown again, the whole view is painted anyway
    const bool decorationsMoved = core.window().selectionRange() != m_paintedSelection || core.window().searchMatch() != m_paintedMatch;
    if (damage.all || core.window().linesAboveBottom() > 0 || decorationsMoved) {
        update();
        return true;
    }
    if (damage.scrolledUp > 0) {
        // Output scrolled the screen: move what is painted instead of
        // painting it again; only the new rows and the changed ones follow.
        const int pixels = static_cast<int>(damage.scrolledUp * m_lineHeight);
        scroll(0, -pixels, QRect(0, 0, width(), static_cast<int>(core->rows() * m_lineHeight)));
        // Blinking text moved with the pixels.
        const auto moved = static_cast<std::ptrdiff_t>(std::min<std::size_t>(static_cast<std::size_t>(damage.scrolledUp), m_blinkRows.size()));
        m_blinkRows.erase(m_blinkRows.begin(), m_blinkRows.begin() + moved);
        m_blinkRows.insert(m_blinkRows.end(), static_cast<std::size_t>(moved), 0);
        const int cursorRow = m_paintedCursorRow - damage.scrolledUp;
        if (cursorRow >= 0 && cursorRow < static_cast<int>(m_damageRows.size()))
            m_damageRows[static_cast<std::size_t>(cursorRow)] = 1; // the old cursor moved with the pixels
        m_paintedCursorRow = -1;
    }
    QRegion region;
    for (int row = 0; row < static_cast<int>(m_damageRows.size()); ++row) {
        if (!m_damageRows[static_cast<std::size_t>(row)])
            continue;
        const int top = static_cast<int>(std::floor(row * m_lineHeight));
        region += QRect(0, top, width(), static_cast<int>(std::ceil(m_lineHeight)) + 1);
    }
    if (!region.isEmpty())
        update(region);
    return true;
}

void TalvoTerminalView::setTextBlink(bool on)
{
    if (m_textBlink == on)
        return;
    m_textBlink = on;
    if (!on) {
        m_blinkTimer.stop();
        if (std::exchange(m_blinkHidden, false))
            update();
    } else {
        update(); // the paint finds the blinking text and starts the timer
    }
}

void TalvoTerminalView::blinkStep()
{
    QRegion region;
    for (int row = 0; row < static_cast<int>(m_blinkRows.size()); ++row)
        if (m_blinkRows[static_cast<std::size_t>(row)])
            region += QRect(0, static_cast<int>(std::floor(row * m_lineHeight)), width(), static_cast<int>(std::ceil(m_lineHeight)) + 1);
    if (!m_textBlink || !isVisible() || region.isEmpty()) {
        m_blinkTimer.stop();
        m_blinkHidden = false;
        return;
    }
    m_blinkHidden = !m_blinkHidden;
    update(region);
    m_blinkTimer.start(m_blinkHidden ? kBlinkHiddenMilliseconds : kBlinkShownMilliseconds);
}

// After a paint: the timer runs while painted rows show blinking text, and
// sleeps otherwise.
void TalvoTerminalView::updateBlinking()
{
    const bool shown = m_textBlink && std::find(m_blinkRows.begin(), m_blinkRows.end(), 1) != m_blinkRows.end();
    if (!shown) {
        m_blinkTimer.stop();
        m_blinkHidden = false;
    } else if (!m_blinkTimer.isActive()) {
        m_blinkTimer.start(m_blinkHidden ? kBlinkHiddenMilliseconds : kBlinkShownMilliseconds);
    }
}

QColor TalvoTerminalView::colorOf(std::uint32_t packed, bool foreground) const
{
    switch (packed & kTagMask) {
    case kIndexedTag:
        return QColor::fromRgb(m_table[packed & 0xFF]);
    case kRgbTag:
        return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (packed & 0xFFFFFF)));
    default:
        return foreground ? m_colors.foreground : m_colors.background;
    }
}

const TalvoTerminalView::Glyph& TalvoTerminalView::glyphFor(char32_t codePoint, std::uint16_t style)
{
    const quint64 key = (quint64(codePoint) << 8) | style;
    if (const auto found = m_glyphs.find(key); found != m_glyphs.end())
        return found.value();
    if (m_glyphs.size() >= kGlyphCacheLimit)
        m_glyphs.clear();
    // Qt's own font matching (fallbacks included) decides the font once.
    Glyph glyph;
    QTextLayout layout(QString::fromUcs4(&codePoint, 1), fontFor(style));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() == 1 && runs.first().glyphIndexes().size() == 1) {
        glyph.font = runs.first().rawFont();
        glyph.index = runs.first().glyphIndexes().first();
        glyph.advance = glyph.font.advancesForGlyphIndexes(QList<quint32>{glyph.index}).value(0).x();
        glyph.found = glyph.index != 0;
    }
    return m_glyphs.insert(key, glyph).value();
}

// Qt shapes the cluster, and where the font places a mark on the letter, it
// stays there. Many fonts do not (monospaced fonts give a mark a cell of its
// own): a mark whose ink would leave the letter's cells is centred on them
// instead, drawn over the letter as xterm draws it. A mark the letter's font
// lacks comes from another font, shaped apart and placed for that font's
// letters: it is put on the letter itself (see placeForeignMarks).
void TalvoTerminalView::drawCluster(QPainter& painter, const QString& text, std::uint16_t style, int column, int cells,
                                    double baseline, const QColor& color)
{
    QTextLayout layout(text, fontFor(style));
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    QList<QGlyphRun> runs = layout.glyphRuns();
    const double left = column * m_cellWidth;
    const double room = m_cellWidth * std::max(cells, 1);
    // The letter is the glyph that starts the line (runs of one font may
    // come in any order); a wide letter narrower than its cells is centred
    // on them, as the glyph runs centre it.
    qsizetype letterRun = -1;
    qsizetype letterGlyph = 0;
    double leftmost = std::numeric_limits<double>::max();
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const QList<QPointF> positions = runs[r].positions();
        for (qsizetype g = 0; g < positions.size(); ++g)
            if (positions[g].x() < leftmost) {
                leftmost = positions[g].x();
                letterRun = r;
                letterGlyph = g;
            }
    }
    if (letterRun < 0)
        return;
    const QRawFont letterFont = runs[letterRun].rawFont();
    double shift = -leftmost;
    if (cells > 1) {
        const quint32 index = runs[letterRun].glyphIndexes().value(letterGlyph);
        const double advance = letterFont.advancesForGlyphIndexes(QList<quint32>{index}).value(0).x();
        shift += std::max(0.0, (room - advance) / 2);
    }
    const QPointF origin(left + shift, baseline - line.ascent());
    bool foreign = false;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        QGlyphRun& run = runs[r];
        if (r != letterRun && run.rawFont() != letterFont) {
            foreign = true;
            QList<QPointF> positions = run.positions();
            for (QPointF& position : positions)
                position += origin;
            run.setPositions(positions);
            continue;
        }
        const QList<quint32> indexes = run.glyphIndexes();
        QList<QPointF> positions = run.positions();
        for (qsizetype g = 0; g < positions.size(); ++g) {
            positions[g] += origin;
            if (r == letterRun && g == letterGlyph)
                continue;
            const QRectF ink = run.rawFont().boundingRect(indexes.value(g)).translated(positions[g]);
            if (!ink.isEmpty() && (ink.left() < left - 0.5 || ink.right() > left + room + 0.5))
                positions[g].setX(left + room / 2 - (ink.center().x() - positions[g].x()));
        }
        run.setPositions(positions);
    }
    if (foreign) {
        const QGlyphRun& letter = runs[letterRun];
        const quint32 index = letter.glyphIndexes().value(letterGlyph);
        QRectF ink = letterFont.boundingRect(index).translated(letter.positions().value(letterGlyph));
        if (ink.isEmpty()) // a blank under the marks: they sit on its cells as on a small letter
            ink = QRectF(left, baseline - letterFont.xHeight(), room, letterFont.xHeight());
        placeForeignMarks(runs, letterFont, ink, baseline);
    }
    painter.setPen(color);
    for (const QGlyphRun& run : std::as_const(runs))
        painter.drawGlyphRun(QPointF(0, 0), run);
}

// A mark from a font other than the letter's was placed by that font for its
// own letters, whose height may be far from this one's (a mark meant for
// Latin small letters lands inside a CJK letter, out of sight). So such
// marks are put on the letter as a font places them on its own letters:
// marks above over its top, marks below under its bottom, marks through it
// over its middle, each kind centred on the letter and kept as it was
// stacked, and above and below kept inside the row where they fit.
void TalvoTerminalView::placeForeignMarks(QList<QGlyphRun>& runs, const QRawFont& letterFont, const QRectF& letter,
                                          double baseline) const
{
    enum Place { Above, Below, Through };
    struct Kind {
        QRectF ink;
        double xHeight = 0; ///< of the font that placed the kind's first mark
    };
    std::array<Kind, 3> kinds;
    // Mark ink in the glyph's own terms: above a small letter, under the
    // baseline, or in between.
    auto placeOf = [&](const QRectF& ink, double xHeight) {
        if (ink.center().y() > baseline)
            return Below;
        return ink.bottom() < baseline - 0.75 * xHeight ? Above : Through;
    };
    auto eachMark = [&](auto&& visit) {
        for (QGlyphRun& run : runs) {
            const QRawFont font = run.rawFont();
            if (font == letterFont)
                continue;
            const QList<quint32> indexes = run.glyphIndexes();
            QList<QPointF> positions = run.positions();
            const double xHeight = font.xHeight();
            for (qsizetype g = 0; g < positions.size(); ++g) {
                const QRectF ink = font.boundingRect(indexes.value(g)).translated(positions[g]);
                if (!ink.isEmpty())
                    visit(placeOf(ink, xHeight), ink, xHeight, positions[g]);
            }
            run.setPositions(positions);
        }
    };
    eachMark([&](Place place, const QRectF& ink, double xHeight, QPointF&) {
        Kind& kind = kinds[place];
        if (kind.ink.isEmpty())
            kind.xHeight = xHeight;
        kind.ink |= ink;
    });
    const double rowTop = baseline - m_ascent;
    const double rowBottom = rowTop + m_lineHeight;
    std::array<QPointF, 3> moves;
    for (const Place place : {Above, Below, Through}) {
        const QRectF& ink = kinds[place].ink;
        if (ink.isEmpty())
            continue;
        double dy = 0;
        if (place == Above) {
            dy = std::min(0.0, letter.top() - (baseline - kinds[Above].xHeight));
            dy = std::max(dy, std::min(0.0, rowTop - ink.top()));
        } else if (place == Below) {
            dy = std::max(0.0, letter.bottom() - baseline);
            dy = std::min(dy, std::max(0.0, rowBottom - ink.bottom()));
        } else {
            dy = letter.center().y() - ink.center().y();
        }
        moves[place] = QPointF(letter.center().x() - ink.center().x(), dy);
    }
    eachMark([&](Place place, const QRectF&, double, QPointF& position) { position += moves[place]; });
}

const QFont& TalvoTerminalView::fontFor(std::uint16_t attributes)
{
    const int key = ((attributes & Bold) ? 1 : 0) | ((attributes & Italic) ? 2 : 0);
    auto& slot = m_fonts[static_cast<std::size_t>(key)];
    if (!slot) {
        QFont font = m_cellFont;
        font.setBold(key & 1);
        font.setItalic(key & 2);
        slot = font;
    }
    return *slot;
}

void TalvoTerminalView::paintEvent(QPaintEvent* event)
{
    if (!m_session) {
        // No session: the theme's empty pane.
        QPainter(this).fillRect(event->rect(), m_themeColors.background);
        return;
    }
    m_session->sendReplies();
    QElapsedTimer clock;
    clock.start();
    const QRect area = event->rect();
    const int firstRow = std::max(0, static_cast<int>(std::floor(area.top() / m_lineHeight)));
    std::optional<std::pair<TerminalPoint, TerminalPoint>> selection;
    int lastRow = -1;
    {
        // What the rows show, copied under the lock; painting goes on
        // without it, so the parser does not wait for the painter. A view
        // not typed in does not wait for its parser either (a parse thread
        // holding the core may not run for a while on a busy machine): it
        // keeps what it shows and paints everything at a later frame.
        const TerminalCoreLock core = isInteractive() ? lockCore() : m_session->tryLockCore();
        if (!core) {
            m_repaintAll = true;
            m_session->setDamaged(true);
            scheduler().requestFrame(registration());
            return;
        }
        lastRow = std::min(core->rows() - 1, static_cast<int>(std::floor(area.bottom() / m_lineHeight)));
        selection = core.window().selectionRange();
        m_paintState.current = core.window().searchMatch();
        m_paintState.cursor = core->cursor();
        m_paintState.cursorVisible = core->cursorVisible();
        m_paintState.cursorShape = core->cursorShape();
        m_paintState.reverse = core->reverseScreen();
        if (m_paintState.underlineColors.size() != core->underlineColors().size())
            m_paintState.underlineColors = core->underlineColors();
        const QString foldedQuery = isFindBarVisible() ? TerminalCore::foldForSearch(m_findBar->query()) : QString();
        if (m_paintRows.size() < static_cast<std::size_t>(std::max(lastRow + 1, 0)))
            m_paintRows.resize(static_cast<std::size_t>(lastRow + 1));
        m_blinkRows.resize(static_cast<std::size_t>(core->rows()), 0);
        // The pixels on screen are those of the last flush, which moved them
        // by what had scrolled until then; output parsed since may have
        // scrolled further, and the next flush moves the pixels by that.
        // So rows are painted where they were at the last flush: a row
        // painted where it is now would be moved once more (a burst of
        // scrolling in a pager showed some lines twice). From a whole
        // screen on, the next flush repaints everything instead.
        const int pending = core->pendingScroll();
        const int lag = core.window().linesAboveBottom() == 0 && pending < core->rows() ? pending : 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            PaintedRow& painted = m_paintRows[static_cast<std::size_t>(row)];
            painted.line = core.window().visibleLine(row - lag);
            painted.matches.clear();
            if (core->altScreen() && painted.line < core->screenTop()) {
                // Gone with the scroll (the alternate screen keeps no
                // history): the next flush moves it out of sight.
                painted.cells.assign(static_cast<std::size_t>(core->columns()), TerminalCell{});
                painted.combining.clear();
                continue;
            }
            core->lineCells(painted.line, painted.cells, painted.combining);
            if (!foldedQuery.isEmpty())
                core->matchesOnLine(foldedQuery, painted.line, painted.matches);
        }
    }
    QPainter painter(this);
    m_paintedSelection = selection;
    m_paintedMatch = m_paintState.current;
    for (int row = firstRow; row <= lastRow; ++row)
        paintRow(painter, row, m_paintRows[static_cast<std::size_t>(row)], selection);
    // What lies below the last row or right of the last column.
    const double gridBottom = (lastRow + 1) * m_lineHeight;
    if (area.bottom() >= gridBottom)
        painter.fillRect(QRectF(area.left(), gridBottom, area.width(), area.bottom() - gridBottom + 1), m_colors.background);
    updateBlinking();
    scheduler().painted(registration(), std::chrono::nanoseconds(clock.nsecsElapsed()));
}

// One row, painted in steps: the row's fill and its background runs (with
// the selection), the search hits, the text in glyph runs with its lines,
// then the cursor and the input method's preedit. Each step sees the cells
// as copied from the core and the view's colours and metrics.
struct TalvoTerminalView::RowPainter {
    struct Colors {
        QColor foreground;
        QColor background;
    };
    struct CursorColors {
        QColor block;  ///< the cursor's shape
        QColor letter; ///< the character on a block cursor
    };
    // A stretch of text of one colour and style, drawn at its end.
    struct Stretch {
        QColor color;
        QColor lineColor; ///< of the underline: the text's, unless SGR 58 gave one
        std::uint16_t attributes = 0;
        int start = 0; ///< the first column
    };

    TalvoTerminalView& view;
    QPainter& painter;
    const int row;
    const PaintedRow& painted;
    const std::optional<std::pair<TerminalPoint, TerminalPoint>>& selection;
    const double y = row * view.m_lineHeight;
    const double baseline = y + view.m_ascent;
    const std::vector<TerminalCell>& cells = painted.cells;
    const int count = static_cast<int>(cells.size());
    // The current search match's columns on this row: its text is shown in
    // the theme's foreground, so it reads like a selection.
    int currentFrom = -1;
    int currentTo = -1;
    int drawn = count; ///< cells from here on show only the row's fill
    /// Blinking text is hidden now: Blink, else 0.
    const std::uint16_t hiddenBlink = view.m_blinkHidden ? Blink : 0;

    void paint()
    {
        painter.fillRect(QRectF(0, y, view.width(), view.m_lineHeight), view.m_colors.background);
        findCurrentMatch();
        drawn = cellsToDraw();
        backgrounds();
        searchHits();
        const std::uint16_t seen = text();
        view.m_blinkRows[static_cast<std::size_t>(row)] = (seen & Blink) != 0;
        cursor();
    }

    bool isSelected(int column) const
    {
        const std::int64_t line = painted.line;
        if (!selection || line < selection->first.line || line > selection->second.line)
            return false;
        if (line == selection->first.line && column < selection->first.column)
            return false;
        return !(line == selection->second.line && column > selection->second.column);
    }

    // All parts of the current match, when it crosses a soft wrap.
    void findCurrentMatch()
    {
        const auto& current = view.m_paintState.current;
        for (const auto& match : painted.matches)
            if (current && match.partOf(*current)) {
                currentFrom = match.column;
                currentTo = match.column + match.length;
            }
    }

    Colors colorsOf(const TerminalCell& cell) const
    {
        Colors colors{view.colorOf(cell.foreground, true), view.colorOf(cell.background, false)};
        if (((cell.attributes & Reverse) != 0) != view.m_paintState.reverse)
            std::swap(colors.foreground, colors.background);
        if (cell.attributes & Dim) {
            const QColor& f = colors.foreground;
            const QColor& b = colors.background;
            colors.foreground = QColor::fromRgbF((f.redF() + b.redF()) / 2, (f.greenF() + b.greenF()) / 2,
                                                 (f.blueF() + b.blueF()) / 2);
        }
        return colors;
    }

    // The row's fill already shows the blanks that end most rows: cells from
    // there on draw nothing of their own and are not looked at (an empty
    // screen, or a short line on a wide one, costs next to nothing).
    int cellsToDraw() const
    {
        int end = count;
        if (view.m_paintState.reverse)
            return end;
        constexpr std::uint16_t shownOnABlank = Reverse | Underline | DoubleUnderline | Strike;
        while (end > 0) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(end - 1)];
            if (!isBlank(cell.codePoint) || cell.combining != 0 || cell.background != kDefaultColor
                || (cell.attributes & shownOnABlank) != 0 || isSelected(end - 1))
                break;
            --end;
        }
        return end;
    }

    // Backgrounds, in runs of one colour; the selection in its own.
    void backgrounds()
    {
        const QColor& fill = view.m_colors.background;
        int runStart = 0;
        QColor runColor = fill;
        auto flush = [&](int end) {
            if (end > runStart && runColor != fill)
                painter.fillRect(QRectF(runStart * view.m_cellWidth, y, (end - runStart) * view.m_cellWidth, view.m_lineHeight),
                                 runColor);
        };
        for (int column = 0; column < drawn; ++column) {
            QColor background = colorsOf(cells[static_cast<std::size_t>(column)]).background;
            if (isSelected(column))
                background = view.m_colors.selection;
            if (background != runColor) {
                flush(column);
                runStart = column;
                runColor = background;
            }
        }
        flush(drawn);
    }

    // Every match of the find bar's query, the current one in the theme's
    // selection colour.
    void searchHits()
    {
        const auto& current = view.m_paintState.current;
        QColor hit = view.m_colors.ansi[11];
        hit.setAlpha(110);
        for (const auto& match : painted.matches) {
            const QColor color = current && match.partOf(*current) ? view.m_colors.selection : hit;
            painter.fillRect(QRectF(match.column * view.m_cellWidth, y, match.length * view.m_cellWidth, view.m_lineHeight),
                             color);
        }
    }

    // Text: glyphs looked up once per character and style, placed on their
    // cells and drawn as one glyph run per font for each stretch of one
    // colour and style; fallback fonts (CJK, emoji) join the same stretch.
    /// Returns the attributes of the cells drawn, all together.
    std::uint16_t text()
    {
        Stretch stretch;
        std::uint16_t seen = 0;
        std::size_t mark = 0; ///< the first combining mark of the cell
        for (int column = 0; column < drawn; ++column) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
            const std::size_t marks = cell.combining;
            seen |= cell.attributes;
            if (cell.codePoint == kContinuation) {
                mark += marks;
                continue;
            }
            QColor foreground = colorsOf(cell).foreground;
            if (column >= currentFrom && column < currentTo)
                foreground = view.m_colors.foreground;
            const std::uint16_t attributes = cell.attributes & (Bold | Italic | Underline | DoubleUnderline | Strike | hiddenBlink);
            const QColor underline = underlineColor(cell, foreground);
            if (foreground != stretch.color || attributes != stretch.attributes || underline != stretch.lineColor) {
                endStretch(stretch, column);
                stretch = {foreground, underline, attributes, column};
            }
            const bool shown = !(isBlank(cell.codePoint) && marks == 0) && (attributes & Blink) == 0;
            if (shown && BoxDrawing::handles(cell.codePoint))
                boxCell(cell, column, foreground);
            else if (shown && (marks != 0 || !queueGlyph(cell, column, attributes)))
                drawCluster(cell, column, mark, attributes & (Bold | Italic), foreground);
            mark += marks;
        }
        endStretch(stretch, drawn);
        return seen;
    }

    QColor underlineColor(const TerminalCell& cell, const QColor& foreground) const
    {
        const auto& colors = view.m_paintState.underlineColors;
        if (cell.underlineColor != 0 && cell.underlineColor <= colors.size()) [[unlikely]]
            return view.colorOf(colors[cell.underlineColor - 1u], true);
        return foreground;
    }

    // Box drawing and block elements, drawn as shapes on their cells.
    void boxCell(const TerminalCell& cell, int column, const QColor& color)
    {
        const double cellWidth = view.m_cellWidth;
        const int left = static_cast<int>(std::lround(column * cellWidth));
        const int right = static_cast<int>(std::lround((column + std::max<int>(cell.width, 1)) * cellWidth));
        const QRect box(left, static_cast<int>(std::lround(y)), right - left, static_cast<int>(std::lround(view.m_lineHeight)));
        BoxDrawing::draw(painter, box, cell.codePoint, color, BoxDrawing::lineWidthFor(static_cast<int>(cellWidth), box.height()));
    }

    // A character one font maps to one glyph joins the stretch's run of
    // that font; false when no font does.
    bool queueGlyph(const TerminalCell& cell, int column, std::uint16_t attributes)
    {
        const Glyph& glyph = view.glyphFor(cell.codePoint, attributes & (Bold | Italic));
        if (!glyph.found)
            return false;
        // A glyph narrower than its cells is centred on them.
        const double room = view.m_cellWidth * std::max<int>(cell.width, 1);
        const double x = column * view.m_cellWidth + std::max(0.0, (room - glyph.advance) / 2) * (cell.width > 1);
        Batch* batch = nullptr;
        for (auto& candidate : view.m_batches)
            if (candidate.font == glyph.font)
                batch = &candidate;
        if (!batch) {
            view.m_batches.push_back({glyph.font, {}, {}});
            batch = &view.m_batches.back();
        }
        batch->indexes.append(glyph.index);
        batch->positions.append(QPointF(x, baseline));
        return true;
    }

    // Combining marks and characters no font maps to one glyph.
    void drawCluster(const TerminalCell& cell, int column, std::size_t firstMark, std::uint16_t style, const QColor& color)
    {
        QString& single = view.m_cluster;
        single.resize(0);
        single.append(QString::fromUcs4(&cell.codePoint, 1));
        for (std::size_t i = 0; i < cell.combining && firstMark + i < painted.combining.size(); ++i)
            single.append(QString::fromUcs4(&painted.combining[firstMark + i], 1));
        view.drawCluster(painter, single, style, column, cell.width, baseline, color);
    }

    // The stretch's glyph runs, then its lines.
    void endStretch(const Stretch& stretch, int end)
    {
        for (auto& batch : view.m_batches) {
            if (batch.indexes.isEmpty())
                continue;
            QGlyphRun run;
            run.setRawFont(batch.font);
            run.setGlyphIndexes(batch.indexes);
            run.setPositions(batch.positions);
            painter.setPen(stretch.color);
            painter.drawGlyphRun(QPointF(0, 0), run);
            batch.indexes.resize(0);
            batch.positions.resize(0);
        }
        if ((stretch.attributes & (Underline | DoubleUnderline | Strike)) && !(stretch.attributes & Blink) && end > stretch.start)
            decorations(stretch, end);
    }

    // Underline and strike-through as lines under the stretch's cells (the
    // font would start them at a glyph run's origin). The second line of a
    // double underline stays inside the row.
    void decorations(const Stretch& stretch, int end)
    {
        const double left = stretch.start * view.m_cellWidth;
        const double span = (end - stretch.start) * view.m_cellWidth;
        const double thickness = view.m_lineThickness;
        auto line = [&](double top, const QColor& color) { painter.fillRect(QRectF(left, top, span, thickness), color); };
        if (stretch.attributes & (Underline | DoubleUnderline))
            line(baseline + view.m_underlineOffset, stretch.lineColor);
        if (stretch.attributes & DoubleUnderline)
            line(std::min(baseline + view.m_underlineOffset + 2 * thickness, y + view.m_lineHeight - thickness), stretch.lineColor);
        if (stretch.attributes & Strike)
            line(baseline - view.m_strikeOffset, stretch.color);
    }

    void cursor()
    {
        const TerminalPoint cursor = view.m_paintState.cursor;
        if (view.m_paintedCursorRow == row)
            view.m_paintedCursorRow = -1;
        if (cursor.line != painted.line || !view.m_paintState.cursorVisible || cursor.column >= count)
            return;
        view.m_paintedCursorRow = row;
        const TerminalCell& cell = cells[static_cast<std::size_t>(cursor.column)];
        const QRectF box(cursor.column * view.m_cellWidth, y, view.m_cellWidth * std::max<int>(cell.width, 1), view.m_lineHeight);
        const CursorColors colors = cursorColors(cell);
        if (!view.m_focused) {
            painter.setPen(colors.block);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        } else if (view.m_paintState.cursorShape == CursorShape::Underline) {
            painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), colors.block);
        } else if (view.m_paintState.cursorShape == CursorShape::Bar) {
            painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), colors.block);
        } else {
            painter.fillRect(box, colors.block);
            if (!isBlank(cell.codePoint) && cell.codePoint != kContinuation) {
                // The letter with its marks, as the cell shows it.
                std::size_t firstMark = 0;
                for (int column = 0; column < cursor.column; ++column)
                    firstMark += cells[static_cast<std::size_t>(column)].combining;
                drawCluster(cell, cursor.column, firstMark, cell.attributes & (Bold | Italic), colors.letter);
            }
        }
        preedit(box);
    }

    // The theme's cursor colour, unless the cell's background is about
    // that colour (a blue status bar under a blue cursor): then the cell
    // inverted, its text colour as the cursor and its background as the
    // character, so the cursor shows on any cell.
    CursorColors cursorColors(const TerminalCell& cell) const
    {
        const Colors colors = colorsOf(cell);
        const QColor& background = colors.background;
        if (!alike(view.m_colors.cursor, background))
            return {view.m_colors.cursor, view.m_colors.background};
        const QColor block = alike(colors.foreground, background)
            ? QColor(255 - background.red(), 255 - background.green(), 255 - background.blue())
            : colors.foreground;
        return {block, background};
    }

    // What the input method composes, over the cells from the cursor on.
    void preedit(const QRectF& box)
    {
        if (view.m_preedit.isEmpty())
            return;
        QFont font = view.m_font;
        font.setUnderline(true);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QRectF preeditBox(box.left(), y, metrics.horizontalAdvance(view.m_preedit), view.m_lineHeight);
        painter.fillRect(preeditBox, view.m_colors.background);
        painter.setPen(view.m_colors.foreground);
        painter.drawText(QPointF(box.left(), baseline), view.m_preedit);
    }
};

void TalvoTerminalView::paintRow(QPainter& painter, int row, const PaintedRow& painted,
                                 const std::optional<std::pair<TerminalPoint, TerminalPoint>>& selection)
{
    RowPainter{*this, painter, row, painted, selection}.paint();
}

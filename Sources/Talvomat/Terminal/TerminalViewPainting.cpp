// Painting. Damage collects in the core as parsing goes; it is turned into
// update() calls at most once per frame, for all views together (Frames):
// the view typed in at once, the others within kBackgroundPaintBudgetNs of
// estimated painting per frame, the longest waiting first, and while the user
// types, right after each echo is painted. A frame of synchronized output
// (mode 2026) is painted when it ends, or at TerminalCore::kSynchronizedLimit,
// and frames drawn back to back at least every kSynchronizedInterval.
// When output scrolled the screen, the pixels are moved and only new and
// changed rows are painted again; a flood that replaces the whole screen each
// frame is shown every other frame. paintEvent copies the rows it paints under
// the core's lock and paints without it, so the parser never waits for the
// painter: backgrounds in runs of one colour, then text as one glyph run per
// font for each stretch of one colour and style, with glyphs looked up once
// per character and style (glyphFor), and box drawing and block elements drawn
// as shapes (BoxDrawing); then the cursor and the input method's preedit.

#include "Terminal/TalvoTerminalView.h"

#include "Terminal/BoxDrawing.h"
#include "Terminal/TerminalAccessible.h"
#include "Terminal/TerminalFindBar.h"
#include "Terminal/TerminalViewDetail.h"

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

// Painting of views other than the interactive one: at most this much
// estimated painting per frame, the views that waited longest first.
constexpr qint64 kBackgroundPaintBudgetNs = 4'000'000;
// While the user types, the other views paint right after each echo (the
// next key is then furthest away) and otherwise at most this often.
constexpr qint64 kTypingOthersMs = 100;

// Too close to tell apart at a glance.
bool alike(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 96;
}

} // namespace

TalvoTerminalView::Frames& TalvoTerminalView::Frames::shared()
{
    static Frames* const frames = [] {
        auto* created = new Frames;
        created->timer.setSingleShot(true);
        created->timer.setTimerType(Qt::PreciseTimer);
        created->timer.setInterval(TerminalViewDetail::kFrameMilliseconds);
        QObject::connect(&created->timer, &QTimer::timeout, [created] { created->tick(); });
        return created;
    }();
    return *frames;
}

void TalvoTerminalView::Frames::request(TalvoTerminalView* view)
{
    for (const auto& entry : waiting)
        if (entry == view)
            return ensureRunning();
    waiting.emplace_back(view);
    ensureRunning();
}

void TalvoTerminalView::Frames::ensureRunning()
{
    if (!timer.isActive())
        timer.start();
}

void TalvoTerminalView::Frames::keyTyped()
{
    sinceTyping.start();
    echoPending.start();
}

// The echo of the last key is painted (the window hands it to the display
// before this call's work): the other views' output resumes, and they
// paint now, while the next key is furthest away.
void TalvoTerminalView::Frames::echoPainted()
{
    if (!echoPending.isValid())
        return;
    echoPending.invalidate();
    QMetaObject::invokeMethod(&timer, [this] {
        TerminalViewDetail::EchoWait::shared().end();
        othersDue = true;
        tick();
    }, Qt::QueuedConnection);
}

void TalvoTerminalView::Frames::tick()
{
    std::erase_if(waiting, [](const QPointer<TalvoTerminalView>& view) { return view.isNull(); });
    // A key was just typed: the others wait until its echo is painted
    // (at most the time the floods pause for it), so the GUI thread and
    // the display server are free when it comes. While the user types,
    // they paint after each echo, and every kTypingOthersMs at least.
    bool othersWait = echoPending.isValid() && echoPending.elapsed() < TerminalViewDetail::kEchoWaitLimit.count();
    if (!othersWait && !othersDue && sinceTyping.isValid() && sinceTyping.elapsed() < TerminalViewDetail::kInteractiveMs)
        othersWait = sinceOthers.isValid() && sinceOthers.elapsed() < kTypingOthersMs;
    std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        if (a->isInteractive() != b->isInteractive())
            return a->isInteractive();
        return a->m_lastFlush < b->m_lastFlush;
    });
    qint64 spent = 0;
    bool flushedOther = false;
    std::vector<QPointer<TalvoTerminalView>> later;
    for (const auto& view : waiting) {
        const bool interactive = view->isInteractive();
        const bool other = !interactive && view->isVisible();
        if (!other || (!othersWait && (!flushedOther || spent < kBackgroundPaintBudgetNs))) {
            // Only the view typed in waits for its parser; a hidden one
            // just drops its damage.
            if (!view->flushFrame(interactive)) {
                later.push_back(view); // its parser holds the core, or a flood waits a frame
            } else if (other) {
                spent += view->m_paintCostNs;
                flushedOther = true;
            }
        } else {
            later.push_back(view);
        }
    }
    if (flushedOther) {
        othersDue = false;
        sinceOthers.start();
    }
    waiting.swap(later);
    if (!waiting.empty() && !timer.isActive())
        timer.start();
}

void TalvoTerminalView::scheduleRepaint()
{
    if (m_announcer)
        m_announcer->screenChanged();
    m_feed->interactive = isInteractive();
    if (m_frameTimer.isActive())
        return; // a synchronized frame is being drawn
    if (!m_feed->interactive || m_lastFlush.elapsed() < TerminalViewDetail::kFrameMilliseconds || !flushFrame(true))
        Frames::shared().request(this);
}

void TalvoTerminalView::flushDamage()
{
    flushLocked(lockCore(), false);
}

bool TalvoTerminalView::flushFrame(bool waitForCore)
{
    const TerminalCoreLock core = waitForCore ? lockCore() : m_feed->core.tryLock();
    return core && flushLocked(core, true);
}

bool TalvoTerminalView::flushLocked(const TerminalCoreLock& core, bool mayWait)
{
    if (m_repaintAll) {
        m_repaintAll = false;
        core->damageAll();
    }
    m_frameTimer.stop();
    m_feed->damaged = false;
    if (!core->hasDamage())
        return true;
    // The program is drawing a frame: show it whole, when it ends, unless it
    // takes too long or frames follow each other without a pause.
    if (const auto hold = core->frameHold(); hold.count() > 0) {
        m_frameTimer.start(static_cast<int>(hold.count()));
        return true;
    }
    // Output that replaces the whole screen every frame (a flood) is shown
    // every other frame, unless an echo waits: painting all of it 60 times a
    // second would cost the parsing processor time, the more the more rows.
    if (mayWait && core->pendingScroll() >= rows() && !m_awaitingEcho
        && m_lastFlush.elapsed() < 2 * TerminalViewDetail::kFrameMilliseconds)
        return false;
    const auto damage = core->takeDamage(m_damageRows);
    m_lastFlush.restart();
    if (std::exchange(m_awaitingEcho, false)) {
        if (isVisible())
            m_echoInPaint = true;
        else
            Frames::shared().echoPainted();
    }
    if (!isVisible())
        return true; // shown again, the whole view is painted anyway
    const bool decorationsMoved = core.window().selectionRange() != m_paintedSelection || core.window().searchMatch() != m_paintedMatch;
    if (damage.all || linesAboveBottom() > 0 || decorationsMoved) {
        update();
        return true;
    }
    if (damage.scrolledUp > 0) {
        // Output scrolled the screen: move what is painted instead of
        // painting it again; only the new rows and the changed ones follow.
        const int pixels = static_cast<int>(damage.scrolledUp * m_lineHeight);
        scroll(0, -pixels, QRect(0, 0, width(), static_cast<int>(rows() * m_lineHeight)));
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
// own, and a mark found only in a fallback font is shaped apart): a mark
// whose ink would leave the letter's cells is centred on them instead, drawn
// over the letter as xterm draws it.
void TalvoTerminalView::drawCluster(QPainter& painter, const QString& text, std::uint16_t style, int column, int cells,
                                    double baseline, const QColor& color)
{
    QTextLayout layout(text, fontFor(style));
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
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
    double shift = -leftmost;
    if (cells > 1) {
        const QGlyphRun& run = runs[letterRun];
        const double advance = run.rawFont().advancesForGlyphIndexes(QList<quint32>{run.glyphIndexes().value(letterGlyph)}).value(0).x();
        shift += std::max(0.0, (room - advance) / 2);
    }
    const QPointF origin(left + shift, baseline - line.ascent());
    painter.setPen(color);
    for (qsizetype r = 0; r < runs.size(); ++r) {
        QGlyphRun run = runs[r];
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
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
}

const QFont& TalvoTerminalView::fontFor(std::uint16_t attributes)
{
    const int key = ((attributes & Bold) ? 1 : 0) | ((attributes & Italic) ? 2 : 0);
    auto& slot = m_fonts[static_cast<std::size_t>(key)];
    if (!slot) {
        QFont font = m_font;
        font.setBold(key & 1);
        font.setItalic(key & 2);
        slot = font;
    }
    return *slot;
}

void TalvoTerminalView::paintEvent(QPaintEvent* event)
{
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
        const TerminalCoreLock core = isInteractive() ? lockCore() : m_feed->core.tryLock();
        if (!core) {
            m_repaintAll = true;
            m_feed->damaged = true;
            Frames::shared().request(this);
            return;
        }
        lastRow = std::min(rows() - 1, static_cast<int>(std::floor(area.bottom() / m_lineHeight)));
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
        // The pixels on screen are those of the last flush, which moved them
        // by what had scrolled until then; output parsed since may have
        // scrolled further, and the next flush moves the pixels by that.
        // So rows are painted where they were at the last flush: a row
        // painted where it is now would be moved once more (a burst of
        // scrolling in a pager showed some lines twice). From a whole
        // screen on, the next flush repaints everything instead.
        const int pending = core->pendingScroll();
        const int lag = core.window().linesAboveBottom() == 0 && pending < rows() ? pending : 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            PaintedRow& painted = m_paintRows[static_cast<std::size_t>(row)];
            painted.line = core.window().visibleLine(row - lag);
            painted.matches.clear();
            if (core->altScreen() && painted.line < core->screenTop()) {
                // Gone with the scroll (the alternate screen keeps no
                // history): the next flush moves it out of sight.
                painted.cells.assign(static_cast<std::size_t>(columns()), TerminalCell{});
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
    m_paintCostNs = clock.nsecsElapsed();
    if (std::exchange(m_echoInPaint, false))
        Frames::shared().echoPainted();
}

void TalvoTerminalView::paintRow(QPainter& painter, int row, const PaintedRow& painted,
                                 const std::optional<std::pair<TerminalPoint, TerminalPoint>>& selection)
{
    const double y = row * m_lineHeight;
    const std::int64_t line = painted.line;
    const std::vector<TerminalCell>& cells = painted.cells;
    const std::vector<char32_t>& combining = painted.combining;
    const std::vector<SearchMatch>& matches = painted.matches;
    const int count = static_cast<int>(cells.size());
    painter.fillRect(QRectF(0, y, width(), m_lineHeight), m_colors.background);

    const auto& current = m_paintState.current;
    QColor hit = m_colors.ansi[11];
    hit.setAlpha(110);

    auto isSelected = [&](int column) {
        if (!selection || line < selection->first.line || line > selection->second.line)
            return false;
        if (line == selection->first.line && column < selection->first.column)
            return false;
        return !(line == selection->second.line && column > selection->second.column);
    };
    // The current search match is shown in the theme's selection colours,
    // its text in the theme's foreground, so it reads like a selection; all
    // its parts, when it crosses a soft wrap.
    int currentFrom = -1;
    int currentTo = -1;
    for (const auto& match : matches)
        if (current && match.partOf(*current)) {
            currentFrom = match.column;
            currentTo = match.column + match.length;
        }
    auto resolve = [&](const TerminalCell& cell, QColor& foreground, QColor& background) {
        foreground = colorOf(cell.foreground, true);
        background = colorOf(cell.background, false);
        if (((cell.attributes & Reverse) != 0) != m_paintState.reverse)
            std::swap(foreground, background);
        if (cell.attributes & Dim)
            foreground = QColor::fromRgbF((foreground.redF() + background.redF()) / 2,
                                          (foreground.greenF() + background.greenF()) / 2,
                                          (foreground.blueF() + background.blueF()) / 2);
    };

    // The row's fill already shows the blanks that end most rows: cells from
    // here on draw nothing of their own and are not looked at (an empty
    // screen, or a short line on a wide one, costs next to nothing).
    int drawn = count;
    if (!m_paintState.reverse) {
        constexpr std::uint16_t shownOnABlank = Reverse | Underline | DoubleUnderline | Strike;
        while (drawn > 0) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(drawn - 1)];
            if (!isBlank(cell.codePoint) || cell.combining != 0 || cell.background != kDefaultColor
                || (cell.attributes & shownOnABlank) != 0 || isSelected(drawn - 1))
                break;
            --drawn;
        }
    }

    // Backgrounds, in runs of one colour.
    QColor foreground;
    QColor background;
    int runStart = 0;
    QColor runColor = m_colors.background;
    auto flushBackground = [&](int end) {
        if (end > runStart && runColor != m_colors.background)
            painter.fillRect(QRectF(runStart * m_cellWidth, y, (end - runStart) * m_cellWidth, m_lineHeight), runColor);
    };
    for (int column = 0; column < drawn; ++column) {
        resolve(cells[static_cast<std::size_t>(column)], foreground, background);
        if (isSelected(column))
            background = m_colors.selection;
        if (background != runColor) {
            flushBackground(column);
            runStart = column;
            runColor = background;
        }
    }
    flushBackground(drawn);
    for (const auto& match : matches) {
        const QColor color = current && match.partOf(*current) ? m_colors.selection : hit;
        painter.fillRect(QRectF(match.column * m_cellWidth, y, match.length * m_cellWidth, m_lineHeight), color);
    }

    // Text: glyphs looked up once per character and style, placed on their
    // cells and drawn as one glyph run per font for each stretch of one
    // colour and style; fallback fonts (CJK, emoji) join the same stretch.
    const double baseline = y + m_ascent;
    QColor textColor;
    QColor lineColor; ///< of the underline: the text's, unless SGR 58 gave one
    std::uint16_t textAttributes = 0;
    int textStart = 0; ///< the first column of the stretch
    auto flushText = [&](int end) {
        for (auto& batch : m_batches) {
            if (batch.indexes.isEmpty())
                continue;
            QGlyphRun run;
            run.setRawFont(batch.font);
            run.setGlyphIndexes(batch.indexes);
            run.setPositions(batch.positions);
            painter.setPen(textColor);
            painter.drawGlyphRun(QPointF(0, 0), run);
            batch.indexes.resize(0);
            batch.positions.resize(0);
        }
        if ((textAttributes & (Underline | DoubleUnderline | Strike)) && end > textStart) {
            const double left = textStart * m_cellWidth;
            const double span = (end - textStart) * m_cellWidth;
            auto line = [&](double top, const QColor& color) {
                painter.fillRect(QRectF(left, top, span, m_lineThickness), color);
            };
            if (textAttributes & (Underline | DoubleUnderline))
                line(baseline + m_underlineOffset, lineColor);
            if (textAttributes & DoubleUnderline)
                line(std::min(baseline + m_underlineOffset + 2 * m_lineThickness, y + m_lineHeight - m_lineThickness),
                     lineColor);
            if (textAttributes & Strike)
                line(baseline - m_strikeOffset, textColor);
        }
    };
    std::size_t mark = 0;
    QString single;
    for (int column = 0; column < drawn; ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        const std::size_t marks = cell.combining;
        if (cell.codePoint == kContinuation) {
            mark += marks;
            continue;
        }
        resolve(cell, foreground, background);
        if (column >= currentFrom && column < currentTo)
            foreground = m_colors.foreground;
        const std::uint16_t fontAttributes = cell.attributes & (Bold | Italic | Underline | DoubleUnderline | Strike);
        QColor underline = foreground;
        if (cell.underlineColor != 0 && cell.underlineColor <= m_paintState.underlineColors.size())
            [[unlikely]] underline = colorOf(m_paintState.underlineColors[cell.underlineColor - 1u], true);
        if (foreground != textColor || fontAttributes != textAttributes || underline != lineColor) {
            flushText(column);
            textColor = foreground;
            lineColor = underline;
            textAttributes = fontAttributes;
            textStart = column;
        }
        if (BoxDrawing::handles(cell.codePoint)) {
            const int left = static_cast<int>(std::lround(column * m_cellWidth));
            const int right = static_cast<int>(std::lround((column + std::max<int>(cell.width, 1)) * m_cellWidth));
            const QRect box(left, static_cast<int>(std::lround(y)), right - left, static_cast<int>(std::lround(m_lineHeight)));
            BoxDrawing::draw(painter, box, cell.codePoint, foreground,
                             BoxDrawing::lineWidthFor(static_cast<int>(m_cellWidth), box.height()));
            mark += marks;
            continue;
        }
        if (marks == 0 && !isBlank(cell.codePoint)) {
            const Glyph& glyph = glyphFor(cell.codePoint, fontAttributes & (Bold | Italic));
            if (glyph.found) {
                // A glyph narrower than its cells is centred on them.
                const double room = m_cellWidth * std::max<int>(cell.width, 1);
                const double x = column * m_cellWidth + std::max(0.0, (room - glyph.advance) / 2) * (cell.width > 1);
                Batch* batch = nullptr;
                for (auto& candidate : m_batches)
                    if (candidate.font == glyph.font)
                        batch = &candidate;
                if (!batch) {
                    m_batches.push_back({glyph.font, {}, {}});
                    batch = &m_batches.back();
                }
                batch->indexes.append(glyph.index);
                batch->positions.append(QPointF(x, baseline));
                continue;
            }
        }
        if (isBlank(cell.codePoint) && marks == 0)
            continue;
        // Combining marks and characters no font maps to one glyph.
        single.resize(0);
        single.append(QString::fromUcs4(&cell.codePoint, 1));
        for (std::size_t i = 0; i < marks; ++i)
            single.append(QString::fromUcs4(&combining[mark + i], 1));
        mark += marks;
        drawCluster(painter, single, fontAttributes & (Bold | Italic), column, cell.width, baseline, foreground);
    }
    flushText(drawn);

    // The cursor.
    const TerminalPoint cursor = m_paintState.cursor;
    if (m_paintedCursorRow == row)
        m_paintedCursorRow = -1;
    if (cursor.line == line && m_paintState.cursorVisible && cursor.column < count) {
        m_paintedCursorRow = row;
        const TerminalCell& cell = cells[static_cast<std::size_t>(cursor.column)];
        const double width = m_cellWidth * std::max<int>(cell.width, 1);
        const QRectF box(cursor.column * m_cellWidth, y, width, m_lineHeight);
        // The theme's cursor colour, unless the cell's background is about
        // that colour (a blue status bar under a blue cursor): then the cell
        // inverted, its text colour as the cursor and its background as the
        // character, so the cursor shows on any cell.
        resolve(cell, foreground, background);
        QColor cursorColor = m_colors.cursor;
        QColor letterColor = m_colors.background;
        if (alike(cursorColor, background)) {
            cursorColor = alike(foreground, background) ? QColor(255 - background.red(), 255 - background.green(), 255 - background.blue())
                                                        : foreground;
            letterColor = background;
        }
        if (!m_focused) {
            painter.setPen(cursorColor);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        } else if (m_paintState.cursorShape == CursorShape::Underline) {
            painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), cursorColor);
        } else if (m_paintState.cursorShape == CursorShape::Bar) {
            painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), cursorColor);
        } else {
            painter.fillRect(box, cursorColor);
            if (!isBlank(cell.codePoint) && cell.codePoint != kContinuation) {
                // The letter with its marks, as the cell shows it.
                std::size_t first = 0;
                for (int column = 0; column < cursor.column; ++column)
                    first += cells[static_cast<std::size_t>(column)].combining;
                single = QString::fromUcs4(&cell.codePoint, 1);
                for (std::size_t i = 0; i < cell.combining && first + i < combining.size(); ++i)
                    single.append(QString::fromUcs4(&combining[first + i], 1));
                drawCluster(painter, single, cell.attributes & (Bold | Italic), cursor.column, cell.width, baseline,
                            letterColor);
            }
        }
        if (!m_preedit.isEmpty()) {
            QFont font = m_font;
            font.setUnderline(true);
            painter.setFont(font);
            const QFontMetricsF metrics(font);
            const QRectF preeditBox(box.left(), y, metrics.horizontalAdvance(m_preedit), m_lineHeight);
            painter.fillRect(preeditBox, m_colors.background);
            painter.setPen(m_colors.foreground);
            painter.drawText(QPointF(box.left(), baseline), m_preedit);
        }
    }
}

/*
 * Presents the terminal's screen to assistive technology as one text with a cursor. The announcer
 * holds a snapshot of the screen; when its timer fires it takes a new one, compares the two and
 * sends Qt accessibility events for the differences. The accessible interface answers questions
 * about text, cursor and offsets from that same snapshot, so they agree with the events already
 * sent. Asking for the snapshot while a look is pending announces first, so a mere query can send
 * events.
 */
#include "TalvoTerminal/TerminalAccessible.h"

#include "TalvoTerminal/TalvoTerminalView.h"

#include <algorithm>
#include <cmath>

// MARK: TerminalAnnouncer

namespace {

// Holds the model's lock only while the text is built. The lock is not recursive, so call this,
// and whatever leads here, without holding it.
TerminalScreenText screenText(const TalvoTerminalView& view)
{
    const TerminalCoreLock core = view.lockCore();
    return terminalScreenText(*core, core.window().visibleLine(0));
}

} // namespace

TerminalAnnouncer::TerminalAnnouncer(TalvoTerminalView* view)
    : QObject(view)
    , m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kAnnounceMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &TerminalAnnouncer::announce);
    // The starting snapshot is the baseline: what is on screen now is not announced, only what
    // differs from it later.
    m_screen = screenText(*view);
    m_text = m_screen.text();
}

void TerminalAnnouncer::screenChanged()
{
    // Not restarted by later output: a steady stream is still read out.
    if (!m_timer.isActive())
        m_timer.start();
}

const TerminalScreenText& TerminalAnnouncer::screen()
{
    // A reader asking now gets the screen as it stands, after the events
    // that lead there.
    if (m_timer.isActive())
        announce();
    return m_screen;
}

const QString& TerminalAnnouncer::text()
{
    // Called for its effect: a pending change is announced first, which also renews m_text.
    screen();
    return m_text;
}

void TerminalAnnouncer::announce()
{
    // Stopped before any event goes out, so a reader that queries from inside an event finds no
    // look pending and does not start a nested one.
    m_timer.stop();
    TerminalScreenText now = screenText(*m_view);
    if (now == m_screen)
        return;
    // Compared before m_screen is replaced below. Snapshot and text are both renewed before the
    // first event, so a query made during one sees the new screen.
    const auto changes = terminalTextChanges(m_screen, now);
    const bool cursorMoved = now.cursorOffset != m_screen.cursorOffset;
    m_screen = std::move(now);
    m_text = m_screen.text();
    for (const TerminalTextChange& change : changes) {
        if (!change.removed.isEmpty()) {
            QAccessibleTextRemoveEvent removed(m_view, change.offset, change.removed);
            QAccessible::updateAccessibility(&removed);
        }
        if (!change.inserted.isEmpty()) {
            QAccessibleTextInsertEvent inserted(m_view, change.offset, change.inserted);
            QAccessible::updateAccessibility(&inserted);
        }
    }
    // A negative offset gives no position to report, so the move is then left out.
    if (cursorMoved && m_screen.cursorOffset >= 0) {
        QAccessibleTextCursorEvent moved(m_view, m_screen.cursorOffset);
        QAccessible::updateAccessibility(&moved);
    }
}

// MARK: TerminalAccessible

TerminalAccessible::TerminalAccessible(TalvoTerminalView* view)
    : QAccessibleWidget(view, QAccessible::Terminal)
{
    view->announcer();
}

void TerminalAccessible::registerFactory()
{
    // Qt asks each factory it was given, for each class of an object from the
    // most derived: this one answers for the view alone.
    QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
        if (className == QLatin1String("TalvoTerminalView"))
            if (auto* view = qobject_cast<TalvoTerminalView*>(object))
                return new TerminalAccessible(view);
        return nullptr;
    });
}

TalvoTerminalView* TerminalAccessible::view() const
{
    return static_cast<TalvoTerminalView*>(widget());
}

void* TerminalAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: with two base classes, the text interface may lie at another address than
    // the object, and a void pointer cannot adjust for it later.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString TerminalAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return view()->announcer().text();
    return QAccessibleWidget::text(type);
}

void TerminalAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int TerminalAccessible::cursorPosition() const
{
    return std::max(0, view()->announcer().screen().cursorOffset);
}

QString TerminalAccessible::text(int startOffset, int endOffset) const
{
    const QString& all = view()->announcer().text();
    const int from = std::clamp(startOffset, 0, static_cast<int>(all.size()));
    // A negative end means the end of the text. With 10 characters, (4, -1) gives 4 to 10, and (8,
    // 3) is clamped to the empty range at 8.
    const int to = endOffset < 0 ? static_cast<int>(all.size()) : std::clamp(endOffset, from, static_cast<int>(all.size()));
    return all.mid(from, to - from);
}

int TerminalAccessible::characterCount() const
{
    return static_cast<int>(view()->announcer().text().size());
}

std::pair<int, int> TerminalAccessible::rowAndColumn(int offset) const
{
    const QStringList& lines = view()->announcer().screen().lines;
    int row = 0;
    for (const QString& line : lines) {
        // The offset just after a row's last character still belongs to that row; the + 1 below
        // skips the separator. With rows "ab" and "cde", offset 2 is row 0, column 2, and offset 3
        // is row 1, column 0.
        if (offset <= line.size())
            return {row, offset};
        offset -= static_cast<int>(line.size()) + 1;
        ++row;
    }
    // Past the end, the answer is the end of the last row, or 0, 0 without rows.
    return {std::max(0, row - 1), lines.isEmpty() ? 0 : static_cast<int>(lines.back().size())};
}

QRect TerminalAccessible::characterRect(int offset) const
{
    // A cell a character: exact for the plain text terminals mostly show.
    const auto [row, column] = rowAndColumn(offset);
    TalvoTerminalView* terminal = view();
    const QRectF cell(column * terminal->cellWidth(), row * terminal->lineHeight(), terminal->cellWidth(),
                      terminal->lineHeight());
    return QRect(terminal->mapToGlobal(cell.topLeft().toPoint()), cell.size().toSize());
}

int TerminalAccessible::offsetAtPoint(const QPoint& point) const
{
    TalvoTerminalView* terminal = view();
    const QPoint local = terminal->mapFromGlobal(point);
    if (!terminal->rect().contains(local))
        return -1;
    const QStringList& lines = terminal->announcer().screen().lines;
    const int row = static_cast<int>(std::floor(local.y() / terminal->lineHeight()));
    // Below the last row of text, the answer is the end of the whole text.
    if (row >= lines.size())
        return static_cast<int>(terminal->announcer().text().size());
    int offset = 0;
    for (int r = 0; r < row; ++r)
        offset += static_cast<int>(lines[r].size()) + 1;
    const int column = static_cast<int>(std::floor(local.x() / terminal->cellWidth()));
    // Right of a row's text, the answer is that row's end. With rows "ab" and "cde" and cells of 8
    // by 16, the point (100, 20) is row 1, column 12, cut to 3, so offset 3 + 3 = 6.
    return offset + std::min(column, static_cast<int>(lines[row].size()));
}

QString TerminalAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

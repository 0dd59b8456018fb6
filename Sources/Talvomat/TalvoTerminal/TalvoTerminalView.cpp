// The widget itself: construction (the core and its sink, fonts, colours,
// timers), the process, the one input path (deliver), the reading position,
// and the grid's size, which follows the widget's after a short pause
// (kResizeMilliseconds), so a window being dragged larger resizes the
// program's terminal once rather than at every step. The rest of the view is
// in files of its own: TerminalViewOutput.cpp (what is parsed),
// TerminalViewPainting.cpp, TerminalViewInput.cpp (keys, mouse, wheel,
// drops) and TerminalViewCommands.cpp (clipboard, links, menu, find).

#include "TalvoTerminal/TalvoTerminalView.h"

#include "TalvoTerminal/TerminalAccessible.h"
#include "TalvoTerminal/TerminalSession.h"
#include "TalvoTerminal/TerminalStart.h"
#include "TalvoTerminal/TerminalViewDetail.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMetaMethod>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcTerminal, "talvo.terminal")

namespace {

constexpr int kResizeMilliseconds = 30;

} // namespace

TalvoTerminalView::TalvoTerminalView(QWidget* parent)
    : TalvoTerminalView(TerminalScheduler::application(), parent)
{
}

TalvoTerminalView::TalvoTerminalView(TerminalScheduler& scheduler, QWidget* parent)
    : TalvoTerminalView(nullptr, std::make_unique<TerminalSession>(scheduler, 24, 80), parent)
{
}

TalvoTerminalView::TalvoTerminalView(TerminalStart&& start, QWidget* parent)
    : TalvoTerminalView(nullptr, std::move(start.m_session), parent)
{
}

TalvoTerminalView::TalvoTerminalView(TerminalSession& session, QWidget* parent)
    : TalvoTerminalView(&session, nullptr, parent)
{
}

TalvoTerminalView::TalvoTerminalView(TerminalSession* shown, std::unique_ptr<TerminalSession> own, QWidget* parent)
    : QWidget(parent)
    , m_scheduler((own ? *own : *shown).scheduler())
{
    static const bool accessible = (TerminalAccessible::registerFactory(), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);

    TerminalSession& session = own ? *own : *shown;
    m_themeColors = session.colors();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    m_font = font; // setTerminalFont() below, once a session is shown

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(TerminalScheduler::kFrame);
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(kResizeMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, &TalvoTerminalView::flushDamage);
    connect(&m_resizeTimer, &QTimer::timeout, this, &TalvoTerminalView::applyGridSize);
    m_blinkTimer.setSingleShot(true);
    connect(&m_blinkTimer, &QTimer::timeout, this, &TalvoTerminalView::blinkStep);

    showSession(session, std::move(own));
    setTerminalFont(font);
}

void TalvoTerminalView::attach(TerminalSession& session)
{
    if (&session == m_session)
        return;
    showSession(session, nullptr);
}

void TalvoTerminalView::detach()
{
    if (!m_session)
        return;
    m_session->dropView(*this);
    m_session = nullptr;
    // An empty grid for what is still asked of the view; keys typed into it
    // are announced, as the program's would be, and go nowhere.
    m_empty = std::make_unique<SharedTerminalCore>(24, 80);
    m_empty->lock()->setSink([this](const char* bytes, std::size_t length) { send(std::string_view(bytes, length)); });
    // The view's own session, if it was the one shown, ends here.
    m_own.reset();
    m_gridGiven = false;
    m_blinkTimer.stop();
    m_blinkHidden = false;
    m_frameTimer.stop();
    m_paintedCursorRow = -1;
    m_paintedSelection.reset();
    m_paintedMatch.reset();
    applyGridSize();
    applyProgramColors();
    reportLinesAboveBottom(0);
    update();
}

void TalvoTerminalView::showSession(TerminalSession& session, std::unique_ptr<TerminalSession> own)
{
    // Its view before (if not this one) lets it go first.
    session.setView(*this);
    if (m_session && m_session != &session)
        m_session->dropView(*this);
    m_session = &session;
    // The session shown before, if it was the view's own, ends here.
    m_own = std::move(own);
    m_empty.reset();
    // A started program keeps its grid until the view is given a size: a
    // view being built has a size of no one's choosing.
    m_gridGiven = session.process() != nullptr;
    m_repaintAll = true;
    m_blinkTimer.stop();
    m_blinkHidden = false;
    m_paintedCursorRow = -1;
    m_paintedSelection.reset();
    m_paintedMatch.reset();
    session.setColors(m_themeColors);
    if (wantsOutput())
        session.wantOutput();
    int above = 0;
    QString title;
    {
        const auto core = lockCore();
        above = core.window().linesAboveBottom();
        title = core->title();
        if (m_focused)
            core->focusIn();
    }
    if (m_focused)
        scheduler().focused(registration());
    applyGridSize();
    applyProgramColors();
    reportLinesAboveBottom(above);
    if (!title.isEmpty())
        QMetaObject::invokeMethod(this, [this] { titleArrived(lockCore()->title()); }, Qt::QueuedConnection);
    // What was parsed before is shown as if just parsed.
    m_session->setDamaged(true);
    scheduleRepaint();
    update();
}

void TalvoTerminalView::titleArrived(const QString& title)
{
    if (isWindow())
        setWindowTitle(title);
    emit titleChanged(title);
}

TalvoTerminalView::~TalvoTerminalView()
{
    if (m_session)
        m_session->dropView(*this);
}

void TalvoTerminalView::setUp(const QFont& font)
{
    setTerminalFont(font);
    setAcceptDrops(true);
}

void TalvoTerminalView::setTerminalFont(const QFont& font)
{
    m_font = font;
    m_font.setKerning(false);
    m_font.setStyleHint(QFont::TypeWriter, QFont::PreferQuality);
    m_fonts = {};
    m_glyphs.clear();
    m_batches.clear();
    const QFontMetricsF metrics(m_font);
    // Whole pixels a cell, as xterm's: the cell the window reports give (CSI
    // 16 t) times the columns is the text area's width (CSI 14 t), and
    // every cell starts on a pixel.
    m_fontAdvance = std::max(metrics.horizontalAdvance(QLatin1Char('W')), 1.0);
    m_fontCellWidth = std::max(std::ceil(m_fontAdvance - 1e-6), 1.0);
    m_cellWidth = m_fontCellWidth;
    m_cellFont = m_font;
    m_lineHeight = std::max(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()), 1.0);
    m_ascent = metrics.ascent();
    // Underline and strike-through are drawn as lines under the cells of a
    // run, not by the font (a glyph run would start them at its origin).
    m_lineThickness = std::max(1.0, std::round(metrics.lineWidth()));
    m_underlineOffset = std::clamp(std::round(metrics.underlinePos()), 1.0, std::max(1.0, m_lineHeight - m_ascent - m_lineThickness));
    m_strikeOffset = std::round(metrics.strikeOutPos());
    m_wheelLineHeight = metrics.height();
    applyGridSize();
    lockCore()->damageAll();
    update();
}

void TalvoTerminalView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Shown again, the whole view is painted, which starts it if need be.
    m_blinkTimer.stop();
    m_blinkHidden = false;
}

void TalvoTerminalView::setColors(const TerminalColors& colors)
{
    m_themeColors = colors;
    if (m_session)
        m_session->setColors(colors);
    applyProgramColors();
}

// The theme's colours with those the program set on top (OSC 4, 10, 11, 12).
void TalvoTerminalView::applyProgramColors()
{
    const auto core = lockCore();
    m_colors = m_themeColors;
    if (const auto foreground = core->foregroundOverride())
        m_colors.foreground = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | *foreground));
    if (const auto background = core->backgroundOverride())
        m_colors.background = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | *background));
    if (const auto cursor = core->cursorColorOverride())
        m_colors.cursor = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | *cursor));
    for (const auto& [index, color] : core->paletteOverrides())
        if (index < 16)
            m_colors.ansi[static_cast<std::size_t>(index)] = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | color));
    m_table = m_colors.table();
    for (const auto& [index, color] : core->paletteOverrides())
        m_table[static_cast<std::size_t>(index)] = 0xFF000000u | color;
    core->damageAll();
    update();
}

bool TalvoTerminalView::startProcess(const PtyProcess::Launch& launch)
{
    if (!m_session) {
        auto own = std::make_unique<TerminalSession>(m_scheduler, 24, 80);
        TerminalSession& session = *own;
        showSession(session, std::move(own));
    }
    applyGridSize();
    return m_session->start(launch);
}

void TalvoTerminalView::terminateProcess()
{
    if (m_session)
        m_session->terminate();
}

TerminalCoreLock TalvoTerminalView::lockCore() const
{
    return m_session ? m_session->lockCore() : m_empty->lock();
}

int TalvoTerminalView::linesAboveBottom() const
{
    return lockCore().window().linesAboveBottom();
}

void TalvoTerminalView::dataReceived(std::string_view bytes)
{
    if (m_session) // detached, nothing would show it
        m_session->dataReceived(bytes);
}

void TalvoTerminalView::send(std::string_view bytes)
{
    if (m_session)
        m_session->send(bytes);
    else if (!bytes.empty())
        emit inputSent(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TalvoTerminalView::sendText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

TerminalAnnouncer& TalvoTerminalView::announcer()
{
    if (!m_announcer)
        m_announcer = new TerminalAnnouncer(this);
    return *m_announcer;
}

void TalvoTerminalView::reportLinesAboveBottom(int now)
{
    if (m_announcer)
        m_announcer->screenChanged();
    if (m_session)
        m_session->setLinesAboveBottom(now);
    if (now != m_reportedLinesAboveBottom) {
        m_reportedLinesAboveBottom = now;
        emit linesAboveBottomChanged(now);
    }
}

void TalvoTerminalView::scrollBy(std::int64_t lines)
{
    int above = 0;
    bool moved = false;
    {
        const auto core = lockCore();
        if (!core->canScroll())
            return;
        moved = scrollBy(core, lines);
        above = core.window().linesAboveBottom();
    }
    reportLinesAboveBottom(above);
    if (moved)
        update();
}

bool TalvoTerminalView::scrollBy(const TerminalCoreLock& core, std::int64_t lines)
{
    if (!core->canScroll())
        return false;
    const int before = core.window().linesAboveBottom();
    core.window().scrollBy(lines);
    return core.window().linesAboveBottom() != before;
}

void TalvoTerminalView::scrollToBottom()
{
    if (scrollToBottom(lockCore())) {
        reportLinesAboveBottom(0);
        update();
    }
}

bool TalvoTerminalView::scrollToBottom(const TerminalCoreLock& core)
{
    const int before = core.window().linesAboveBottom();
    core.window().scrollToBottom();
    return before != 0;
}

// ---- geometry and painting ---------------------------------------------------

void TalvoTerminalView::applyGridSize()
{
    m_resizeTimer.stop();
    const int paneColumns = std::max(1, static_cast<int>(std::floor(width() / m_fontCellWidth)));
    const int newRows = std::max(1, static_cast<int>(std::floor(height() / m_lineHeight)));
    // A started program keeps its grid until the view is given a size: a
    // view being built has a size of no one's choosing.
    m_gridGiven = m_gridGiven && !testAttribute(Qt::WA_Resized);
    int above = 0;
    {
        const auto core = lockCore();
        // 80 columns a program went back to give way to a width the user chose.
        if (std::exchange(m_widthChanged, false))
            core->releaseColumns();
        const std::optional<int> chosen = core->fixedColumns();
        const int newColumns = m_gridGiven ? core->columns() : chosen.value_or(paneColumns);
        fitCells(newColumns, chosen.has_value());
        core->setCellSize(static_cast<int>(std::lround(m_cellWidth)), static_cast<int>(std::lround(m_lineHeight)));
        core->setPlacement(placement(newRows, newColumns));
        if (m_gridGiven || (newColumns == core->columns() && newRows == core->rows()))
            return;
        core->resize(newRows, newColumns);
        if (PtyProcess* running = process())
            running->resize(newRows, newColumns);
        above = core.window().linesAboveBottom();
    }
    reportLinesAboveBottom(above);
    update();
}

// The grid and the program's terminal are the program's width already (the
// session changed both while parsing); the pane fits its cells to it.
void TalvoTerminalView::columnsArrived()
{
    {
        const auto core = lockCore();
        const int rows = core->rows();
        const int columns = core->columns();
        fitCells(columns, core->fixedColumns().has_value());
        core->setCellSize(static_cast<int>(std::lround(m_cellWidth)), static_cast<int>(std::lround(m_lineHeight)));
        core->setPlacement(placement(rows, columns));
        core->damageAll();
    }
    update();
}

void TalvoTerminalView::fitCells(int columns, bool chosen)
{
    double cell = m_fontCellWidth;
    if (chosen && columns * cell > width() && width() > 0)
        cell = std::max(1.0, static_cast<double>(width()) / columns); // the pane's whole width, not whole pixels
    if (cell == m_cellWidth)
        return;
    m_cellWidth = cell;
    m_cellFont = m_font;
    if (cell < m_fontCellWidth)
        m_cellFont.setStretch(std::clamp(static_cast<int>(std::floor(100 * cell / m_fontAdvance)), 1, 100));
    m_fonts = {};
    m_glyphs.clear();
    m_batches.clear();
}

// Where the text area, its window and the screen are, for the program's
// window reports; places on a Wayland screen are not known and stay 0.
TerminalEmulation::Placement TalvoTerminalView::placement(int rows, int columns) const
{
    TerminalEmulation::Placement place;
    const QPoint text = mapToGlobal(QPoint(0, 0));
    place.textX = text.x();
    place.textY = text.y();
    place.textWidth = static_cast<int>(std::lround(columns * m_cellWidth));
    place.textHeight = static_cast<int>(std::lround(rows * m_lineHeight));
    const QRect frame = window()->frameGeometry();
    place.windowX = frame.x();
    place.windowY = frame.y();
    place.windowWidth = frame.width();
    place.windowHeight = frame.height();
    if (const QScreen* shown = screen()) {
        place.screenWidth = shown->geometry().width();
        place.screenHeight = shown->geometry().height();
    }
    return place;
}

void TalvoTerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        m_widthChanged = true;
    placeFindBar();
    m_resizeTimer.start();
}

void TalvoTerminalView::updatePlacement()
{
    const auto core = lockCore();
    core->setPlacement(placement(core->rows(), core->columns()));
}

void TalvoTerminalView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    updatePlacement();
}

bool TalvoTerminalView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == window() && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show))
        updatePlacement();
    return QWidget::eventFilter(watched, event);
}

void TalvoTerminalView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window may be another one than when last shown.
    if (window() != this)
        window()->installEventFilter(this);
    applyGridSize();
    lockCore()->damageAll();
    update();
}

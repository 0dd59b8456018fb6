#include "TalvoViews/Sidebar/SessionRow.h"

#include "TalvoCore/Costs/CostFormat.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Sidebar/SidebarStyle.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/FocusRing.h"
#include "TalvoWidgets/InViewUpdates.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/StatusDot.h"
#include "TalvoWidgets/SymbolIcon.h"
#include "TalvoCore/Workspace/SessionText.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>

using TalvoCore::Workspace::Session;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;

namespace {

const QString kRowCostTooltip =
    QStringLiteral("Tokeny tej rozmowy i ich równowartość według cennika API (stan 2026-10-06). Przy subskrypcji "
                   "Pro/Max nic się nie dopłaca.");
const QString kRowCostIncomplete =
    QStringLiteral(" „+” — część modeli nie ma ceny w tabeli, ich tokeny są bez kwoty.");

constexpr int kNoteSideSpace = 7;
constexpr int kNoteTopSpace = 3;
/// How strongly a waiting note's frame is tinted with its text colour.
constexpr double kNoteTint = 0.14;

QFont noteFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

// A framed note of one line; the plain status line keeps this height too, so
// a session starting or stopping to wait moves no row below it.
int framedLineHeight()
{
    static const int height = QFontMetrics(noteFont()).lineSpacing() + 2 * kNoteTopSpace;
    return height;
}

} // namespace

// MARK: WaitingNote

WaitingNote::WaitingNote(QWidget* parent)
    : QWidget(parent)
{
    setFont(noteFont());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WaitingNote::prepareFont()
{
    const QFontMetrics metrics(noteFont());
    (void)metrics.horizontalAdvance(QStringLiteral("Claude pyta o zgodę: Bash"));
}

void WaitingNote::setText(const QString& text)
{
    if (text == m_text)
        return;
    // Plain, the note is one line whatever it says; framed, its height follows
    // its count of lines. Only a change there needs a new layout.
    const qsizetype linesBefore = m_framed && width() > 0 ? linesAt(width()).size() : -1;
    m_text = text;
    if (m_framed && (linesBefore < 0 || linesAt(width()).size() != linesBefore))
        updateGeometry();
    update();
}

void WaitingNote::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void WaitingNote::setFramed(bool framed)
{
    if (framed == m_framed)
        return;
    // A note not shown yet is laid out when it is shown; measuring it here
    // would lay its text out in the font it is leaving (every new row starts
    // framed, and the restored ones all turn plain before the first frame).
    const bool shown = isVisible();
    const int before = shown ? heightForWidth(width()) : -1;
    m_framed = framed;
    m_switchingFont = true;
    setFont(framed ? noteFont() : m_plainFont);
    m_switchingFont = false;
    // A new layout reaches the whole list: only for a new height.
    if (!shown || heightForWidth(width()) != before)
        updateGeometry();
    update();
}

void WaitingNote::changeEvent(QEvent* event)
{
    // QWidget asks for a layout at every font change; setFramed knows better.
    if (event->type() == QEvent::FontChange && m_switchingFont)
        return;
    QWidget::changeEvent(event);
}

void WaitingNote::setPlainFont(const QFont& font)
{
    m_plainFont = font;
    if (!m_framed)
        setFont(font);
}

QStringList WaitingNote::linesAt(int width) const
{
    // Layouts ask for the height at each pass and every paint draws the
    // lines: the text layout runs once per text, font and width.
    if (width != m_linesWidth || m_text != m_linesText || font() != m_linesFont) {
        m_lines = layOutLines(width);
        m_linesWidth = width;
        m_linesText = m_text;
        m_linesFont = font();
    }
    return m_lines;
}

QStringList WaitingNote::layOutLines(int width) const
{
    const int inner = std::max(1, width - 2 * kNoteSideSpace);
    // Line breaks of the reason count as spaces: the note has two lines in all.
    QString flat = m_text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(inner);
        if (lines.size() == 1) {
            // The second line takes the rest of the text, cut at its end.
            const QString rest = flat.mid(line.textStart());
            lines << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, inner);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

int WaitingNote::heightForWidth(int width) const
{
    if (!m_framed)
        return std::max(fontMetrics().height(), framedLineHeight());
    const int lines = static_cast<int>(linesAt(width).size());
    return lines * QFontMetrics(font()).lineSpacing() + 2 * kNoteTopSpace;
}

QSize WaitingNote::sizeHint() const
{
    const int width = std::max(120, this->width());
    return {width, heightForWidth(width)};
}

QSize WaitingNote::minimumSizeHint() const
{
    if (!m_framed)
        return {0, std::max(fontMetrics().height(), framedLineHeight())};
    return {40, QFontMetrics(font()).lineSpacing() + 2 * kNoteTopSpace};
}

void WaitingNote::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_framed) {
        painter.setPen(m_color);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_elided.of(*this, m_text));
        return;
    }
    QColor fill = m_color;
    fill.setAlphaF(kNoteTint);
    QColor line = m_color;
    line.setAlphaF(0.40);
    paintFrame(painter, rect(), 6, fill, line);
    painter.setPen(m_color);
    const QFontMetrics metrics(font());
    int y = kNoteTopSpace;
    for (const QString& text : linesAt(width())) {
        painter.drawText(QRect(kNoteSideSpace, y, width() - 2 * kNoteSideSpace, metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        y += metrics.lineSpacing();
    }
}

// MARK: SessionRow

namespace {

/// A row as a screen reader sees it: one list item named by the session's
/// title and state ("Sesja, czeka: Zgoda: Bash(ls)"), selected when it is the
/// focused session; the painted parts inside it are not separate items.
class SessionRowAccessible : public QAccessibleWidget {
public:
    explicit SessionRowAccessible(SessionRow* row)
        : QAccessibleWidget(row, QAccessible::ListItem)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<SessionRow*>(widget())->isSelected();
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

/// "czeka" and the reason a session waits: the theme's warning colour,
/// darkened (or on a dark theme lightened) along its hue as far as body text
/// needs on every surface of the row, the note's warning tint over them
/// included. Never toward the text colour: on themes whose warning is a light
/// orange that ends near the text's grey, and a waiting row no longer stands
/// apart from a finished one.
QColor waitingText(const TalvoCore::Themes::UIPalette& ui)
{
    QColor result = ThemePalette::shadeOnSurfaces(ThemePalette::color(ui.warning), ui, ThemePalette::kBodyContrast);
    const QColor toward = ThemePalette::shadeToward(ui);
    for (std::string_view surface : {ui.sidebar, ui.highlight}) {
        const QColor under = ThemePalette::color(surface);
        const auto mix = [&](int a, int b) { return int(a + (b - a) * kNoteTint + 0.5); };
        const QColor tinted(mix(under.red(), result.red()), mix(under.green(), result.green()),
                            mix(under.blue(), result.blue()));
        result = ThemePalette::readableOn(result, tinted, toward, ThemePalette::kBodyContrast);
    }
    return result;
}

// The kind symbol, the title and the badge, placed by hand: the badge's width
// changes with the state ("czeka", "gotowe", a time), and a layout there would
// lay the whole list out again, though the line's height never changes.
class TitleLine : public QWidget {
public:
    static constexpr int kSpacing = 4;

    TitleLine(QWidget* kind, QWidget* title, QWidget* badge, QWidget* parent)
        : QWidget(parent)
        , m_kind(kind)
        , m_title(title)
        , m_badge(badge)
    {
        for (QWidget* part : {kind, title, badge})
            part->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {0, lineHeight()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override
    {
        // A part's hint or visibility changed: placed again here alone.
        if (event->type() == QEvent::LayoutRequest) {
            place();
            return true;
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }

private:
    int lineHeight() const
    {
        int height = std::max(m_title->sizeHint().height(), m_badge->sizeHint().height());
        if (!m_kind->isHidden())
            height = std::max(height, m_kind->height());
        return height;
    }

    void place()
    {
        const int h = height();
        int x = 0;
        if (!m_kind->isHidden()) {
            m_kind->move(0, (h - m_kind->height()) / 2);
            x = m_kind->width() + kSpacing;
        }
        const QSize badge = m_badge->sizeHint();
        const int badgeWidth = std::min(badge.width(), std::max(0, width() - x));
        m_badge->setGeometry(width() - badgeWidth, (h - badge.height()) / 2, badgeWidth, badge.height());
        const int titleRight = width() - badgeWidth - kSpacing;
        const int titleHeight = m_title->sizeHint().height();
        m_title->setGeometry(x, (h - titleHeight) / 2, std::max(0, titleRight - x), titleHeight);
    }

    QWidget* m_kind;
    QWidget* m_title;
    QWidget* m_badge;
};

} // namespace

SessionRow::SessionRow(QWidget* parent)
    : QWidget(parent)
{
    static const bool accessible = (AccessibleFactory::add("SessionRow", [](QObject* object) -> QAccessibleInterface* {
        return new SessionRowAccessible(static_cast<SessionRow*>(object));
    }), true);
    Q_UNUSED(accessible);
    // Reached from the sidebar's shortcut and by arrows from row to row (the
    // list moves the focus), not by Tab from the terminal.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover, false);
    // The row lays down its own ground, the sidebar's colour it inherits with
    // the palette: a badge or note that changes then repaints the row alone,
    // not the sidebar under it as well.
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 7, 9, 7);
    row->setSpacing(9);
    m_dot = new StatusDot(this);
    auto* dotColumn = new QVBoxLayout;
    // The dot sits level with the title's middle.
    dotColumn->setContentsMargins(0, 2, 0, 0);
    dotColumn->addWidget(m_dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_kind = new QLabel(this);
    m_kind->setFixedSize(12, 12);
    m_title = new ElidedLabel(this);
    m_title->setFont(pixelFont(font(), 13, QFont::DemiBold));
    m_badge = new ElidedLabel(this);
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Semibold: at this size a regular stroke is a pixel or less wide, and
    // antialiased it never takes its colour whole; the thin and round
    // glyphs ("start", "koniec", "gotowe") read under 4.5:1 as drawn, on the
    // selected row's highlight in every theme.
    m_badge->setFont(pixelFont(font(), 11, QFont::DemiBold));
    column->addWidget(new TitleLine(m_kind, m_title, m_badge, this));
    m_note = new WaitingNote(this);
    m_note->setPlainFont(pixelFont(font(), 12));
    column->addWidget(m_note);
    m_cost = new QLabel(this);
    m_cost->setTextFormat(Qt::PlainText);
    QFont costFont = pixelFont(font(), 11);
    // Figures of equal width, so costs line up from row to row.
    costFont.setStyleHint(QFont::TypeWriter);
    costFont.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    m_cost->setFont(costFont);
    column->addWidget(m_cost);
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Thousands of rows are shown at once after a restored workspace's first frame.
    askShownPaintsInViewOnly(this);
}

void SessionRow::showSession(const Session& session, bool selected,
                      const std::optional<TalvoCore::Costs::ConversationCost>& cost,
                      const TalvoCore::Themes::UIPalette& ui, double now)
{
    // Each part repaints itself when it changes; the whole row (every part
    // over again) only when its highlight does.
    const QColor highlight = ThemePalette::color(ui.highlight);
    const bool backChanged = selected != m_selected || (selected && highlight != m_highlight);
    m_selected = selected;
    m_highlight = highlight;
    // The accent, which differs from the selected row's fill.
    m_ring = ThemePalette::color(ui.accent);
    m_dot->setState(TalvoCore::Workspace::SessionText::shownState(session));
    m_dot->setPalette(ui);

    // Claude, the usual kind, goes without a symbol.
    switch (session.kind) {
    case SessionKind::Claude:
        m_kindSymbol.clear();
        break;
    case SessionKind::Shell:
        m_kindSymbol = QStringLiteral("terminal");
        break;
    case SessionKind::File:
        m_kindSymbol = QStringLiteral("doc.text");
        break;
    }
    const TextColours& colours = coloursFor(ui);
    m_kind->setVisible(!m_kindSymbol.isEmpty());
    if (!m_kindSymbol.isEmpty()) {
        // The same drawing again (the symbols are cached) would still repaint
        // the label, and a paint asked for out of view costs the next paint a
        // look at it: the 30-second refresh of every row asked that of all.
        const QPixmap symbol = SymbolIcon::pixmap(m_kindSymbol, 10, colours.dim, devicePixelRatioF());
        if (m_kind->pixmap().cacheKey() != symbol.cacheKey())
            m_kind->setPixmap(symbol);
    }

    m_title->setText(QString::fromStdString(TalvoCore::Workspace::SessionText::title(session)));
    m_title->setColor(ThemePalette::color(ui.text));
    const bool waiting = session.state.is<SessionState::Waiting>();
    m_badge->setText(QString::fromStdString(TalvoCore::Workspace::SessionText::badge(session, now)));
    m_badge->setColor(waiting ? colours.waiting : colours.dim);

    const QString subtitle = QString::fromStdString(TalvoCore::Workspace::SessionText::subtitle(session));
    // The new text goes in while the note is plain (one line, nothing laid
    // out), so a note that frames or unframes lays its lines out once, in the
    // font it ends in.
    if (waiting) {
        m_note->setText(subtitle);
        m_note->setFramed(true);
    } else {
        m_note->setFramed(false);
        m_note->setText(subtitle);
    }
    m_note->setColor(waiting ? colours.waiting : colours.muted);

    std::optional<std::string> costLine;
    if (cost)
        costLine = TalvoCore::Costs::CostFormat::shortText(*cost);
    m_cost->setVisible(costLine.has_value());
    if (costLine) {
        m_cost->setText(QString::fromStdString(*costLine));
        // Qt tells the label of every tool tip set, also of the same one.
        if (const QString tip = cost->complete() ? kRowCostTooltip : kRowCostTooltip + kRowCostIncomplete;
            tip != m_cost->toolTip())
            m_cost->setToolTip(tip);
        const QColor& dim = colours.dim;
        if (!m_cost->testAttribute(Qt::WA_SetPalette) || m_cost->palette().color(QPalette::WindowText) != dim) {
            QPalette palette = m_cost->palette();
            palette.setColor(QPalette::WindowText, dim);
            m_cost->setPalette(palette);
        }
    }
    // Named by what the row shows: a new state is announced as a new name.
    // A state that may be stale says so, as the badge does.
    const bool unsure = session.stateUnsure && session.state.is<SessionState::Working>();
    const QString stateText = waiting || unsure
                                  ? QString::fromStdString(TalvoCore::Workspace::SessionText::badge(session, now))
                                        + QStringLiteral(": ") + subtitle
                                  : subtitle;
    // Qt announces every call, also one that changes nothing: only a new name.
    if (const QString name = m_title->text() + QStringLiteral(", ") + stateText; name != accessibleName())
        setAccessibleName(name);
    // The row's lower lines as they are painted: what the session says and what it cost.
    QString description = subtitle;
    if (costLine)
        description += (description.isEmpty() ? QString() : QStringLiteral(", ")) + m_cost->text();
    if (description != accessibleDescription())
        setAccessibleDescription(description);
    if (selected != m_announcedSelected) {
        m_announcedSelected = selected;
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    if (backChanged)
        update();
}

const SessionRow::TextColours& SessionRow::coloursFor(const TalvoCore::Themes::UIPalette& ui)
{
    // One for all rows: thousands of rows shown under one theme work them out once.
    static std::optional<TextColours> shared;
    if (!shared || !(shared->ui == ui))
        shared = TextColours{ui, waitingText(ui), ThemePalette::dimText(ui),
                             ThemePalette::textOnSurfaces(ThemePalette::color(ui.muted), ui)};
    return *shared;
}

QString SessionRow::titleText() const { return m_title->text(); }
QString SessionRow::badgeText() const { return m_badge->text(); }
QColor SessionRow::badgeColor() const { return m_badge->color(); }
bool SessionRow::statusFramed() const { return m_note->framed(); }
QString SessionRow::statusText() const { return m_note->text(); }
QString SessionRow::costText() const { return m_cost->isHidden() ? QString() : m_cost->text(); }
QString SessionRow::costToolTip() const { return m_cost->isHidden() ? QString() : m_cost->toolTip(); }

void SessionRow::paintEvent(QPaintEvent*)
{
    if (!m_selected && !hasFocus())
        return;
    QPainter painter(this);
    if (m_selected)
        paintRoundedFill(painter, rect(), 8, m_highlight);
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), 8, m_ring);
}

void SessionRow::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void SessionRow::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

bool SessionRow::event(QEvent* event)
{
    // F2 is also the menu's key for renaming the focused pane's session:
    // on a row under the focus ring it renames that row's session, so the
    // row takes it before the menu does.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F2 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SessionRow::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit activated();
        return;
    }
    if (plain && event->key() == Qt::Key_F2) {
        emit doubleClicked();
        return;
    }
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        emit menuRequested(mapToGlobal(QPoint(width() / 2, height() / 2)));
        return;
    }
    QWidget::keyPressEvent(event);
}

void SessionRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}

void SessionRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void SessionRow::contextMenuEvent(QContextMenuEvent* event)
{
    emit menuRequested(event->globalPos());
}

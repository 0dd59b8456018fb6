#include "TalvoViews/Panes/PaneHeader.h"

#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoCore/Support/Environment.h"
#include "TalvoWidgets/AccessibleNames.h"
#include "TalvoWidgets/ElidedLabel.h"
#include "TalvoWidgets/HeaderButton.h"
#include "TalvoWidgets/Kbd.h"
#include "TalvoWidgets/LiteralMenuText.h"
#include "TalvoWidgets/MenuButtonHover.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/StatusDot.h"
#include "TalvoWidgets/SymbolIcon.h"
#include "TalvoCore/Workspace/SessionLauncher.h"
#include "TalvoCore/Workspace/SessionText.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtMath>

#include <array>
#include <optional>
#include <utility>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::SplitAxis;

// A one-line label that elides its end when the bar is narrow, and then
// holds its whole text as tooltip. The cut is made once per text, width and
// font: a hook message repaints the bar's dot beside it, and each cut shapes
// the whole text.
class PaneTitleLabel : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString& text)
    {
        if (text == m_full)
            return;
        m_full = text;
        m_hint.reset();
        updateGeometry();
        // Before its first size the width is Qt's default, not the bar's: the
        // first resize decides (eliding measures the whole text).
        if (testAttribute(Qt::WA_Resized))
            updateToolTip();
        update();
    }
    const QString& fullText() const { return m_full; }
    /// The whole text's width rounded up: a width rounded down would elide it.
    /// Kept until the text or the font changes: the bar's layout and its fit
    /// ask for it many times a pass, and each measure shapes the whole text.
    QSize sizeHint() const override
    {
        if (!m_hint)
            m_hint = QSize(qCeil(QFontMetricsF(font()).horizontalAdvance(m_full)), fontMetrics().height());
        return *m_hint;
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        updateToolTip();
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange)
            m_hint.reset();
        QLabel::changeEvent(event);
    }

private:
    const QString& shown() const { return m_elided.of(*this, m_full); }
    void updateToolTip()
    {
        const QString tip = shown() == m_full ? QString() : m_full;
        if (tip != toolTip())
            setToolTip(tip);
    }

    QString m_full;
    mutable std::optional<QSize> m_hint;
    mutable ElisionCache m_elided;
};

namespace {

QString keyText(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// Alt+1 … Alt+9 as the platform writes them: asked once, not at every
// refresh of every header (naming a key sequence builds its text anew).
const QString& paneKeyText(int number)
{
    static std::array<QString, 10> texts;
    QString& text = texts[static_cast<std::size_t>(number)];
    if (text.isEmpty())
        text = keyText(QKeySequence(Qt::ALT | (Qt::Key_0 + number)));
    return text;
}

// A command button as a chip: its name on a rounded highlight.
class CommandChip : public QPushButton {
public:
    CommandChip(const QString& text, QWidget* parent)
        : QPushButton(text, parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setFont(pixelFont(font(), 11, QFont::Medium));
        // The name is the user's and is painted as written; an "&" in it must
        // not make Alt+letter, which belongs to the terminal, a chip's shortcut.
        setShortcut(QKeySequence());
    }

    void setColors(const QColor& fill, const QColor& text)
    {
        m_fill = fill;
        m_text = text;
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 14, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        painter.setPen(m_text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_fill;
    QColor m_text;
};

} // namespace

QString PaneHeader::shellBadge()
{
    static const QString name = [] {
        const std::string shell = TalvoCore::Workspace::SessionLauncher::loginShell(TalvoCore::Support::currentEnvironment());
        const QString base = QFileInfo(QString::fromStdString(shell)).fileName();
        return base.isEmpty() ? QStringLiteral("sh") : base;
    }();
    return name;
}

namespace {

/// The badge beside the title: what runs in the pane.
QString kindBadge(const TalvoCore::Workspace::Session& session)
{
    switch (session.kind) {
    case SessionKind::Claude:
        return QStringLiteral("claude");
    case SessionKind::Shell:
        return PaneHeader::shellBadge();
    case SessionKind::File:
        return session.showDiff ? QStringLiteral("zmiany") : QStringLiteral("plik");
    }
    return PaneHeader::shellBadge();
}

} // namespace

PaneHeader::PaneHeader(const Uuid& sessionID, StoreAdapter& store, ThemeManager& themes, QWidget* parent)
    : QWidget(parent)
    , m_sessionID(sessionID)
    , m_store(store)
    , m_themes(themes)
{
    setFixedHeight(kHeight);
    setToolTip(QStringLiteral("Dwuklik — zmień nazwę"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 2);
    row->setSpacing(8);

    m_dot = new StatusDot(this);
    m_badge = new QLabel(this);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(pixelFont(font(), 11.5, QFont::DemiBold));
    m_title = new PaneTitleLabel(this);
    m_title->setFont(pixelFont(font(), 11.5, QFont::Normal));
    // At most its text's width, so the exit line follows it right after.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_exit = new PaneTitleLabel(this);
    m_exit->setFont(pixelFont(font(), 11.5, QFont::Normal));
    m_exit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_restart = new QPushButton(QStringLiteral("Uruchom ponownie"), this);
    m_restart->setFlat(true);
    m_restart->setCursor(Qt::PointingHandCursor);
    m_restart->setFocusPolicy(Qt::NoFocus);
    QFont link = pixelFont(font(), 11.5, QFont::Normal);
    link.setUnderline(true);
    m_restart->setFont(link);
    // Its link look comes with its first showing (see refresh).
    connect(m_restart, &QPushButton::clicked, this, [this] { emit actionRequested(PaneAction::of(PaneAction::Kind::Restart)); });

    row->addWidget(m_dot);
    row->addWidget(m_badge);
    row->addWidget(m_title);
    row->addWidget(m_exit);
    row->addWidget(m_restart);
    row->addStretch(1);

    m_chipBox = new QWidget(this);
    m_chipLayout = new QHBoxLayout(m_chipBox);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(8);
    row->addWidget(m_chipBox);

    m_number = new Kbd(QString(), this);
    row->addWidget(m_number);
    // Shown for file sessions only, its tip set then; named from the start.
    m_diff = new HeaderButton(QStringLiteral("plusminus"), QStringLiteral("Pokaż zmiany względem ostatniego commita"), this);
    connect(m_diff, &HeaderButton::clicked, this, [this] { m_store.store().toggleDiff(m_sessionID); });
    row->addWidget(m_diff);

    // The tips name their keys as the platform writes them: made once for all
    // headers (naming a key sequence builds its text anew each time).
    static const QString splitColumnsTip =
        QStringLiteral("Podziel w pionie (%1)").arg(keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)));
    static const QString splitRowsTip =
        QStringLiteral("Podziel w poziomie (%1)").arg(keyText(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D)));
    static const QString zoomTip =
        QStringLiteral("Powiększ panel (%1)").arg(keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)));
    static const QString closeTip =
        QStringLiteral("Zamknij panel (%1)").arg(keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)));
    m_splitColumns = new HeaderButton(QStringLiteral("rectangle.split.2x1"), splitColumnsTip, this);
    m_splitRows = new HeaderButton(QStringLiteral("rectangle.split.1x2"), splitRowsTip, this);
    m_zoom = new HeaderButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), zoomTip, this);
    m_close = new HeaderButton(QStringLiteral("xmark"), closeTip, this);
    for (HeaderButton* button : {m_splitColumns, m_splitRows, m_zoom, m_close})
        row->addWidget(button);
    connect(m_splitColumns, &HeaderButton::clicked, this, [this] { emit actionRequested(PaneAction::split(SplitAxis::Columns)); });
    connect(m_splitRows, &HeaderButton::clicked, this, [this] { emit actionRequested(PaneAction::split(SplitAxis::Rows)); });
    connect(m_zoom, &HeaderButton::clicked, this, [this] { emit actionRequested(PaneAction::of(PaneAction::Kind::ToggleZoom)); });
    connect(m_close, &HeaderButton::clicked, this, [this] { emit actionRequested(PaneAction::of(PaneAction::Kind::Close)); });

    connect(&store, &StoreAdapter::sessionChanged, this, [this](const Uuid& id) {
        if (id == m_sessionID)
            refresh();
    });
    // Every header hears of every focus, zoom and layout change: with
    // thousands of panes, each reads again only when its own place changed.
    connect(&store, &StoreAdapter::focusedSessionChanged, this, &PaneHeader::refreshPlace);
    connect(&store, &StoreAdapter::zoomedSessionChanged, this, &PaneHeader::refreshPlace);
    connect(&store, &StoreAdapter::layoutsChanged, this, &PaneHeader::refreshPlace);
    connect(&store, &StoreAdapter::projectsChanged, this, &PaneHeader::refresh);
    connect(&themes, &ThemeManager::currentChanged, this, &PaneHeader::applyTheme);
    applyTheme();
}

void PaneHeader::applyTheme()
{
    const auto& ui = m_themes.current().ui;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemePalette::color(ui.background));
    setPalette(palette);
    setAutoFillBackground(true);
    auto textColor = [](QWidget* widget, const QColor& color) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::ButtonText, color);
        widget->setPalette(p);
    };
    textColor(m_badge, ThemePalette::color(ui.text));
    textColor(m_title, ThemePalette::color(ui.muted));
    // The exit's words in the error's colour, deep enough to read on every surface.
    textColor(m_exit, ThemePalette::markText(ThemePalette::color(ui.error), ui));
    textColor(m_restart, ThemePalette::color(ui.accent));
    m_dot->setPalette(ui);
    m_number->setPalette(ui);
    for (HeaderButton* button : {m_diff, m_splitColumns, m_splitRows, m_zoom, m_close})
        button->setPalette(ui);
    m_chipsBuilt = false;
    refresh();
}

void PaneHeader::refreshPlace()
{
    const auto& store = m_store.store();
    const std::optional<int> number = store.paneNumber(m_sessionID);
    const bool numbered = number && *number >= 1 && *number <= 9;
    if ((store.focusedSessionID() == m_sessionID) == m_focused && (store.zoomedSessionID() == m_sessionID) == m_zoomed
        && numbered == m_numbered && (!numbered || m_number->text() == paneKeyText(*number)))
        return;
    refresh();
}

void PaneHeader::refresh()
{
    // Each item is compared with what it shows: a hook message that moves the
    // state alone repaints the dot and leaves the rest of the bar as it is.
    // Only a change of what the items need of the width works the fit out
    // again (a text, the number, the chips, the kind).
    const auto& store = m_store.store();
    const auto session = store.session(m_sessionID);
    bool widths = false;

    m_dot->setState(session ? TalvoCore::Workspace::SessionText::shownState(*session) : SessionState::idle());
    if (const QString badge = session ? kindBadge(*session) : shellBadge(); badge != m_badge->text()) {
        m_badge->setText(badge);
        widths = true;
    }
    if (std::string title = session ? TalvoCore::Workspace::SessionText::title(*session) : std::string();
        title != m_titleSource) {
        m_titleSource = std::move(title);
        m_title->setFullText(QString::fromStdString(m_titleSource));
        widths = true;
    }

    const bool exited = session && session->state.is<SessionState::Exited>();
    std::string exit = exited ? TalvoCore::Workspace::SessionText::subtitle(*session) : std::string();
    if (exited != m_exited || exit != m_exitSource) {
        m_exitSource = std::move(exit);
        m_exit->setFullText(QString::fromStdString(m_exitSource));
        m_exited = exited;
        // A link: no frame, no padding. A style sheet makes a style of its own for
        // the button and polishes it again, a few milliseconds of the start for
        // every pane of a restored workspace; most headers never show the button.
        if (exited && m_restart->styleSheet().isEmpty())
            m_restart->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
        widths = true;
    }

    std::vector<CommandButton> buttons;
    if (session && TalvoCore::Workspace::runsProgram(session->kind))
        if (auto project = store.project(session->projectID); project && project->buttons)
            buttons = *project->buttons;
    if (!m_chipsBuilt || buttons != m_shownButtons) {
        rebuildChips(buttons);
        widths = true;
    }

    const std::optional<int> number = store.paneNumber(m_sessionID);
    const bool numbered = number && *number >= 1 && *number <= 9;
    if (numbered != m_numbered || (numbered && m_number->text() != paneKeyText(*number))) {
        m_number->setText(numbered ? paneKeyText(*number) : QString());
        m_numbered = numbered;
        widths = true;
    }

    const bool file = session && session->kind == SessionKind::File;
    if (file != m_file) {
        m_file = file;
        widths = true;
    }
    if (file) {
        const QString tip = session->showDiff ? QStringLiteral("Pokaż cały plik")
                                              : QStringLiteral("Pokaż zmiany względem ostatniego commita");
        if (tip != m_diff->toolTip())
            m_diff->setToolTip(tip);
    }

    m_zoomed = store.zoomedSessionID() == m_sessionID;
    m_zoom->setSymbol(m_zoomed ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                               : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    // The line along the bottom is the bar's own paint.
    if (const bool focused = store.focusedSessionID() == m_sessionID; focused != m_focused) {
        m_focused = focused;
        update();
    }
    if (widths)
        fitToWidth();
}

void PaneHeader::rebuildChips(const std::vector<CommandButton>& buttons)
{
    m_chipsBuilt = true;
    m_shownButtons = buttons;
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_overflow = nullptr;
    const auto& ui = m_themes.current().ui;
    for (std::size_t i = 0; i < buttons.size() && i < 3; ++i) {
        const CommandButton& button = buttons[i];
        auto* chip = new CommandChip(QString::fromStdString(button.name), m_chipBox);
        chip->setColors(ThemePalette::color(ui.highlight), ThemePalette::color(ui.text));
        chip->setToolTip(plainToolTip((button.target == CommandButton::Target::Claude ? QStringLiteral("Do sesji Claude: ")
                                                                                      : QStringLiteral("W terminalu: "))
                                      + QString::fromStdString(button.text)));
        const Uuid id = button.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { emit actionRequested(PaneAction::runButton(id)); });
        m_chipLayout->addWidget(chip);
    }
    // The overflow also takes the chips a narrow pane has no room for, so it
    // exists whenever there are buttons and shows only when it holds some.
    if (!buttons.empty()) {
        m_overflow = new QToolButton(m_chipBox);
        m_overflow->setAutoRaise(true);
        m_overflow->setFocusPolicy(Qt::NoFocus);
        m_overflow->setIcon(SymbolIcon::icon(QStringLiteral("bolt"), ThemePalette::color(ui.muted)));
        m_overflow->setToolTip(QStringLiteral("Pozostałe przyciski poleceń"));
        nameByToolTip(m_overflow);
        makePlainMenuButton(m_overflow, new QMenu(m_overflow));
        m_chipLayout->addWidget(m_overflow);
    }
    m_hiddenChips = 0;
    fillOverflow();
}

QString PaneHeader::badgeText() const
{
    return m_badge->text();
}

QString PaneHeader::titleText() const
{
    return m_title->fullText();
}

QLabel* PaneHeader::titleLabel() const
{
    return m_title;
}

QLabel* PaneHeader::exitLabel() const
{
    return m_exit;
}

QString PaneHeader::exitText() const
{
    return m_exit->isHidden() ? QString() : m_exit->fullText();
}

QList<QPushButton*> PaneHeader::chips() const
{
    QList<QPushButton*> result;
    for (int i = 0; i < m_chipLayout->count(); ++i)
        if (auto* chip = qobject_cast<QPushButton*>(m_chipLayout->itemAt(i)->widget()))
            result << chip;
    return result;
}

QToolButton* PaneHeader::overflowButton() const
{
    return m_overflow && !m_overflow->isHidden() ? m_overflow : nullptr;
}

void PaneHeader::fillOverflow()
{
    if (!m_overflow)
        return;
    QMenu* menu = m_overflow->menu();
    menu->clear();
    for (std::size_t i = 0; i < m_shownButtons.size(); ++i) {
        if (i < 3 && !(m_hiddenChips & (1u << i)))
            continue;
        const Uuid id = m_shownButtons[i].id;
        QAction* item = menu->addAction(literalMenuText(QString::fromStdString(m_shownButtons[i].name)));
        connect(item, &QAction::triggered, this, [this, id] { emit actionRequested(PaneAction::runButton(id)); });
    }
}

QString PaneHeader::numberText() const
{
    return m_numbered ? m_number->text() : QString();
}

void PaneHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

namespace {

// The width the bar's row gives a widget whether it shows now or not: the
// row's own item counts a hidden widget as nothing.
int rowWidth(const QWidget* widget)
{
    if (widget->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        return 0;
    return widget->sizeHint()
        .expandedTo(widget->minimumSizeHint())
        .boundedTo(widget->maximumSize())
        .expandedTo(widget->minimumSize())
        .width();
}

// Shows or hides a widget only when that changes what it is: each showing or
// hiding lays out the bar, and one under the pointer asks the display server
// where the pointer is.
void setShown(QWidget* widget, bool shown)
{
    if (widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden() != shown)
        return;
    widget->setVisible(shown);
}

} // namespace

PaneHeader::Fit PaneHeader::fitted() const
{
    // A narrow pane gives up what matters least, counted from the items' own
    // widths, shown or not: the chips in order, each that still fits, the
    // others in the overflow menu; then the key cap; then split and zoom,
    // which the context menu has too, while the title lacks a readable
    // start; only then is the title cut, then the exit line, then the badge
    // goes. What shows follows from this width alone, never from what an
    // earlier width gave up.
    Fit fit;
    fit.restart = m_exited;
    fit.diff = m_file;
    const bool sized = testAttribute(Qt::WA_Resized); // else no width of its own yet
    const QLayout* row = layout();
    const QMargins margins = row->contentsMargins();
    const int spacing = row->spacing();
    constexpr int kTitleKeeps = 80;
    const int titleKeeps = std::min(m_title->sizeHint().width(), kTitleKeeps);
    const int exitWidth = m_exit->sizeHint().width();
    int used = margins.left() + margins.right() - spacing;
    used += spacing + rowWidth(m_dot);
    used += spacing + titleKeeps;
    if (m_exited)
        used += spacing + exitWidth + spacing + rowWidth(m_restart);
    if (m_file)
        used += spacing + rowWidth(m_diff);
    for (const HeaderButton* button : {m_splitColumns, m_splitRows, m_zoom, m_close})
        used += spacing + rowWidth(button);
    // The badge counts whether shown or not, so giving it up below does not
    // bring it back at the next pass.
    const bool hasBadge = !m_badge->text().isEmpty();
    const int badgeWidth = hasBadge ? m_badge->sizeHint().width() + spacing : 0;
    used += badgeWidth;
    const int free = width() - used;
    auto fits = [sized](int wanted, int room) { return !sized || wanted <= room; };
    // Measuring the key cap loads its font. A bar with no width of its own
    // yet, or with less room than the narrowest cap, leaves it out unmeasured:
    // a start with several narrow panes shows no cap, and its first frame
    // loaded that font for nothing.
    const bool capMayFit = sized && free >= Kbd::kMinimumWidth + spacing;
    fit.number = m_numbered && capMayFit && m_number->sizeHint().width() + spacing <= free;
    const int room = free - (fit.number ? m_number->sizeHint().width() + spacing : 0);

    // Chips in order, each while it fits; the overflow's room is kept
    // whenever a button will be in it.
    const QList<QPushButton*> chipList = chips();
    const int overflowWidth = m_overflow ? m_overflow->sizeHint().width() : 0;
    auto choose = [&](bool overflow) {
        unsigned hidden = 0;
        int left = room - (overflow ? overflowWidth + spacing : 0);
        for (int i = 0; i < chipList.size(); ++i) {
            const int wanted = chipList[i]->sizeHint().width() + spacing;
            if (fits(wanted, left))
                left -= wanted;
            else
                hidden |= 1u << i;
        }
        return hidden;
    };
    fit.hiddenChips = choose(m_shownButtons.size() > 3);
    if (fit.hiddenChips && m_shownButtons.size() <= 3)
        fit.hiddenChips = choose(true);
    const bool anyChip = fit.hiddenChips != (1u << chipList.size()) - 1;
    // Not even the overflow alone has room: the buttons wait for a wider pane.
    const bool overflowWanted = fit.hiddenChips || m_shownButtons.size() > 3;
    fit.overflow = m_overflow && overflowWanted && (anyChip || fits(overflowWidth + spacing, room));
    fit.chipBox = anyChip || fit.overflow;

    // The title's readable start wins over split and zoom, which the
    // context menu offers as well: where the start has no room they go, one
    // by one, before anything of the title is cut.
    int titleRoom = free;
    for (auto [goes, button] : {std::pair{&fit.splitRows, m_splitRows}, {&fit.splitColumns, m_splitColumns}, {&fit.zoom, m_zoom}}) {
        if (!sized || titleRoom >= 0)
            break;
        *goes = false;
        titleRoom += button->sizeHint().width() + spacing;
    }

    // Still too narrow once the title has given up its start: only then is
    // the exit line cut (its whole text becomes its tooltip).
    // Narrower still than the exit line can give: the badge goes whole rather
    // than being cut to "cla" (the sidebar's row names the kind too).
    int missing = sized ? std::max(0, -(titleRoom + titleKeeps)) : 0;
    const int exitGives = m_exited ? exitWidth : 0;
    fit.badge = hasBadge && missing <= exitGives;
    if (!fit.badge)
        missing = std::max(0, missing - badgeWidth);
    if (!m_exited)
        missing = 0;
    fit.exitMaximum = missing > 0 ? std::max(0, exitWidth - missing) : QWIDGETSIZE_MAX;

    // Narrower than the title and the exit line can give (a pane about
    // 100 px wide, or a large scale): the buttons go whole, one by one,
    // those the context menu also has first (split, split, zoom), then the
    // diff toggle, then the restart link, rather than overlapping or being
    // cut; in the narrowest, the state dot too. Close stays whole at the edge.
    // The title and the exit line shrink to nothing; chips still shown fitted already.
    if (!sized)
        return fit;
    const std::pair<bool*, const QWidget*> counted[] = {
        {&fit.dot, m_dot}, {&fit.badge, m_badge}, {&fit.restart, m_restart}, {&fit.number, m_number},
        {&fit.diff, m_diff}, {&fit.splitColumns, m_splitColumns}, {&fit.splitRows, m_splitRows},
        {&fit.zoom, m_zoom}};
    int needed = margins.left() + margins.right() - spacing + spacing + m_close->sizeHint().width();
    needed += spacing; // the title
    if (m_exited)
        needed += spacing;
    if (fit.chipBox)
        needed += spacing;
    for (const auto& [shown, widget] : counted)
        if (*shown)
            needed += spacing + widget->sizeHint().width();
    const std::pair<bool*, const QWidget*> goingFirst[] = {{&fit.splitRows, m_splitRows}, {&fit.splitColumns, m_splitColumns},
                                                           {&fit.zoom, m_zoom},           {&fit.diff, m_diff},
                                                           {&fit.restart, m_restart},     {&fit.dot, m_dot}};
    for (const auto& [shown, widget] : goingFirst) {
        if (needed <= width())
            break;
        if (*shown) {
            *shown = false;
            needed -= spacing + widget->sizeHint().width();
        }
    }
    return fit;
}

void PaneHeader::apply(const Fit& fit)
{
    setShown(m_dot, fit.dot);
    setShown(m_badge, fit.badge);
    setShown(m_exit, m_exited);
    if (m_exit->maximumWidth() != fit.exitMaximum)
        m_exit->setMaximumWidth(fit.exitMaximum);
    setShown(m_restart, fit.restart);
    const QList<QPushButton*> chipList = chips();
    for (int i = 0; i < chipList.size(); ++i)
        setShown(chipList[i], !(fit.hiddenChips & (1u << i)));
    if (m_overflow)
        setShown(m_overflow, fit.overflow);
    setShown(m_chipBox, fit.chipBox);
    setShown(m_number, fit.number);
    setShown(m_diff, fit.diff);
    setShown(m_splitColumns, fit.splitColumns);
    setShown(m_splitRows, fit.splitRows);
    setShown(m_zoom, fit.zoom);
    if (fit.hiddenChips != std::exchange(m_hiddenChips, fit.hiddenChips))
        fillOverflow();
}

void PaneHeader::fitToWidth()
{
    apply(fitted());
}

HeaderButton* PaneHeader::diffToggle() const
{
    return m_diff->isHidden() ? nullptr : m_diff;
}

QMenu* PaneHeader::contextMenu()
{
    auto* menu = new QMenu(this);
    auto add = [this, menu](const QString& text, PaneAction action) {
        connect(menu->addAction(text), &QAction::triggered, this, [this, action] { emit actionRequested(action); });
    };
    add(QStringLiteral("Zmień nazwę…"), PaneAction::of(PaneAction::Kind::Rename));
    menu->addSeparator();
    add(QStringLiteral("Podziel w pionie"), PaneAction::split(SplitAxis::Columns));
    add(QStringLiteral("Podziel w poziomie"), PaneAction::split(SplitAxis::Rows));
    add(m_store.store().zoomedSessionID() == m_sessionID ? QStringLiteral("Pomniejsz panel") : QStringLiteral("Powiększ panel"),
        PaneAction::of(PaneAction::Kind::ToggleZoom));
    menu->addSeparator();
    add(QStringLiteral("Zamknij panel"), PaneAction::of(PaneAction::Kind::Close));
    return menu;
}

void PaneHeader::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    const auto& ui = m_themes.current().ui;
    if (m_focused)
        painter.fillRect(QRect(0, height() - 2, width(), 2), ThemePalette::color(ui.accent));
    else
        painter.fillRect(QRect(0, height() - 1, width(), 1), ThemePalette::color(ui.line));
}

void PaneHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_store.store().focusedSessionID() != m_sessionID)
        m_store.store().focus(m_sessionID);
    // Not accepted, so the pane area's drag sees the whole gesture as well.
    event->ignore();
}

void PaneHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_store.store().focusedSessionID() != m_sessionID)
        m_store.store().focus(m_sessionID);
    emit actionRequested(PaneAction::of(PaneAction::Kind::Rename));
}

void PaneHeader::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

/*
 * Clicks on this page write to the ThemeManager or the Preferences and do not update the page
 * themselves. The change signals of those two call refreshThemes or refreshFont, which read the
 * stored values again and rewrite the widgets, so changes made elsewhere take the same path. A
 * card click arrives as an index and is turned back into a theme through the grid's own cards. The
 * font sample depends on the theme and on the font, so both refreshes repaint it. It draws from
 * the font and colours last handed to it.
 */
#include "TalvoViews/SettingsWindow/AppearanceTab.h"

#include "TalvoServices/PaneCommands.h"
#include "TalvoServices/MenuCommands.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/SecondaryLabel.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/ThemeGrid.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoWidgets/NamedComboBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using TalvoCore::Themes::Theme;

namespace {

// Marks the id of an imported theme. menuItems offers removal only to ids that begin with it, so
// it has to match the prefix that imported ids are given.
const QString kImportedPrefix = QStringLiteral("wlasny-");

// The keys the menu's font size commands have right now (the user may have
// changed them), as text, never as glyphs; the built-in keys before the menu exists.
QString fontKeysNote()
{
    QStringList keys;
    // The order here is the order of the placeholders below: bigger, smaller, default. A command
    // without a key still adds an entry, "brak", so keys[0] to keys[2] exist in every case.
    for (MenuCommand command : {MenuCommand::BiggerFont, MenuCommand::SmallerFont, MenuCommand::DefaultFont}) {
        const QString text = Shortcuts::display(Shortcuts::current(command));
        keys << (text.isEmpty() ? QStringLiteral("brak") : text);
    }
    return QStringLiteral("Rozmiar zmienisz też skrótami %1 / %2 / %3.").arg(keys[0], keys[1], keys[2]);
}

} // namespace

// Builds the page from top to bottom, connects it, then fills it from the stored values. The
// manager, the model and the model's preferences are kept as references, so they must outlive the
// tab.
AppearanceTab::AppearanceTab(ThemeManager& themes, SettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_themes(themes)
    , m_model(model)
    , m_preferences(model.preferences())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content takes the viewport's width. It has to, because the horizontal bar is switched
    // off below and anything wider could not be reached.
    scroll->setWidgetResizable(true);
    // No stop of its own: Tab goes through its controls.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the viewport's width the same whatever the content's
    // height, so nothing is laid out anew because the bar came or went.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 12, 4);
    column->setSpacing(16);

    m_follow = new QCheckBox(QStringLiteral("Zmieniaj motyw razem z systemem (ciemny ↔ jasny)"), content);
    column->addWidget(m_follow);
    m_hint = new SecondaryLabel(QString(), content);
    column->addWidget(m_hint);
    m_grid = new ThemeGrid(content);
    column->addWidget(m_grid);

    auto* importRow = new QHBoxLayout;
    auto* import = new QPushButton(QStringLiteral("Importuj motyw…"), content);
    // The wrapping note beside it must not squeeze the button's text.
    import->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    importRow->addWidget(import);
    importRow->addWidget(new SecondaryLabel(
                             QStringLiteral("VS Code (.json), Ghostty, iTerm2 (.itermcolors). Własne motywy usuniesz prawym przyciskiem."),
                             content),
                         1);
    column->addLayout(importRow);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* heading = new QLabel(QStringLiteral("Czcionka terminala"), content);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(14);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);

    auto* fontRow = new QHBoxLayout;
    fontRow->setSpacing(12);
    auto* familyLabel = new QLabel(QStringLiteral("Krój"), content);
    m_family = new NamedComboBox(QStringLiteral("Krój czcionki terminala"), content);
    m_family->setMaximumWidth(320);
    // The width hint comes from the 18 characters set below, not from the longest entry, so one
    // long family name cannot widen the row.
    m_family->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_family->setMinimumContentsLength(18);
    // The empty data is the key refreshFont searches for when the preferences hold no family, so
    // this entry must keep it.
    m_family->addItem(systemFamilyLabel(), QString());
    for (const QString& family : m_model.families())
        m_family->addItem(family, family);
    familyLabel->setBuddy(m_family);
    m_size = new QLabel(content);
    m_smaller = new QToolButton(content);
    m_smaller->setText(QStringLiteral("−"));
    m_smaller->setAccessibleName(QStringLiteral("Mniejsza czcionka"));
    m_larger = new QToolButton(content);
    m_larger->setText(QStringLiteral("+"));
    m_larger->setAccessibleName(QStringLiteral("Większa czcionka"));
    auto* stepper = new QHBoxLayout;
    stepper->setSpacing(2);
    stepper->addWidget(m_smaller);
    stepper->addWidget(m_larger);
    fontRow->addWidget(familyLabel);
    fontRow->addWidget(m_family, 1);
    fontRow->addWidget(m_size);
    fontRow->addLayout(stepper);
    fontRow->addStretch(0);
    column->addLayout(fontRow);

    m_sample = new FontSample(content);
    column->addWidget(m_sample);
    m_fontNote = new SecondaryLabel(fontKeysNote(), content);
    column->addWidget(m_fontNote);
    column->addStretch(1);
    // Set only after the content's layout is filled, as QScrollArea expects. The scroll area owns
    // the content from here on.
    scroll->setWidget(content);

    // toggled also fires when code changes the box. A value the manager already has ends here, so
    // nothing is set or saved twice.
    connect(m_follow, &QCheckBox::toggled, this, [this](bool follows) {
        if (follows == m_themes.followsSystem())
            return;
        m_themes.setFollowsSystem(follows);
        m_themes.save();
    });
    connect(m_grid, &ThemeGrid::cardClicked, this, [this](int index) {
        const auto& cards = m_grid->cards();
        if (index >= 0 && index < static_cast<int>(cards.size()))
            tap(cards[std::size_t(index)].theme);
    });
    connect(m_grid, &ThemeGrid::cardMenuRequested, this, &AppearanceTab::showCardMenu);
    connect(import, &QPushButton::clicked, this, [this] { PaneCommands::importTheme(m_themes, window()); });
    // activated fires for the user's choice only, not for setCurrentIndex. That is why refreshFont
    // can move the picker without blocking its signals or writing the family back.
    connect(m_family, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) {
            // The first choice, the system's font, is the absence of a family.
            const QString family = m_family->itemData(index).toString();
            m_preferences.setFontFamily(family.isEmpty() ? std::nullopt : std::optional(family));
        }
    });
    connect(m_smaller, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_larger, &QToolButton::clicked, this, [this] { step(+1); });

    // One user action may raise several of these. refreshThemes reads the whole state each time,
    // so their order does not matter.
    connect(&m_themes, &ThemeManager::currentChanged, this, &AppearanceTab::refreshThemes);
    connect(&m_themes, &ThemeManager::choiceChanged, this, &AppearanceTab::refreshThemes);
    connect(&m_themes, &ThemeManager::customChanged, this, &AppearanceTab::refreshThemes);
    // The notifier is shared and can outlive the tab; passing the tab as context ends the
    // connection when the tab is destroyed.
    connect(Shortcuts::Notifier::instance(), &Shortcuts::Notifier::changed, this,
            [this] { m_fontNote->setText(fontKeysNote()); });
    // Also the menu's font size commands: the stepper follows every writer.
    connect(&m_preferences, &Preferences::fontFamilyChanged, this, &AppearanceTab::refreshFont);
    connect(&m_preferences, &Preferences::fontSizeChanged, this, &AppearanceTab::refreshFont);
    // No signal announces the values that already stand, so the first fill is done by hand. It
    // comes last because both methods use widgets made above.
    refreshThemes();
    refreshFont();
}

// With a fixed theme one id can match. While following the system the night theme is tested first,
// so a theme stored for both night and day shows "noc".
std::optional<QString> AppearanceTab::badge(const Theme& theme) const
{
    if (!m_themes.followsSystem())
        return theme.id == m_themes.fixedID() ? std::optional(QStringLiteral("włączony")) : std::nullopt;
    if (theme.id == m_themes.darkID())
        return QStringLiteral("noc");
    if (theme.id == m_themes.lightID())
        return QStringLiteral("dzień");
    return std::nullopt;
}

// While following the system two cards can be selected at once, the night theme and the day theme.
// Otherwise only the fixed one is.
bool AppearanceTab::selected(const Theme& theme) const
{
    if (!m_themes.followsSystem())
        return theme.id == m_themes.fixedID();
    return theme.id == m_themes.darkID() || theme.id == m_themes.lightID();
}

// Returns copies, because refreshThemes moves the themes out of this list into the cards and the
// manager's own must stay intact.
std::vector<Theme> AppearanceTab::themeList() const
{
    std::vector<Theme> list = TalvoCore::Themes::BuiltinThemes::all();
    const auto& custom = m_themes.custom();
    list.insert(list.end(), custom.begin(), custom.end());
    return list;
}

void AppearanceTab::tap(const Theme& theme)
{
    if (!m_themes.followsSystem()) {
        m_themes.choose(theme.id);
        return;
    }
    // Exactly one half is given: a dark theme goes to the night place, a light one to the day
    // place, and the other argument is empty. The theme's own isDark decides, not the desktop's
    // present mode.
    m_themes.setPair(theme.isDark ? std::optional(theme.id) : std::nullopt,
                     theme.isDark ? std::nullopt : std::optional(theme.id));
}

QStringList AppearanceTab::menuItems(const Theme& theme)
{
    if (QString::fromStdString(theme.id).startsWith(kImportedPrefix))
        return {QStringLiteral("Usuń motyw")};
    return {};
}

// 13.9 gives "Rozmiar: 13 pt" and 1e300 gives 1000000000. Infinity and NaN show the default size;
// they are sorted out first because clamp would let NaN through and converting it to an integer is
// undefined.
QString AppearanceTab::sizeLabel(double size)
{
    // A size written into the preferences from outside can be anything; the
    // label shows it truncated, within what an int holds.
    const double shown = std::isfinite(size) ? std::trunc(std::clamp(size, -1e9, 1e9)) : Preferences::kDefaultFontSize;
    return QStringLiteral("Rozmiar: %1 pt").arg(static_cast<long long>(shown));
}

QString AppearanceTab::systemFamilyLabel()
{
    // The real family behind the "monospace" alias that fontconfig answers with.
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family() + QStringLiteral(" (systemowa)");
}

QString AppearanceTab::fontNote() const
{
    return m_fontNote->text();
}

void AppearanceTab::showEvent(QShowEvent* event)
{
    // The menu bar is built after the settings window may have been.
    m_fontNote->setText(fontKeysNote());
    QWidget::showEvent(event);
}

void AppearanceTab::refreshThemes()
{
    const bool follows = m_themes.followsSystem();
    if (m_follow->isChecked() != follows) {
        // The manager is the source of this change, so the box must not report it back through
        // toggled.
        const QSignalBlocker quiet(m_follow);
        m_follow->setChecked(follows);
    }
    m_hint->setText(follows ? QStringLiteral("Kliknij motyw ciemny, żeby ustawić go na noc, a jasny — na dzień.")
                            : QStringLiteral("Kliknij motyw, żeby go włączyć."));
    std::vector<ThemeGrid::Card> cards;
    for (Theme& theme : themeList()) {
        // The badge and the selection are worked out before the theme is moved into its card;
        // afterwards its id could no longer be relied on.
        auto cardBadge = badge(theme);
        const bool isSelected = selected(theme);
        cards.push_back({std::move(theme), std::move(cardBadge), isSelected});
    }
    m_grid->setCards(std::move(cards));
    m_sample->refresh(m_themes.current(), m_preferences.terminalFont());
}

void AppearanceTab::refreshFont()
{
    const int index = m_family->findData(m_preferences.fontFamily().value_or(QString()));
    // A stored family that is not offered leaves the picker without a choice.
    m_family->setCurrentIndex(index);
    const double size = m_preferences.fontSize();
    m_size->setText(sizeLabel(size));
    // At a limit the button that would cross it is disabled. A stored size beyond a limit still
    // leaves the button leading back enabled.
    m_smaller->setEnabled(size > Preferences::kMinimumFontSize);
    m_larger->setEnabled(size < Preferences::kMaximumFontSize);
    m_sample->refresh(m_themes.current(), m_preferences.terminalFont());
}

void AppearanceTab::step(int direction)
{
    const double size = m_preferences.fontSize();
    // The step is one point and keeps fractions: 13.5 becomes 14.5, though the label goes from 13
    // to 14. A stored size far above the maximum lands on the maximum at the first press of minus.
    const double next = std::clamp(size + direction, Preferences::kMinimumFontSize, Preferences::kMaximumFontSize);
    // At a limit the clamped size equals the old one, and nothing is written.
    if (next != size)
        m_preferences.setFontSize(next);
}

void AppearanceTab::showCardMenu(int index, const QPoint& globalPosition)
{
    const auto& cards = m_grid->cards();
    if (index < 0 || index >= static_cast<int>(cards.size()))
        return;
    // A copy, because the menu runs its own event loop, during which a refresh can replace the
    // grid's cards.
    const Theme theme = cards[std::size_t(index)].theme;
    if (menuItems(theme).isEmpty())
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Usuń motyw"));
    // A menu closed without a choice returns null, which does not equal the action, so the theme
    // stays.
    if (menu.exec(globalPosition) == remove)
        m_themes.removeCustom(theme.id);
}

FontSample::FontSample(QWidget* parent)
    : QWidget(parent)
{
    // The sample takes the width it is given, while its height is held to the size hint, that is,
    // to the font.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FontSample::refresh(const Theme& theme, const QFont& font)
{
    m_font = font;
    m_text = ThemePalette::color(theme.ui.text);
    m_background = ThemePalette::color(theme.terminal.background);
    m_line = ThemePalette::color(theme.ui.line);
    // The hints depend on the font, so the layout has to ask for them again; a repaint alone would
    // keep the old height and could cut a larger font.
    updateGeometry();
    update();
}

QSize FontSample::sizeHint() const
{
    // The 20 is the 10 pixel inset on each side that paintEvent uses, so the two must change
    // together. A font 18 pixels high gives a height of 38.
    return {QFontMetrics(m_font).horizontalAdvance(kText) + 20, QFontMetrics(m_font).height() + 20};
}

QSize FontSample::minimumSizeHint() const
{
    // Narrower than the text on purpose: the row can shrink to 40 pixels, of which 20 remain for
    // the text, and paintEvent elides what does not fit.
    return {40, QFontMetrics(m_font).height() + 20};
}

void FontSample::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath box;
    // A pen one pixel wide is centred on its path. Moved in by half a pixel, the left edge covers
    // 0 to 1 exactly, so the border stays sharp and inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(box, m_background);
    painter.setPen(QPen(m_line, 1));
    painter.drawPath(box);
    painter.setFont(m_font);
    painter.setPen(m_text);
    const QRect inner = rect().adjusted(10, 10, -10, -10);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(m_font).elidedText(kText, Qt::ElideRight, inner.width()));
}

/*
 * Builds the form for a list of command buttons and keeps it in step with a ButtonsEditorModel
 * held by reference. Input travels in a circle: a widget's signal changes the model, the model's
 * signal runs showList() and showSelection(), and these write the model's state back into the
 * widgets. m_filling is set during those writes, so the signals they raise do not return to the
 * model as edits. The constructor builds the widgets, then applies the theme, then fills them from
 * the model. Both closing buttons end in finish(), which reports at most one result.
 */
#include "TalvoViews/Panes/ButtonsEditorView.h"

#include "TalvoViews/Panes/ButtonsEditorModel.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/NamedComboBox.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/SymbolIcon.h"
#include "TalvoWidgets/TabMovesFocus.h"
#include "TalvoCore/Workspace/CommandButtons.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;

namespace {

/// A label in the secondary colour.
QLabel* buttonsEditorSecondary(const QString& text, double pixels, const QColor& color)
{
    // Created without a parent: the layout it is added to hands it to the widget that layout
    // belongs to.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(QFont(), pixels));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QString buttonsEditorSymbol(CommandButton::Target target)
{
    // Any target other than Claude gets the terminal symbol.
    return target == CommandButton::Target::Claude ? QStringLiteral("sparkles") : QStringLiteral("terminal");
}

} // namespace

QString ButtonsEditorView::rowTitle(const std::string& name)
{
    // Only the row shows the placeholder; the model keeps the empty name, and the name field stays
    // empty too. A name of spaces is not empty and is shown as it is.
    return name.empty() ? QStringLiteral("(bez nazwy)") : QString::fromStdString(name);
}

QString ButtonsEditorView::presetTitle(const CommandButton& preset)
{
    return QString::fromStdString(preset.name) + QStringLiteral(" — ")
        + (preset.target == CommandButton::Target::Claude ? QStringLiteral("Claude") : QStringLiteral("terminal"));
}

// The model must outlive this view, which keeps a reference to it. The view reads the model's
// first state itself at the end, since no signal announces what was set before the connections
// were made.
ButtonsEditorView::ButtonsEditorView(const QString& project, const TalvoCore::Themes::UIPalette& ui, Finish onFinish,
                                     ButtonsEditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_onFinish(std::move(onFinish))
{
    // Low enough for a small screen at 200 % (960 × 540) with the sheet's
    // frame and a panel; the list and the text share what is left.
    setMinimumSize(600, 400);
    // A plain child widget does not paint its Window colour by itself; without this the background
    // set in applyTheme() would not show.
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    m_title = new QLabel(QStringLiteral("Przyciski poleceń — ") + project);
    // Plain text, so that a project name containing markup, such as <b>, is shown literally
    // instead of being formatted.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(pixelFont(QFont(), 14, QFont::DemiBold));
    column->addWidget(m_title);
    QLabel* description = buttonsEditorSecondary(
        QStringLiteral("Pojawiają się w nagłówku paneli tego projektu. Klik wysyła tekst do sesji Claude albo wykonuje "
                       "polecenie w terminalu."),
        11.5, m_symbolColor);
    // m_symbolColor is not set yet at this point. Labels listed in m_secondary get their real
    // colour from applyTheme(), so a new secondary label has to be added to the list as well.
    m_secondary << description;
    description->setWordWrap(true);
    column->addWidget(description);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    m_list = new QListWidget;
    m_list->setFixedWidth(190);
    m_list->setAccessibleName(QStringLiteral("Przyciski poleceń"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setIconSize(QSize(14, 14));
    left->addWidget(m_list, 1);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(4);
    // A push button leaves room for its menu arrow; a tool button draws it over the text.
    m_add = new QPushButton(QStringLiteral("Dodaj"));
    // In a dialog a focused auto-default button takes over Return. With this off, here and on
    // m_cancel, Return stays with m_save.
    m_add->setAutoDefault(false);
    m_addMenu = new QMenu(m_add);
    m_addMenu->addAction(QStringLiteral("Pusty przycisk"), this, [this] {
        m_model.add(CommandButton{Uuid::random(), "Nowy", "", CommandButton::Target::Claude});
    });
    m_addMenu->addSeparator();
    // Each action captures its own copy of the preset, because the loop's reference is gone by the
    // time the menu is used.
    for (const CommandButton& preset : TalvoCore::Workspace::CommandButtons::presets())
        m_addMenu->addAction(presetTitle(preset), this,
                             [this, preset] { m_model.add(TalvoCore::Workspace::CommandButtons::fromPreset(preset)); });
    m_add->setMenu(m_addMenu);
    tools->addWidget(m_add);
    // Makes a tool button that runs `act` on whichever button is selected at the time of the
    // click. The symbol's name is kept as a property because the icon is drawn in applyTheme(),
    // which reads it back for each theme.
    auto iconButton = [this, tools](const QString& symbol, const QString& tip, std::function<void(const Uuid&)> act) {
        auto* button = new QToolButton;
        button->setProperty("symbol", symbol);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, act = std::move(act)] {
            // The selection is copied, not referenced: `act` may change the model's selection
            // while it still uses the id it was given.
            if (const auto selected = m_model.selection())
                act(*selected);
        });
        tools->addWidget(button);
        return button;
    };
    m_remove = iconButton(QStringLiteral("minus"), QStringLiteral("Usuń przycisk"), [this](const Uuid& id) { m_model.remove(id); });
    m_up = iconButton(QStringLiteral("chevron.up"), QStringLiteral("Wyżej"), [this](const Uuid& id) { m_model.move(id, -1); });
    m_down = iconButton(QStringLiteral("chevron.down"), QStringLiteral("Niżej"), [this](const Uuid& id) { m_model.move(id, 1); });
    tools->addStretch(1);
    left->addLayout(tools);
    row->addLayout(left);

    m_side = new QStackedWidget;
    m_form = new QWidget;
    auto* formColumn = new QVBoxLayout(m_form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(10);
    auto* fields = new QFormLayout;
    m_name = new QLineEdit;
    fields->addRow(QStringLiteral("Nazwa"), m_name);
    m_target = new NamedComboBox(QStringLiteral("Gdzie"));
    // The order matters: index 0 is Claude and index 1 is the shell, both in the handler that
    // stores the choice and in showSelection(). The items are added before that handler is
    // connected, so the jump from no index to 0 edits nothing.
    m_target->addItem(QStringLiteral("Do sesji Claude (wklej i wyślij)"));
    m_target->addItem(QStringLiteral("Polecenie w terminalu"));
    fields->addRow(QStringLiteral("Gdzie"), m_target);
    formColumn->addLayout(fields);
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    m_caption = new QLabel;
    m_caption->setFont(pixelFont(QFont(), 11.5));
    block->addWidget(m_caption);
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("buttonsEditorText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_text->setFont(mono);
    m_text->setMinimumHeight(140);
    tabMovesFocus(m_text);
    // As the box's buddy, the caption also names it for assistive technology, and that name
    // follows the caption when the target changes.
    m_caption->setBuddy(m_text);
    block->addWidget(m_text, 1);
    formColumn->addLayout(block, 1);
    m_side->addWidget(m_form);
    m_hint = buttonsEditorSecondary(QStringLiteral("Dodaj przycisk — gotowce: Puść testy, Commit, KROK 6."), 13, m_symbolColor);
    m_secondary << m_hint;
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_side->addWidget(m_hint);
    row->addWidget(m_side, 1);
    column->addLayout(row, 1);

    auto* footer = new QHBoxLayout;
    m_secondary << buttonsEditorSecondary(
        QStringLiteral("Bez nazwy albo treści przycisk nie zostanie zapisany · najwyżej 12"), 11, m_symbolColor);
    footer->addWidget(m_secondary.last());
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Anuluj"));
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Zapisz"));
    m_save->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    column->addLayout(footer);

    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    // The model's list is copied into the result, so the receiver gets its own.
    connect(m_save, &QPushButton::clicked, this, [this] { finish(m_model.buttons()); });

    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // Removing or reselecting rows in showList() raises this signal too. Without the guard, a
        // half-updated list would overwrite the model's selection.
        if (m_filling)
            return;
        const auto selected = m_list->selectedItems();
        m_model.setSelection(selected.isEmpty() ? std::nullopt
                                                : Uuid::parse(selected.front()->data(Qt::UserRole).toString().toStdString()));
    });
    // textEdited comes only from the user's typing, not from setText().
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { editSelected([&text](CommandButton& button) { button.name = text.toStdString(); }); });
    connect(m_target, &QComboBox::currentIndexChanged, this, [this](int index) {
        editSelected([index](CommandButton& button) {
            button.target = index == 1 ? CommandButton::Target::Shell : CommandButton::Target::Claude;
        });
    });
    // Unlike textEdited above, textChanged also fires for setPlainText(), so here the m_filling
    // check in editSelected() is what tells typing from filling.
    connect(m_text, &QPlainTextEdit::textChanged, this,
            [this] { editSelected([this](CommandButton& button) { button.text = m_text->toPlainText().toStdString(); }); });
    // The fields are refreshed along with the rows because an edit can reach both: a new target
    // changes the row's icon and the caption over the text.
    connect(&m_model, &ButtonsEditorModel::buttonsChanged, this, [this] {
        showList();
        showSelection();
    });
    connect(&m_model, &ButtonsEditorModel::selectionChanged, this, [this] {
        showList();
        showSelection();
    });
    // Has to come after all the widgets exist, since it writes to them, and before the rows are
    // filled for good, since their icons are painted with the m_symbolColor it sets.
    applyTheme(ui);
    showList();
    showSelection();
}

void ButtonsEditorView::applyTheme(const TalvoCore::Themes::UIPalette& ui)
{
    QPalette own = palette();
    own.setColor(QPalette::Window, ThemePalette::color(ui.background));
    setPalette(own);
    m_symbolColor = ThemePalette::color(ui.muted);
    for (QLabel* label : std::as_const(m_secondary)) {
        // Starting from the label's own palette changes this one role and keeps the rest.
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, m_symbolColor);
        label->setPalette(colours);
    }
    for (QToolButton* button : {m_remove, m_up, m_down}) {
        const QString symbol = button->property("symbol").toString();
        // Disabled, the symbol fades clearly: these three go off whenever nothing is selected.
        QIcon icon = SymbolIcon::icon(symbol, m_symbolColor);
        QColor faded = m_symbolColor;
        // Replaces the alpha outright: an opaque colour goes from 255 to about 89. Without a
        // pixmap for the disabled state, the style would derive one of its own.
        faded.setAlphaF(0.35);
        for (qreal ratio : {1.0, 2.0})
            icon.addPixmap(SymbolIcon::pixmap(symbol, 16, faded, ratio), QIcon::Disabled);
        button->setIcon(icon);
    }
    // A style sheet resolves its colours once, not from the palette: the theme's own are given.
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit#buttonsEditorText { border: 1px solid %1; border-radius: 6px;"
                                         " background: %2; color: %3; }")
                              .arg(ThemePalette::fieldOutline(ThemePalette::color(ui.line), ThemePalette::color(ui.background),
                                                              ThemePalette::color(ui.text))
                                       .name(),
                                   ThemePalette::color(ui.background).name(), ThemePalette::color(ui.text).name()));
    if (!m_filling)
        showList();
}

bool ButtonsEditorView::showsForm() const
{
    return m_side->currentWidget() == m_form;
}

void ButtonsEditorView::showList()
{
    m_filling = true;
    const auto& buttons = m_model.buttons();
    // Only the number of rows is matched here, at the end of the list. With five rows and four
    // buttons left, the fifth row goes even if the second button was removed; the loop below then
    // rewrites rows two to four.
    while (m_list->count() > static_cast<int>(buttons.size()))
        delete m_list->takeItem(m_list->count() - 1);
    while (m_list->count() < static_cast<int>(buttons.size()))
        m_list->addItem(new QListWidgetItem);
    // Every row is rewritten in place: twelve rows cost nothing, and a move or
    // an edit of the name needs no bookkeeping of which row changed.
    const auto selected = m_model.index(m_model.selection());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QListWidgetItem* item = m_list->item(static_cast<int>(i));
        const QString id = QString::fromStdString(buttons[i].id.text());
        // The id stored here is what the selection handler parses back to tell the model which
        // button was picked.
        if (item->data(Qt::UserRole).toString() != id)
            item->setData(Qt::UserRole, id);
        const QString title = rowTitle(buttons[i].name);
        if (item->text() != title)
            item->setText(title);
        const QString symbol = buttonsEditorSymbol(buttons[i].target);
        if (item->data(Qt::UserRole + 1).toString() != symbol) {
            item->setData(Qt::UserRole + 1, symbol);
            // On the selection's colour the muted symbol would all but vanish.
            QIcon icon = SymbolIcon::icon(symbol, m_symbolColor);
            const QColor onSelection = m_list->palette().color(QPalette::HighlightedText);
            for (qreal ratio : {1.0, 2.0})
                icon.addPixmap(SymbolIcon::pixmap(symbol, m_list->iconSize().width(), onSelection, ratio), QIcon::Selected);
            item->setIcon(icon);
        }
        // Compared by position, so if two buttons shared an id, only the first would be marked.
        item->setSelected(selected && *selected == i);
    }
    // Moves the keyboard's current row to the selected one, so arrow keys continue from there;
    // NoUpdate leaves the selection made above untouched.
    if (selected)
        m_list->setCurrentRow(static_cast<int>(*selected), QItemSelectionModel::NoUpdate);
    m_filling = false;
}

void ButtonsEditorView::showSelection()
{
    const bool any = m_model.selection().has_value();
    for (QToolButton* button : {m_remove, m_up, m_down})
        button->setEnabled(any);
    const auto position = m_model.index(m_model.selection());
    // A selected id that is no longer in the list counts as no selection here. The hidden fields
    // keep their old contents, which does no harm to the model: editSelected() also stops when
    // there is no position.
    if (!position) {
        m_side->setCurrentWidget(m_hint);
        return;
    }
    const CommandButton& button = m_model.buttons()[*position];
    m_filling = true;
    // Fields are written only when they differ, so typing keeps its cursor.
    const QString name = QString::fromStdString(button.name);
    if (m_name->text() != name)
        m_name->setText(name);
    const int target = button.target == CommandButton::Target::Shell ? 1 : 0;
    if (m_target->currentIndex() != target)
        m_target->setCurrentIndex(target);
    const QString text = QString::fromStdString(button.text);
    if (m_text->toPlainText() != text)
        m_text->setPlainText(text);
    // The caption follows the model, not the picker: choosing index 1 first stores the shell
    // target, and the refresh that follows changes the caption.
    m_caption->setText(button.target == CommandButton::Target::Claude ? QStringLiteral("Tekst wiadomości")
                                                                      : QStringLiteral("Polecenie powłoki"));
    m_filling = false;
    m_side->setCurrentWidget(m_form);
}

void ButtonsEditorView::editSelected(const std::function<void(CommandButton&)>& change)
{
    if (m_filling)
        return;
    const auto position = m_model.index(m_model.selection());
    if (!position)
        return;
    // The model hands out its list as const, so the change is made on a copy and given back
    // through edit(). `change` runs before this method returns, which is why callers may capture
    // local references.
    CommandButton button = m_model.buttons()[*position];
    change(button);
    m_model.edit(*position, button);
}

void ButtonsEditorView::finish(std::optional<std::vector<CommandButton>> result)
{
    if (m_finished)
        return;
    // Set before the callback, so that a second click or a call made from within the callback
    // cannot report again.
    m_finished = true;
    if (m_onFinish)
        m_onFinish(std::move(result));
}

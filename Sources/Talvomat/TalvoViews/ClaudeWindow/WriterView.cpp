/*
 * Lays out the writer tab and keeps it in step with the model. User input goes to the model's
 * setters and commands, and the model's signals come back to refresh(), which derives visibility,
 * enabled states and messages from the getters. Text fields are written only when their text
 * differs, which ends the round trip between the two. The constructor needs its order: widgets
 * first, then window keys, then connections, then the first fill, as each step uses pointers set
 * by the earlier ones.
 */
#include "TalvoViews/ClaudeWindow/WriterView.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/AccentButton.h"
#include "TalvoWidgets/NamedComboBox.h"
#include "TalvoWidgets/TabMovesFocus.h"
#include "TalvoWidgets/WindowKeyAction.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace WP = TalvoCore::Writer::WriterPrompt;

namespace {

// The size is passed along because a string_view need not end in a null byte.
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QLabel* smallLine(QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(parent);
    // Left to itself a QLabel guesses the format, and a message containing tags would be drawn as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's present palette, so only the role a label draws its text with
    // changes.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

/// Replaces an editor's text only when it differs, so the cursor stays put
/// while the user types and no change echoes back into the model.
void setEditorText(QPlainTextEdit* editor, const QString& text)
{
    if (editor->toPlainText() != text) editor->setPlainText(text);
}

} // namespace

WriterView::WriterView(WriterModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // The widgets are made in the order Tab walks them.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(10);
    root->addLayout(buildChoices());
    // Each field is named by its label (its buddy), as a screen reader reads it.
    QLabel* materialLabel = sectionLabel(QStringLiteral("Wiadomość klienta / materiał (opcjonalnie)"));
    root->addWidget(materialLabel);
    // The editors share what the window leaves them (the result twice as
    // much), a few lines each at the least: on a screen lower than the
    // window's usual size they give way before the rows under them do.
    m_material = makeEditor(2);
    materialLabel->setBuddy(m_material);
    root->addWidget(m_material, 1);
    QLabel* instructionLabel = sectionLabel(QStringLiteral("Co napisać"));
    root->addWidget(instructionLabel);
    m_instruction = new QLineEdit(this);
    instructionLabel->setBuddy(m_instruction);
    m_instruction->setPlaceholderText(QStringLiteral("np. potwierdź, że krzesło wytrzyma 120 kg, wysyłka jutro"));
    root->addWidget(m_instruction);
    root->addLayout(buildActionRow());
    // buildResultHeader() fills this in. The label comes before the editor in the layout, yet can
    // take it as its buddy only once the editor exists.
    QLabel* resultLabel = nullptr;
    root->addLayout(buildResultHeader(resultLabel));
    m_result = makeEditor(3);
    resultLabel->setBuddy(m_result);
    root->addWidget(m_result, 2);
    root->addWidget(buildRunLines());
    root->addLayout(buildFooter());
    // Has to follow buildActionRow() and buildFooter(): it uses m_write, m_copy and m_hint.
    addWindowKeys();
    connectControls();
    connectModel();

    // The model may hold text before this view exists, and its signals tell only of later changes,
    // so the fields take the present values here.
    setEditorText(m_material, m_model->material());
    m_instruction->setText(m_model->instruction());
    setEditorText(m_result, m_model->result());
    refresh();
}

QLabel* WriterView::sectionLabel(const QString& text)
{
    auto* l = new QLabel(text, this);
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    l->setFont(font);
    // Collected for setColors(), which recolours these labels on each theme.
    m_labels << l;
    return l;
}

QPlainTextEdit* WriterView::makeEditor(int lines)
{
    auto* e = new QPlainTextEdit(this);
    tabMovesFocus(e);
    QFont font = e->font();
    font.setPixelSize(13);
    e->setFont(font);
    // Frame and document margin count twice, for top and bottom. With a line spacing of 17, a
    // frame of 1 and a margin of 4, two lines need 2 * 17 + 2 * 1 + 2 * 4 = 44 pixels.
    const int frame = 2 * e->frameWidth() + 2 * int(e->document()->documentMargin());
    e->setMinimumHeight(lines * e->fontMetrics().lineSpacing() + frame);
    return e;
}

QLayout* WriterView::buildChoices()
{
    auto* choices = new QHBoxLayout;
    choices->setSpacing(12);
    // Named for what they choose: a screen reader would name a combo box by its current item.
    auto picker = [this](const QString& title) { return new NamedComboBox(title, this); };
    m_kind = picker(QStringLiteral("Rodzaj"));
    // The enum value goes along as item data: the handlers cast it back and syncPickers() finds
    // the entry by it, so neither depends on the position in the list.
    for (auto kind : WP::allKinds()) m_kind->addItem(qstring(WP::rawValue(kind)), int(kind));
    m_tone = picker(QStringLiteral("Ton"));
    for (auto tone : WP::allTones()) m_tone->addItem(qstring(WP::rawValue(tone)), int(tone));
    m_modelPicker = picker(QStringLiteral("Model"));
    // The name is what the user sees; the id is what the model stores and sends.
    for (const auto& entry : WP::models()) m_modelPicker->addItem(QString::fromStdString(entry.name), QString::fromStdString(entry.id));
    auto addChoice = [&](const QString& title, QComboBox* box, int width) {
        auto* l = new QLabel(title, this);
        l->setBuddy(box);
        m_labels << l;
        choices->addWidget(l);
        box->setFixedWidth(width);
        choices->addWidget(box);
    };
    addChoice(QStringLiteral("Rodzaj"), m_kind, 200);
    addChoice(QStringLiteral("Ton"), m_tone, 120);
    addChoice(QStringLiteral("Model"), m_modelPicker, 170);
    choices->addStretch(1);
    return choices;
}

QLayout* WriterView::buildActionRow()
{
    auto* actions = new QHBoxLayout;
    // One container for spinner, text and stop button, so refresh() shows or hides them together.
    m_busyRow = new QWidget(this);
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    auto* spinner = new QProgressBar(m_busyRow);
    // With minimum and maximum both 0 the bar shows activity without a percentage; a run reports
    // no progress that could be measured.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    m_busyText = smallLine(m_busyRow, 12);
    m_busyText->setText(QStringLiteral("Claude pisze…"));
    auto* stop = new QPushButton(QStringLiteral("Przerwij"), m_busyRow);
    stop->setObjectName(QStringLiteral("stopButton"));
    connect(stop, &QPushButton::clicked, m_model, &WriterModel::stop);
    busy->addWidget(spinner);
    busy->addWidget(m_busyText);
    busy->addWidget(stop);
    actions->addWidget(m_busyRow);
    actions->addStretch(1);
    m_write = new AccentButton(QStringLiteral("Napisz"), this);
    actions->addWidget(m_write);
    return actions;
}

QLayout* WriterView::buildResultHeader(QLabel*& title)
{
    auto* resultHeader = new QHBoxLayout;
    title = sectionLabel(QStringLiteral("Gotowy tekst (możesz poprawić albo wkleić tu tekst z innego czatu)"));
    resultHeader->addWidget(title);
    resultHeader->addStretch(1);
    m_straight = new QCheckBox(QStringLiteral("Proste cudzysłowy"), this);
    QFont small = m_straight->font();
    small.setPixelSize(12);
    m_straight->setFont(small);
    resultHeader->addWidget(m_straight);
    return resultHeader;
}

QWidget* WriterView::buildRunLines()
{
    // The lines about the last run live in room kept for all three, so the
    // editors above do not shrink and the footer does not move when they come.
    auto* lines = new QWidget(this);
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(2);
    m_error = smallLine(lines, 12);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_report = smallLine(lines, 12);
    m_tells = smallLine(lines, 12);
    for (auto* line : {m_error, m_report, m_tells}) linesLayout->addWidget(line);
    // Takes up the spare height, so the lines that are visible stay at the top when others are
    // hidden.
    linesLayout->addStretch(1);
    // Three lines and the two gaps between them: at a line spacing of 15 that is 3 * 15 + 2 * 2 =
    // 49 pixels. A minimum only, as a wrapped message can need more.
    lines->setMinimumHeight(3 * m_error->fontMetrics().lineSpacing() + 2 * linesLayout->spacing());
    return lines;
}

QLayout* WriterView::buildFooter()
{
    auto* footer = new QHBoxLayout;
    // The hint takes the room the buttons leave and wraps in it: at the
    // window's narrowest it does not fit on one line beside them.
    m_hint = smallLine(this, 11);
    footer->addWidget(m_hint, 1);
    m_clean = new QPushButton(QStringLiteral("Wyczyść tekst"), this);
    m_clean->setToolTip(QStringLiteral("Usuwa niewidoczne znaki, nietypowe spacje, długie myślniki i markdown z tekstu w polu"));
    m_humanize = new QPushButton(QStringLiteral("Przepisz po ludzku"), this);
    m_humanize->setToolTip(QStringLiteral("Druga runda: Claude przepisuje tekst bez zwrotów typowych dla AI"));
    m_copy = new QPushButton(QStringLiteral("Kopiuj"), this);
    for (auto* button : {m_clean, m_humanize, m_copy}) {
        button->setAutoDefault(false);
        footer->addWidget(button);
    }
    return footer;
}

void WriterView::addWindowKeys()
{
    // Both actions are kept in members because refresh() enables them by a stricter rule than
    // their buttons.
    m_writeAction =
        addWindowKeyAction(this, QStringLiteral("Napisz"), QKeySequence(Qt::CTRL | Qt::Key_Return), m_write);
    m_copyAction =
        addWindowKeyAction(this, QStringLiteral("Kopiuj"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), m_copy);
    // The key is read from the action, so the hint follows a changed shortcut, and NativeText
    // spells it the platform's way.
    m_hint->setText(m_writeAction->shortcut().toString(QKeySequence::NativeText)
                    + QStringLiteral(" napisz · tekst do schowka zawsze przechodzi przez czyszczenie"));
}

void WriterView::connectControls()
{
    // `activated` and, for the check box, `clicked` come only from the user, not from
    // setCurrentIndex() or setChecked(), so syncPickers() does not write back into the model.
    connect(m_kind, &QComboBox::activated, this, [this](int i) { m_model->setKind(WP::Kind(m_kind->itemData(i).toInt())); });
    connect(m_tone, &QComboBox::activated, this, [this](int i) { m_model->setTone(WP::Tone(m_tone->itemData(i).toInt())); });
    connect(m_modelPicker, &QComboBox::activated, this,
            [this](int i) { m_model->setModel(m_modelPicker->itemData(i).toString()); });
    connect(m_straight, &QCheckBox::clicked, m_model, &WriterModel::setStraightQuotes);
    // Unlike textEdited below, textChanged also fires when the program sets the text. The echo
    // reaches the setter, which drops an equal value.
    connect(m_material, &QPlainTextEdit::textChanged, this, [this] { m_model->setMaterial(m_material->toPlainText()); });
    connect(m_instruction, &QLineEdit::textEdited, m_model, &WriterModel::setInstruction);
    connect(m_result, &QPlainTextEdit::textChanged, this, [this] { m_model->setResult(m_result->toPlainText()); });
    // Return does not go through m_write, so the button's disabled state cannot hold it back; a
    // run in flight has to be checked for here.
    connect(m_instruction, &QLineEdit::returnPressed, this, [this] {
        if (!m_model->busy()) write();
    });
    // Lets eventFilter() see the field's keys before the field does.
    m_instruction->installEventFilter(this);
    connect(m_write, &QPushButton::clicked, this, &WriterView::write);
    connect(m_writeAction, &QAction::triggered, this, &WriterView::write);
    // Goes through apply() like a reply, so text typed or pasted by hand also gets its report and
    // tells.
    connect(m_clean, &QPushButton::clicked, this, [this] { m_model->apply(m_model->result()); });
    connect(m_humanize, &QPushButton::clicked, m_model, &WriterModel::humanize);
    connect(m_copy, &QPushButton::clicked, m_model, &WriterModel::copy);
    connect(m_copyAction, &QAction::triggered, m_model, &WriterModel::copy);
}

void WriterView::connectModel()
{
    connect(m_model, &WriterModel::changed, this, &WriterView::refresh);
    connect(m_model, &WriterModel::resultChanged, this, [this](const QString& text) { setEditorText(m_result, text); });
    connect(m_model, &WriterModel::materialChanged, this, [this](const QString& text) { setEditorText(m_material, text); });
    connect(m_model, &WriterModel::instructionChanged, this, [this](const QString& text) {
        // setText() moves the cursor to the end. Each key typed comes back here with the text the
        // field already has, and without the test typing in the middle would jump.
        if (m_instruction->text() != text) m_instruction->setText(text);
    });
}

void WriterView::write()
{
    // Instruction first, material second: both are strings, so a swap would still compile.
    m_model->send(QString::fromStdString(
        WP::request(m_model->instruction().toStdString(), m_model->material().toStdString())));
}

void WriterView::syncPickers()
{
    // The blockers last until the function returns, so filling the controls from the model is not
    // announced as a change.
    const QSignalBlocker a(m_kind), b(m_tone), c(m_modelPicker), d(m_straight);
    // findData() returns -1 for a value without an entry, and the picker then shows no selection.
    // A stored model id missing from the list ends up like this, while the model itself keeps the
    // id.
    m_kind->setCurrentIndex(m_kind->findData(int(m_model->kind())));
    m_tone->setCurrentIndex(m_tone->findData(int(m_model->tone())));
    m_modelPicker->setCurrentIndex(m_modelPicker->findData(m_model->model()));
    m_straight->setChecked(m_model->straightQuotes());
}

// Runs on each changed(), so also while the user types. It reads the model and writes only to
// widgets; a setter called from here could emit changed() again.
void WriterView::refresh()
{
    syncPickers();
    const bool busy = m_model->busy();
    const bool hasResult = !m_model->result().isEmpty();
    // Spaces count as filled here: only two truly empty fields disable "Napisz".
    const bool canWrite = !busy && (!m_model->material().isEmpty() || !m_model->instruction().isEmpty());
    m_busyRow->setVisible(busy);
    m_write->setEnabled(canWrite);
    // The actions need m_active as well, or their keys could reach this tab while the chat is
    // shown. With material filled in, no run and the chat in front, the button is enabled and the
    // action is not.
    m_writeAction->setEnabled(canWrite && m_active);
    // A reply replaces the whole text, so edits are held off until the run ends.
    m_result->setReadOnly(busy);
    m_result->setEnabled(!busy);
    // Cleaning and copying work on the text at hand and need no run, so they stay available during
    // one. Rewriting starts a run and has to wait.
    m_clean->setEnabled(hasResult);
    m_humanize->setEnabled(!busy && hasResult);
    m_copy->setEnabled(hasResult);
    m_copyAction->setEnabled(hasResult && m_active);
    m_copy->setText(m_model->copied() ? QStringLiteral("Skopiowano ✓") : QStringLiteral("Kopiuj"));

    m_error->setVisible(m_model->error().has_value());
    m_error->setText(m_model->error().value_or(QString()));
    const auto& report = m_model->report();
    m_report->setVisible(report.has_value());
    if (report) {
        m_report->setText(QString::fromStdString(report->summary()));
        // An empty report is muted and one with entries takes the success colour. The choice
        // depends on the report, so it is made here and not in setColors().
        setTextColor(m_report, report->isEmpty() ? ThemePalette::color(m_ui.muted)
                                                  : ThemePalette::markText(ThemePalette::color(m_ui.success), m_ui));
    }
    const QStringList tells = m_model->tells();
    m_tells->setVisible(!tells.isEmpty());
    // Two tells x and y read "Brzmi jak AI: x · y"; with none, the line is hidden together with
    // its prefix.
    m_tells->setText(QStringLiteral("Brzmi jak AI: ") + tells.join(QStringLiteral(" · ")));
}

void WriterView::setColors(const TalvoCore::Themes::UIPalette& ui)
{
    m_ui = ui;
    for (auto* l : m_labels) setTextColor(l, ThemePalette::color(ui.text));
    setTextColor(m_busyText, ThemePalette::color(ui.muted));
    setTextColor(m_hint, ThemePalette::color(ui.muted));
    // The marks' colours as words: deep enough to read on every surface.
    setTextColor(m_error, ThemePalette::markText(ThemePalette::color(ui.error), ui));
    setTextColor(m_tells, ThemePalette::markText(ThemePalette::color(ui.warning), ui));
    // Each editor gets its own sheet: a sheet on the whole view would put every
    // picker, field and button under it, and those then keep the palette they
    // were first polished with instead of the theme's.
    const QString editorSheet =
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 6px; padding: 6px; color: %3; }")
            .arg(ThemePalette::color(ui.card).name(),
                 ThemePalette::fieldOutline(ThemePalette::color(ui.line), ThemePalette::color(ui.card), ThemePalette::color(ui.text))
                     .name(),
                 ThemePalette::color(ui.text).name());
    for (auto* editor : {m_material, m_result}) editor->setStyleSheet(editorSheet);
    // The report line gets its colour in refresh(), from the m_ui stored above; without this call
    // it would keep the former theme's until the next change.
    refresh();
}

bool WriterView::eventFilter(QObject* watched, QEvent* event)
{
    // The field takes Ctrl+Return for its own Return; that key is "Napisz"'s
    // and does only what the button may do, which its action already does.
    if (watched == m_instruction && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter are separate keys in Qt. The Ctrl bit is tested on its own
        // because keypad keys carry a modifier of their own, so a plain comparison would miss
        // Ctrl+Enter there; Ctrl with Shift is caught too.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The window calls this whenever it shows a tab. The flag takes effect only through refresh(), so
// that follows at once; otherwise the two keys would keep their former state until the next
// changed().
void WriterView::setActive(bool active)
{
    m_active = active;
    refresh();
}

/*
 * Builds the chat tab's widgets and keeps them in step with the model. Buttons, shortcuts and the
 * field call the model, and its signals come back to show the text, busy row, picker and bubbles,
 * so the view changes its state mainly in answer to the model. The constructor connects everything
 * first and then copies in what the model already holds. Bubble rows sit between the hint and the
 * busy row, and a pending flag lets the list follow a new message to its end while the layout
 * settles.
 */
#include "TalvoViews/ClaudeWindow/ChatView.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/ClaudeWindow/ChatBubble.h"
#include "TalvoViews/ClaudeWindow/ChatInput.h"

#include "TalvoCore/Text/Unicode.h"
#include "TalvoWidgets/AccentButton.h"
#include "TalvoWidgets/NamedComboBox.h"
#include "TalvoWidgets/WindowKeyAction.h"
#include "TalvoCore/Writer/WriterPrompt.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

// The object name is how setColors() finds the lines again to recolour them; a divider without it
// would keep its old colour.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

QString keyText(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

} // namespace

ChatView::ChatView(ChatModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->setSpacing(8);
    auto* pickerLabel = new QLabel(QStringLiteral("Model"), this);
    m_picker = new NamedComboBox(QStringLiteral("Model czatu"), this);
    m_picker->setFixedWidth(210 - 50);
    pickerLabel->setBuddy(m_picker);
    // The shown name is paired with the model id as item data. The id is what goes to the model,
    // and syncPicker() searches by it.
    for (const auto& entry : TalvoCore::Writer::WriterPrompt::models())
        m_picker->addItem(QString::fromStdString(entry.name), QString::fromStdString(entry.id));
    // Tab stops even while they cannot act, as their keys are.
    m_new = new ReachableButton(QStringLiteral("Nowa rozmowa"), this);
    header->addWidget(pickerLabel);
    header->addWidget(m_picker);
    header->addStretch(1);
    header->addWidget(m_new);
    root->addLayout(header);
    root->addWidget(divider(this));

    // The list.
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    // A stop of its own, so that the conversation scrolls by keys: named.
    m_scroll->setAccessibleName(QStringLiteral("Rozmowa"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("chatList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 16, 16, 16);
    m_listLayout->setSpacing(12);
    m_hint = new QLabel(QStringLiteral("Zwykły Claude — bez dostępu do plików i terminala. Zapytaj o kod, błąd, pomysł albo cokolwiek."), m_list);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setAlignment(Qt::AlignHCenter);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(0, 24, 0, 0);
    QFont hintFont = m_hint->font();
    hintFont.setPixelSize(13);
    m_hint->setFont(hintFont);
    m_listLayout->addWidget(m_hint);

    m_busyRow = new QWidget(m_list);
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    auto* spinner = new QProgressBar(m_busyRow);
    // An empty range from 0 to 0 makes Qt draw a moving busy indicator in place of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    auto* busyText = new QLabel(QStringLiteral("Claude pisze…"), m_busyRow);
    busyText->setObjectName(QStringLiteral("busyText"));
    auto* stop = new QPushButton(QStringLiteral("Przerwij"), m_busyRow);
    stop->setObjectName(QStringLiteral("stopButton"));
    busy->addWidget(spinner);
    busy->addWidget(busyText);
    busy->addWidget(stop);
    busy->addStretch(1);
    m_busyRow->setVisible(false);
    m_listLayout->addWidget(m_busyRow);
    // The stretch takes the spare height, so a short conversation stays at the top. The busy row
    // and this stretch must remain the last two items, because appendBubble() counts back from the
    // end to place a new row.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    // The viewport is watched, not the view itself, because its width is what limits the bubbles,
    // and it also changes when the vertical scroll bar comes or goes.
    m_scroll->viewport()->installEventFilter(this);
    root->addWidget(m_scroll, 1);
    root->addWidget(divider(this));

    // Input row.
    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(12, 12, 12, 12);
    inputRow->setSpacing(8);
    m_inputFrame = new QFrame(this);
    m_inputFrame->setObjectName(QStringLiteral("inputFrame"));
    auto* inputLayout = new QVBoxLayout(m_inputFrame);
    inputLayout->setContentsMargins(8, 8, 8, 8);
    m_input = new ChatInput(m_inputFrame);
    QFont inputFont = m_input->font();
    inputFont.setPixelSize(13);
    m_input->setFont(inputFont);
    m_input->setPlaceholderText(QStringLiteral("Napisz wiadomość… (%1 wyślij, %2 nowa linia)")
                                    .arg(keyText(QKeySequence(Qt::Key_Return)), keyText(QKeySequence(Qt::SHIFT | Qt::Key_Return))));
    // The placeholder is gone once typing starts; the name stays.
    m_input->setAccessibleName(QStringLiteral("Wiadomość do Claude"));
    m_input->setAccessibleDescription(m_input->placeholderText());
    inputLayout->addWidget(m_input);
    m_send = new AccentButton(QStringLiteral("Wyślij"), this);
    inputRow->addWidget(m_inputFrame, 1, Qt::AlignBottom);
    inputRow->addWidget(m_send, 0, Qt::AlignBottom);
    root->addLayout(inputRow);

    // Window-local keys.
    m_sendAction = addWindowKeyAction(this, QStringLiteral("Wyślij"), QKeySequence(Qt::CTRL | Qt::Key_Return), m_send);
    m_newAction = addWindowKeyAction(this, QStringLiteral("Nowa rozmowa"),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), m_new);

    // Button, shortcut and the field's own submit key all end in the same model slot, which checks
    // for blank text and a running turn itself.
    connect(m_send, &QPushButton::clicked, m_model, &ChatModel::send);
    connect(m_sendAction, &QAction::triggered, m_model, &ChatModel::send);
    connect(m_new, &QPushButton::clicked, m_model, &ChatModel::reset);
    connect(m_newAction, &QAction::triggered, m_model, &ChatModel::reset);
    connect(stop, &QPushButton::clicked, m_model, &ChatModel::cancel);
    connect(m_input, &ChatInput::submitted, m_model, &ChatModel::send);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] { m_model->setInput(m_input->toPlainText()); });
    // activated comes only from a choice made by the user, so setting the index in syncPicker()
    // does not write the model back to the preferences.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_model->setModel(m_picker->itemData(index).toString());
    });

    connect(m_model, &ChatModel::inputChanged, this, [this](const QString& text) {
        // While the user types, the field already equals the model's text and is left alone;
        // setPlainText() would move the cursor to the start and drop the undo history. The texts
        // differ when the model changes its input itself, as send() does when it empties it.
        if (m_input->toPlainText() != text) m_input->setPlainText(text);
        updateEnabled();
    });
    connect(m_model, &ChatModel::busyChanged, this, [this](bool busy) {
        m_busyRow->setVisible(busy);
        updateEnabled();
    });
    connect(m_model, &ChatModel::modelChanged, this, &ChatView::syncPicker);
    connect(m_model, &ChatModel::messageAppended, this, &ChatView::appendBubble);
    connect(m_model, &ChatModel::messagesCleared, this, &ChatView::clearBubbles);
    // Scroll once the list has its new height, not before.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        // The flag limits the jump to the time just after a message was added. At other times,
        // such as when a resize changes the range, the reader's position is kept.
        if (m_scrollPending) m_scroll->verticalScrollBar()->setValue(max);
    });

    // Signals sent before this view existed were missed, so picker, text, messages and busy state
    // are read from the model once.
    syncPicker();
    m_input->setPlainText(m_model->input());
    for (int i = 0; i < int(m_model->messages().size()); ++i) appendBubble(i);
    // Replaying stored messages raised the flag through appendBubble(); lowering it keeps a newly
    // made view from jumping to the end of an old conversation.
    m_scrollPending = false;
    m_busyRow->setVisible(m_model->busy());
    updateEnabled();
}

void ChatView::syncPicker()
{
    // An id that is not in the list gives -1, which leaves the picker with nothing selected and
    // the model's choice unchanged.
    const int index = m_picker->findData(m_model->model());
    const QSignalBlocker block(m_picker);
    m_picker->setCurrentIndex(index);
}

void ChatView::setColors(const TalvoCore::Themes::UIPalette& ui)
{
    // Each bubble was handed the address of m_ui, so the new palette must be stored before
    // applyColors() is called on them below.
    m_ui = ui;
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, ThemePalette::color(ui.muted));
    m_hint->setPalette(hintPalette);
    // The label is reached by the object name set in the constructor; the result is used
    // unchecked, so both names must change together.
    m_busyRow->findChild<QLabel*>(QStringLiteral("busyText"))->setPalette(hintPalette);
    m_inputFrame->setStyleSheet(QStringLiteral("#inputFrame { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                               "QPlainTextEdit { background: transparent; }")
                                    .arg(ThemePalette::color(ui.card).name(),
                                         ThemePalette::fieldOutline(ThemePalette::color(ui.line), ThemePalette::color(ui.card),
                                                                    ThemePalette::color(ui.text))
                                             .name()));
    // The colours come from the palette: a sheet's text colour would also
    // make the placeholder that colour at half strength, too faint to read.
    QPalette inputPalette = m_input->palette();
    inputPalette.setColor(QPalette::Text, ThemePalette::color(ui.text));
    inputPalette.setColor(QPalette::PlaceholderText, ThemePalette::dimText(ui));
    m_input->setPalette(inputPalette);
    // A plain line frame is drawn in the WindowText colour, which is why the divider colour is set
    // under that role.
    for (auto* line : findChildren<QFrame*>(QStringLiteral("divider"))) {
        QPalette p = line->palette();
        p.setColor(QPalette::WindowText, ThemePalette::color(ui.line));
        line->setPalette(p);
    }
    for (auto* bubble : m_bubbles) bubble->applyColors();
}

void ChatView::setActive(bool active)
{
    m_active = active;
    updateEnabled();
}

// Must run after any change to the text, the busy flag, the message list or the active state, as
// nothing here is bound automatically. The buttons ignore m_active, while the shortcuts need it
// too. With text typed during a running turn, sending is off but a new conversation is on, since
// reset() can also end the run.
void ChatView::updateEnabled()
{
    // Trimmed the same way as in send(), so a field holding only spaces and line breaks does not
    // offer a send that would do nothing.
    const bool hasText = !TalvoCore::Text::trimWhitespaceAndNewlines(m_model->input().toStdString()).empty();
    const bool canSend = !m_model->busy() && hasText;
    const bool canReset = !m_model->messages().empty() || m_model->busy();
    m_send->setAvailable(canSend);
    m_new->setAvailable(canReset);
    m_sendAction->setEnabled(canSend && m_active);
    m_newAction->setEnabled(canReset && m_active);
}

void ChatView::appendBubble(int index)
{
    const auto& message = m_model->messages()[std::size_t(index)];
    auto* row = new QWidget(m_list);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* bubble = new ChatBubble(message, &m_ui, row);
    const bool user = message.role == ChatModel::Message::Role::User;
    // A stretch before the bubble pushes the user's messages to the right; one after it keeps
    // replies and errors on the left.
    if (user) rowLayout->addStretch(1);
    rowLayout->addWidget(bubble, 0, Qt::AlignTop);
    if (!user) rowLayout->addStretch(1);
    m_bubbles.push_back(bubble);
    // Before the busy row and the closing stretch.
    m_listLayout->insertWidget(m_listLayout->count() - 2, row);
    m_hint->setVisible(false);
    // The new bubble has no width limit yet, and no resize event need follow to give it one.
    updateWidths();
    updateEnabled();

    // Raised before the layout has run, since the scroll range grows only later. It stays up for
    // 200 ms after the bubble is built, so several range changes in a row each scroll to the end.
    // A bubble that is not built yet starts that time from its built signal.
    m_scrollPending = true;
    auto settle = [this] { QTimer::singleShot(200, this, [this] { m_scrollPending = false; }); };
    if (bubble->isBuilt())
        settle();
    else
        connect(bubble, &ChatBubble::built, this, settle);
}

void ChatView::clearBubbles()
{
    for (auto* bubble : m_bubbles) {
        // The bubble is a child of its row, so deleting the row removes both. The deletion is
        // deferred, and m_bubbles is emptied before it happens, so no later loop meets a dead
        // pointer.
        QWidget* row = bubble->parentWidget();
        m_listLayout->removeWidget(row);
        row->deleteLater();
    }
    m_bubbles.clear();
    m_hint->setVisible(true);
    updateEnabled();
}

// The 32 is the list's left and right margin of 16 each. A viewport 600 wide gives 600 - 32 - 60 =
// 508; one 200 wide gives 108, which is raised to the floor of 120.
void ChatView::updateWidths()
{
    // No bubble comes nearer than 60 points to the opposite edge.
    const int width = std::max(120, m_scroll->viewport()->width() - 32 - 60);
    // Bubbles already at this width are skipped, which spares a new layout when only the
    // viewport's height changed.
    for (auto* bubble : m_bubbles)
        if (bubble->maximumWidth() != width) bubble->setMaximumWidth(width);
}

bool ChatView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) updateWidths();
    // The event is only observed here; the base class's answer lets it go on to the viewport.
    return QWidget::eventFilter(watched, event);
}

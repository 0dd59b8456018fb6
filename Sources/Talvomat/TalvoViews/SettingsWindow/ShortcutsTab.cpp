/*
 * Lists the main menu's commands with their shortcuts and lets the user record, clear or reset
 * them. A click on a key cap puts the row's path into the model as the one being recorded; the row
 * with that path lays a key catcher over its cap, and the pressed key goes through ShortcutRules
 * to the Shortcuts functions. Each outcome ends with a new revision, on which the tab builds the
 * whole list afresh, so rows are short-lived and what must last between them is kept in the model.
 */
#include "TalvoViews/SettingsWindow/ShortcutsTab.h"

#include "TalvoServices/Shortcuts.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/KeyCatcher.h"
#include "TalvoViews/SettingsWindow/SecondaryLabel.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/ShortcutRules.h"
#include "TalvoWidgets/SymbolIcon.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QFontMetrics>

#include <algorithm>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kRecordingText = QStringLiteral("Naciśnij skrót…");

} // namespace

// A row shows the state at the moment it was built: whether it has a reset button is settled here
// and changes only when a rebuild replaces the row. The path has been moved from by the time the
// body runs, so the code below uses m_path; the title is copied because the label still needs it.
ShortcutRow::ShortcutRow(QString path, QString title, QAction* action, bool overridden, SettingsModel& model,
                         QWidget* parent)
    : QWidget(parent)
    , m_path(std::move(path))
    , m_title(title)
    , m_action(action)
    , m_model(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    auto* name = new QLabel(title, this);
    name->setTextFormat(Qt::PlainText);
    row->addWidget(name);
    row->addStretch(1);
    if (overridden) {
        m_reset = new QToolButton(this);
        m_reset->setAutoRaise(true);
        m_reset->setToolTip(QStringLiteral("Przywróć domyślny"));
        m_reset->setAccessibleName(QStringLiteral("Przywróć domyślny"));
        m_reset->setIcon(SymbolIcon::icon(QStringLiteral("arrow.uturn.backward"), palette().color(QPalette::WindowText)));
        row->addWidget(m_reset);
        connect(m_reset, &QToolButton::clicked, this, [this] {
            Shortcuts::reset(m_model.preferences(), m_path, Shortcuts::mainMenu());
            // The rebuild runs inside this call and discards this very row; it survives until the
            // click handler returns because the old list is deleted later.
            m_model.bumpRevision();
        });
    }
    m_key = new QPushButton(this);
    // Tab reaches the key cap and Enter or Space starts recording.
    m_key->setFocusPolicy(Qt::StrongFocus);
    QFont keyFont = m_key->font();
    keyFont.setPixelSize(12);
    m_key->setFont(keyFont);
    // Wide enough for the longest usual combination, so the column of keys
    // stays even instead of each long one pushing out its own button.
    m_key->setMinimumWidth(std::max(110, QFontMetrics(keyFont).horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+W")) + 24));
    row->addWidget(m_key);
    connect(m_key, &QPushButton::clicked, this, [this] {
        m_model.setMessage(std::nullopt);
        // A click on the row being recorded stops the recording, and a click on another row moves
        // it there: with A recording, clicking B stores B's path, A puts its catcher away and B
        // creates one.
        m_model.setRecording(m_model.recording() == m_path ? std::nullopt : std::optional(m_path));
    });
    connect(&m_model, &SettingsModel::recordingChanged, this, &ShortcutRow::refresh);
    // Also covers a row built while its own path is being recorded: it starts with the catcher in
    // place.
    refresh();
}

// Brings the key cap in line with the model, either recording or showing the shortcut. It runs in
// all rows on each change of the recorded path, so it must be harmless when repeated; an empty
// optional equals no path, which leaves the rows in the second state.
void ShortcutRow::refresh()
{
    const bool recording = m_model.recording() == m_path;
    if (recording) {
        m_key->setText(kRecordingText);
        m_key->setAccessibleName(m_title + QStringLiteral(": ") + kRecordingText);
        QPalette tinted = m_key->palette();
        tinted.setColor(QPalette::Button, palette().color(QPalette::Highlight));
        tinted.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        m_key->setPalette(tinted);
        // A repeated refresh during the same recording keeps the catcher that is already there.
        if (!m_catcher) {
            m_catcher = new KeyCatcher(m_key);
            // It holds the focus while it records: a reader hears what it records for.
            m_catcher->setAccessibleName(m_key->accessibleName());
            m_catcher->setGeometry(m_key->rect());
            m_catcher->show();
            connect(m_catcher, &KeyCatcher::keyPressed, this, &ShortcutRow::finish);
        }
        return;
    }
    // An empty palette drops the recording tint, and the cap inherits its colours again.
    m_key->setPalette(QPalette());
    if (m_catcher) {
        // The keyboard stays on this key cap, not wherever Qt would put it next.
        if (m_catcher->hasFocus())
            m_key->setFocus(Qt::OtherFocusReason);
        // The catcher may be the sender of the signal being handled (keyPressed, finish,
        // setRecording, refresh), so it can't be deleted on the spot. Clearing the pointer
        // afterwards lets the next recording create a new one.
        m_catcher->deleteLater();
    }
    m_catcher = nullptr;
    const QString shown = m_action ? Shortcuts::display(m_action->shortcut()) : QString();
    m_key->setText(shown.isEmpty() ? QStringLiteral("brak") : shown);
    // The command it binds, then the key: the key alone says nothing.
    m_key->setAccessibleName(m_title + QStringLiteral(": ") + m_key->text());
}

// Cancel and Clear leave the message alone, since the click that began the recording has already
// emptied it. Refuse stores nothing and explains itself through the message.
void ShortcutRow::finish(QKeyCombination keys)
{
    const ShortcutRules::Decision decision = ShortcutRules::decide(keys);
    QMenuBar* menu = Shortcuts::mainMenu();
    switch (decision.kind) {
    case ShortcutRules::Decision::Kind::Cancel:
        break;
    case ShortcutRules::Decision::Kind::Clear:
        Shortcuts::clear(m_model.preferences(), m_path, menu);
        break;
    case ShortcutRules::Decision::Kind::Refuse:
        m_model.setMessage(decision.refusal);
        break;
    case ShortcutRules::Decision::Kind::Accept: {
        const QKeySequence sequence(keys);
        // Found before the item takes the combination.
        const QStringList clashes = Shortcuts::conflicts(sequence, m_path, menu);
        Shortcuts::assign(m_model.preferences(), m_path, sequence, menu);
        // A clash doesn't prevent the assignment; the message just names the other commands that
        // have the same combination.
        if (clashes.isEmpty())
            m_model.setMessage(std::nullopt);
        else
            m_model.setMessage(Shortcuts::display(sequence) + QStringLiteral(" ma też: ") + clashes.join(QStringLiteral(", "))
                               + QStringLiteral(". Zadziała pierwsza pozycja w menu."));
        break;
    }
    }
    // The recording ends before the revision grows. The other way round, the rebuilt row would
    // still find its path being recorded and open a new catcher. Ending it first also moves the
    // focus from the catcher to the key cap, where the rebuild finds it and hands it to the
    // replacement row.
    m_model.setRecording(std::nullopt);
    m_model.bumpRevision();
}

ShortcutsTab::ShortcutsTab(SettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    // The list below has its own frame; the hint and the button keep the
    // distance from the tab's frame that the other tabs' contents have.
    top->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                            style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                            style()->pixelMetric(QStyle::PM_LayoutRightMargin), 0);
    top->addWidget(new SecondaryLabel(
                       QStringLiteral("Kliknij skrót i naciśnij nową kombinację. Esc anuluje, Backspace usuwa skrót."), this),
                   1);
    m_resetAll = new QPushButton(QStringLiteral("Przywróć domyślne"), this);
    top->addWidget(m_resetAll);
    column->addLayout(top);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont messageFont = m_message->font();
    messageFont.setPixelSize(12);
    m_message->setFont(messageFont);
    QPalette orange = m_message->palette();
    orange.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    m_message->setPalette(orange);
    column->addWidget(m_message);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    // No stop of its own: Tab goes through its keys, and scrolls them into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);

    connect(m_resetAll, &QPushButton::clicked, this, [this] {
        Shortcuts::resetAll(m_model.preferences(), Shortcuts::mainMenu());
        m_model.setMessage(std::nullopt);
        m_model.bumpRevision();
    });
    connect(&m_model, &SettingsModel::messageChanged, this, &ShortcutsTab::refreshMessage);
    connect(&m_model, &SettingsModel::revisionChanged, this, &ShortcutsTab::rebuild);
    refreshMessage();
    rebuild();
}

// Searches the list now in the scroll area and gives null for a path it lacks. The pointer is good
// only until the next rebuild, so keep the path rather than the row.
ShortcutRow* ShortcutsTab::row(const QString& path) const
{
    if (!m_scroll->widget())
        return nullptr;
    for (ShortcutRow* row : m_scroll->widget()->findChildren<ShortcutRow*>())
        if (row->path() == path)
            return row;
    return nullptr;
}

void ShortcutsTab::showEvent(QShowEvent* event)
{
    // The menu may have changed since the last look (an item renamed, a shortcut set elsewhere).
    rebuild();
    QWidget::showEvent(event);
}

void ShortcutsTab::refreshMessage()
{
    // Without a message the label is hidden as well as emptied, so the layout gives it no space.
    m_message->setText(m_model.message().value_or(QString()));
    m_message->setVisible(m_model.message().has_value());
}

// Replaces the whole list instead of updating rows. Scroll position and focused path are read from
// the old list first and applied to the new one last. The overrides are read once and decide both
// the common reset button and the reset button of each row.
void ShortcutsTab::rebuild()
{
    const QMap<QString, QString> overrides = m_model.preferences().shortcutOverrides();
    m_resetAll->setEnabled(!overrides.isEmpty());

    const int scrolled = m_scroll->verticalScrollBar()->value();
    // A keyboard user on a key cap (or recording in it) stays on that key cap.
    QString focusedPath;
    if (QWidget* focused = QApplication::focusWidget(); focused && m_scroll->widget())
        for (ShortcutRow* row : m_scroll->widget()->findChildren<ShortcutRow*>())
            if (row->isAncestorOf(focused))
                focusedPath = row->path();
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    QString currentMenu;
    for (const Shortcuts::Entry& entry : Shortcuts::entries(Shortcuts::mainMenu())) {
        // A header is added whenever the menu name differs from the previous entry's, so entries
        // of one menu must come together: A, A, B gives two headers, while A, B, A would give
        // three.
        if (entry.menu != currentMenu) {
            currentMenu = entry.menu;
            auto* header = new QLabel(entry.menu, list);
            header->setTextFormat(Qt::PlainText);
            QFont bold = header->font();
            bold.setWeight(QFont::DemiBold);
            header->setFont(bold);
            // The layout is still empty at the first header, which gets 2 px above it; later ones
            // get 12 px to set their group apart.
            header->setContentsMargins(4, rows->count() ? 12 : 2, 0, 4);
            rows->addWidget(header);
        }
        rows->addWidget(new ShortcutRow(entry.path, entry.title, entry.action, overrides.contains(entry.path), m_model, list));
    }
    rows->addStretch(1);
    // The row whose catcher reported is still on the stack: the old list goes later.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    // QScrollArea deletes at once a widget that is still set when another arrives, hence the old
    // list had to be taken out before this line.
    m_scroll->setWidget(list);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // If the focused command has left the menu, no row is found and the focus is not moved.
    if (ShortcutRow* focused = focusedPath.isEmpty() ? nullptr : row(focusedPath))
        focused->keyButton()->setFocus(Qt::OtherFocusReason);
}

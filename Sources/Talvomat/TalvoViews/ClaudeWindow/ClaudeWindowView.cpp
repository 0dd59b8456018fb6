#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/ClaudeWindow/ChatInput.h"
#include "TalvoViews/ClaudeWindow/ChatView.h"
#include "TalvoViews/ClaudeWindow/WriterView.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/EnterPressesButtons.h"
#include "TalvoWidgets/SegmentedControl.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

ClaudeWindowView::ClaudeWindowView(WriterModel* writer, ChatModel* chat, ClaudeWindowState* state, Preferences& preferences,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_preferences(preferences)
    , m_state(state)
{
    // A plain widget as a top-level window: say so, as Qt does for dialogs.
    AccessibleFactory::setRole(this, QAccessible::Window);
    enterPressesButtons();
    setWindowTitle(QStringLiteral("Claude"));
    setObjectName(QStringLiteral("claudeWindow"));
    setMinimumSize(760, 560);
    resize(820, 640);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QStringList labels;
    for (auto tab : kClaudeTabs) labels << rawValue(tab);
    m_switch = new SegmentedControl(labels, this);
    m_switch->setFixedWidth(240);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 16, 16, 0);
    top->addWidget(m_switch);
    top->addStretch(1);
    root->addLayout(top);

    m_stack = new QStackedWidget(this);
    m_chat = new ChatView(chat, m_stack);
    m_writer = new WriterView(writer, m_stack);
    m_stack->addWidget(m_chat);
    m_stack->addWidget(m_writer);
    root->addWidget(m_stack, 1);

    connect(m_switch, &SegmentedControl::chosen, this, [this](int index) { m_state->setTab(kClaudeTabs[std::size_t(index)]); });
    connect(m_state, &ClaudeWindowState::tabChanged, this, &ClaudeWindowView::showTab);
    showTab(m_state->tab());

    const QByteArray frame = m_preferences.claudeWindowFrame();
    m_placed = !frame.isEmpty() && restoreGeometry(frame);
    m_frameRestored = true;
}

void ClaudeWindowView::placeOnce()
{
    if (m_placed) return;
    m_placed = true;
    // On the screen of the window the user asked from: the main window.
    QWidget* from = QApplication::activeWindow();
    if (!from || from == this) {
        from = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != this && top->isVisible() && qobject_cast<QMainWindow*>(top)) from = top;
    }
    QScreen* screen = from ? from->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    // A screen smaller than the window keeps the title bar within reach.
    move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
}

void ClaudeWindowView::showTab(ClaudeTab tab)
{
    const bool chat = tab == ClaudeTab::Czat;
    m_switch->setCurrent(chat ? 0 : 1);
    m_stack->setCurrentWidget(chat ? static_cast<QWidget*>(m_chat) : m_writer);
    m_chat->setActive(chat);
    m_writer->setActive(!chat);
}

void ClaudeWindowView::focusMessageField()
{
    QWidget* field = m_stack->currentWidget() == m_chat ? static_cast<QWidget*>(m_chat->input())
                                                        : static_cast<QWidget*>(m_writer->instructionField());
    field->setFocus(Qt::OtherFocusReason);
}

void ClaudeWindowView::setColors(const TalvoCore::Themes::UIPalette& ui)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemePalette::color(ui.background));
    setPalette(palette);
    setAutoFillBackground(true);
    m_chat->setColors(ui);
    m_writer->setColors(ui);
}

void ClaudeWindowView::saveFrame()
{
    if (m_frameRestored && isVisible()) m_preferences.setClaudeWindowFrame(saveGeometry());
}

void ClaudeWindowView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    saveFrame();
}

void ClaudeWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    saveFrame();
}

void ClaudeWindowView::hideEvent(QHideEvent* event)
{
    if (m_frameRestored) m_preferences.setClaudeWindowFrame(saveGeometry());
    QWidget::hideEvent(event);
}

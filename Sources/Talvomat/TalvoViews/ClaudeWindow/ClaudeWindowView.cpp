#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/ClaudeWindow/ChatInput.h"
#include "TalvoViews/ClaudeWindow/ChatView.h"
#include "TalvoViews/ClaudeWindow/WriterView.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/EnterPressesButtons.h"
#include "TalvoWidgets/ScrollingBody.h"
#include "TalvoWidgets/SegmentedControl.h"
#include "TalvoWidgets/WindowFitter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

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
    m_fitter = new WindowFitter(this, kMinimumSize);
    resize(kDefaultSize);

    // On a screen lower than the content needs at the least, it scrolls.
    auto* body = new ScrollingBodyWidget(this);
    auto* root = new QVBoxLayout(body);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QStringList labels;
    for (auto tab : kClaudeTabs) labels << rawValue(tab);
    m_switch = new SegmentedControl(labels, body);
    m_switch->setFixedWidth(240);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 16, 16, 0);
    top->addWidget(m_switch);
    top->addStretch(1);
    root->addLayout(top);

    m_stack = new QStackedWidget(body);
    m_chat = new ChatView(chat, m_stack);
    m_writer = new WriterView(writer, m_stack);
    m_stack->addWidget(m_chat);
    m_stack->addWidget(m_writer);
    root->addWidget(m_stack, 1);
    addScrollingBody(this, body, QSize(0, 0));

    connect(m_switch, &SegmentedControl::chosen, this, [this](int index) { m_state->setTab(kClaudeTabs[std::size_t(index)]); });
    connect(m_state, &ClaudeWindowState::tabChanged, this, &ClaudeWindowView::showTab);
    showTab(m_state->tab());

    const QByteArray frame = m_preferences.claudeWindowFrame();
    m_placed = !frame.isEmpty() && restoreGeometry(frame);
    // Saved on another screen, at another scale or on another platform.
    if (m_placed)
        m_fitter->fit();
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
    m_fitter->centreOver(WindowFitter::usableArea(screen), size());
}

void ClaudeWindowView::keyPressEvent(QKeyEvent* event)
{
    // As the settings and the extensions windows do: an Escape that no field
    // used closes the window, which only hides it, as the close shortcut
    // does: a draft and a reply still coming in are there when it comes back.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClaudeWindowView::showTab(ClaudeTab tab)
{
    const bool chat = tab == ClaudeTab::Czat;
    m_switch->setCurrent(chat ? 0 : 1);
    m_stack->setCurrentWidget(chat ? static_cast<QWidget*>(m_chat) : m_writer);
    // The window needs what the tab shown needs: the writer's rows do not
    // make the chat scroll on a low screen.
    m_chat->setSizePolicy(chat ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                          chat ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_writer->setSizePolicy(chat ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                            chat ? QSizePolicy::Ignored : QSizePolicy::Preferred);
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

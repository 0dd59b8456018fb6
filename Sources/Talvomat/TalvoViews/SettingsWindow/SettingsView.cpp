#include "TalvoViews/SettingsWindow/SettingsView.h"

#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/AppearanceTab.h"
#include "TalvoViews/SettingsWindow/NotificationsTab.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/ShortcutsTab.h"
#include "TalvoViews/SettingsWindow/TerminalTab.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/EnterPressesButtons.h"
#include "TalvoWidgets/ScrollingBody.h"
#include "TalvoWidgets/SymbolIcon.h"
#include "TalvoWidgets/WindowFitter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

struct TabItem {
    SettingsTab tab;
    QString label;
    QString symbol;
};

const TabItem kTabItems[] = {
    {SettingsTab::Wyglad, QStringLiteral("Wygląd"), QStringLiteral("paintpalette")},
    {SettingsTab::Terminal, QStringLiteral("Terminal"), QStringLiteral("terminal")},
    {SettingsTab::Powiadomienia, QStringLiteral("Powiadomienia"), QStringLiteral("bell")},
    {SettingsTab::Skroty, QStringLiteral("Skróty"), QStringLiteral("command")},
};

} // namespace

SettingsView::SettingsView(ThemeManager& themes, SettingsModel& model, Notifier* notifier, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
{
    // A plain widget as a top-level window: say so, as Qt does for dialogs.
    AccessibleFactory::setRole(this, QAccessible::Window);
    enterPressesButtons();
    // Titled, closable, resizable; no minimise button (the window manager may still offer one).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(QStringLiteral("Ustawienia"));
    setObjectName(QStringLiteral("settingsWindow"));
    m_fitter = new WindowFitter(this, kMinimumSize);
    resize(kDefaultSize);

    auto* body = new QWidget(this);
    auto* root = new QVBoxLayout(body);
    root->setContentsMargins(16, 16, 16, 16);
    addScrollingBody(this, body, kMinimumSize);
    m_tabs = new QTabWidget(body);
    // Its tab bar is the stop (Tab landed on the pages' frame as well, once
    // round, with nothing to say). The frame stops being the bar's focus
    // proxy (it would say it had the focus whenever the bar has it), and its
    // policy, which reached the bar through that, is given back to the bar.
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setFocusProxy(nullptr);
    m_tabs->tabBar()->setFocusPolicy(Qt::TabFocus);
    m_tabs->setAccessibleName(QStringLiteral("Ustawienia"));
    m_tabs->tabBar()->setAccessibleName(QStringLiteral("Strony ustawień"));
    AccessibleFactory::nameTabBar(m_tabs->tabBar());
    m_tabs->setDocumentMode(false);
    root->addWidget(m_tabs);

    m_appearance = new AppearanceTab(themes, model, m_tabs);
    m_terminal = new TerminalTab(model, m_tabs);
    m_notifications = new NotificationsTab(model, notifier, m_tabs);
    m_shortcuts = new ShortcutsTab(model, m_tabs);
    QWidget* pages[] = {m_appearance, m_terminal, m_notifications, m_shortcuts};
    for (std::size_t i = 0; i < std::size(pages); ++i)
        m_tabs->addTab(pages[i], kTabItems[i].label);
    refreshIcons();

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(kTabItems)))
            m_model.setTab(kTabItems[index].tab);
    });
    connect(&m_model, &SettingsModel::tabChanged, this, &SettingsView::showTab);
    showTab();
}

void SettingsView::showTab()
{
    for (int i = 0; i < static_cast<int>(std::size(kTabItems)); ++i)
        if (kTabItems[i].tab == m_model.tab() && m_tabs->currentIndex() != i)
            m_tabs->setCurrentIndex(i);
}

void SettingsView::refreshIcons()
{
    const QColor tint = palette().color(QPalette::WindowText);
    for (int i = 0; i < m_tabs->count() && i < static_cast<int>(std::size(kTabItems)); ++i)
        m_tabs->setTabIcon(i, SymbolIcon::icon(kTabItems[i].symbol, tint));
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void SettingsView::restoreFrame()
{
    m_fitter->centre(kDefaultSize);
    if (const QByteArray frame = m_model.preferences().settingsWindowFrame(); !frame.isEmpty())
        restoreGeometry(frame);
    m_fitter->fit();
    m_frameRestored = true;
}

void SettingsView::saveFrame()
{
    if (m_frameRestored && isVisible())
        m_model.preferences().setSettingsWindowFrame(saveGeometry());
}

void SettingsView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    saveFrame();
}

void SettingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    saveFrame();
}

void SettingsView::hideEvent(QHideEvent* event)
{
    if (m_frameRestored)
        m_model.preferences().setSettingsWindowFrame(saveGeometry());
    // Closing (or hiding) ends a shortcut recording.
    m_model.setRecording(std::nullopt);
    QWidget::hideEvent(event);
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // As a dialog does: an Escape that no field used (a shortcut being
    // recorded takes it to cancel) closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "TalvoViews/SettingsWindow/SettingsWindowController.h"

#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoSettings/TerminalPrefs.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"

#include <QGuiApplication>
#include <QScreen>


SettingsWindowController::SettingsWindowController(ThemeManager& themes, Notifier* notifier, QObject* parent)
    : QObject(parent)
    , m_themes(themes)
    , m_model(new SettingsModel(this))
    , m_window(new SettingsView(themes, *m_model, notifier))
{
    // Centred first; a frame saved in an earlier run then replaces it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), m_window->size());
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->restoreFrame();

    applyTheme();
    connect(&m_themes, &ThemeManager::currentChanged, this, &SettingsWindowController::applyTheme);
    // Queued: the model's own assignment announces again, and the second
    // round must find the values equal instead of recursing.
    connect(TerminalFontNotifier::instance(), &TerminalFontNotifier::fontChanged, this,
            &SettingsWindowController::copyStoredFontSize, Qt::QueuedConnection);
}

SettingsWindowController::~SettingsWindowController()
{
    delete m_window;
}

void SettingsWindowController::show(std::optional<SettingsTab> tab)
{
    if (tab && *tab != m_model->tab())
        m_model->setTab(*tab);
    m_model->reloadSwitches();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SettingsWindowController::applyTheme()
{
    m_window->setPalette(ThemePalette::palette(m_themes.current()));
}

void SettingsWindowController::copyStoredFontSize()
{
    const double stored = TerminalPrefs::fontSize();
    if (stored != m_model->fontSize())
        m_model->setFontSize(stored);
}

/*
 * Owns the settings window and its model, keeps the window's palette in step with the current
 * theme, and brings the window forward on request.
 */
#include "SettingsWindow/SettingsWindowController.h"

#include "Services/ThemeManager.h"
#include "Services/ThemePalette.h"
#include "SettingsWindow/SettingsModel.h"
#include "SettingsWindow/SettingsView.h"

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
}

SettingsWindowController::~SettingsWindowController()
{
    // Deleted by hand, as no parent is passed to it; this happens before QObject deletes the child
    // model that the view was given.
    delete m_window;
}

void SettingsWindowController::show(std::optional<SettingsTab> tab)
{
    // No tab given leaves the current one selected.
    if (tab && *tab != m_model->tab())
        m_model->setTab(*tab);
    // show() alone would leave a minimised window minimised.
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

/*
 * Builds the model, then the window over it, and from then on passes theme changes to the window
 * as a palette. A request to show a tab goes through the model, whose signal makes the window
 * switch pages.
 */
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"

#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoWidgets/WindowActivation.h"
#include "TalvoWidgets/WindowFitter.h"


SettingsWindowController::SettingsWindowController(ThemeManager& themes, Preferences& preferences, Notifier* notifier,
                                                   QObject* parent)
    : QObject(parent)
    , m_themes(themes)
    , m_model(new SettingsModel(preferences, this))
    , m_window(new SettingsView(themes, *m_model, notifier))
{
    // Centred first; a frame saved in an earlier run then replaces it.
    m_window->restoreFrame();

    // The connection below hears later changes only, so the theme already in force is applied
    // here.
    applyTheme();
    connect(&m_themes, &ThemeManager::currentChanged, this, &SettingsWindowController::applyTheme);
}

SettingsWindowController::~SettingsWindowController()
{
    // The window has no parent to delete it and holds a reference to the model. Deleting it here
    // puts it ahead of the model, a child of this object that ~QObject deletes afterwards.
    delete m_window;
}

void SettingsWindowController::show(std::optional<SettingsTab> tab)
{
    if (tab && *tab != m_model->tab())
        m_model->setTab(*tab);
    if (!m_window->isVisible()) // the screens may have changed since
        m_window->fitter()->fit();
    WindowActivation::bringForward(m_window);
}

void SettingsWindowController::applyTheme()
{
    m_window->setPalette(ThemePalette::palette(m_themes.current()));
}

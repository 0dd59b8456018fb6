#pragma once

// Owns the extensions window and its model for the rest of the run: made on
// the first use of the menu item, then every opening refreshes the catalogue,
// the skills, the translations and the marketplaces and brings the window to
// the front. The window takes the theme's palette once, when it is made
// (dark or light, its background from the theme), and keeps it. It always
// opens centred at 1040 × 700.

#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Themes/Theme.h"

#include <QObject>

#include <functional>

class ExtensionsModel;
class ExtensionsView;

class ExtensionsWindowController : public QObject {
    Q_OBJECT
public:
    /// `environment` is asked at every command (the shell hands in the session environment).
    ExtensionsWindowController(const TalvoCore::Themes::Theme& theme,
                               std::function<TalvoCore::Support::Environment()> environment, QObject* parent = nullptr);
    ~ExtensionsWindowController() override;

    /// The four refreshes, then the window to the front.
    void show();

    ExtensionsModel* model() const { return m_model; }
    ExtensionsView* window() const { return m_window; }

private:
    ExtensionsModel* m_model;
    ExtensionsView* m_window;
};

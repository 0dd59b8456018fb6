#pragma once

// The "Rozszerzenia Claude" window: a bar with the tab switch and the search
// field (hidden on the marketplace tab; the text stays in the model), a short
// explanation of the tab, the tab's pane, and a banner with the model's
// message. While the model holds skill candidates, the review sheet is open
// over the window; closing it any other way empties them.

#include "TalvoCore/Themes/Theme.h"

#include <QSize>
#include <QWidget>

class CandidatesSheet;
class ExtensionsModel;
class MarketplacesPane;
class PluginsPane;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class SegmentedControl;
class SkillsPane;
class WindowFitter;

class ExtensionsView : public QWidget {
    Q_OBJECT
public:
    /// The window takes `theme`'s palette once (dark or light, the background
    /// from the theme) and keeps it; the parts below are made in it.
    ExtensionsView(ExtensionsModel* model, const TalvoCore::Themes::Theme& theme, QWidget* parent = nullptr);

    SegmentedControl* tabs() const { return m_tabs; }
    QLineEdit* search() const { return m_search; }
    QLabel* intro() const { return m_intro; }
    QLabel* banner() const { return m_banner; }
    QPushButton* bannerButton() const { return m_bannerOK; }
    QWidget* bannerBox() const { return m_bannerBox; }
    PluginsPane* pluginsPane() const { return m_plugins; }
    SkillsPane* skillsPane() const { return m_skills; }
    MarketplacesPane* marketplacesPane() const { return m_marketplaces; }
    CandidatesSheet* sheet() const { return m_sheet; }

    static QString introText(int tab);
    /// Keeps the window inside the screen it lands on.
    WindowFitter* fitter() const { return m_fitter; }

    static constexpr QSize kDefaultSize{1040, 700};
    /// Below it (a small screen) the window's content scrolls.
    static constexpr QSize kMinimumSize{820, 520};

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showTab();
    void showMessage();
    void syncSheet();

    ExtensionsModel* m_model;
    SegmentedControl* m_tabs;
    QLineEdit* m_search;
    QLabel* m_intro;
    QStackedWidget* m_panes;
    PluginsPane* m_plugins;
    SkillsPane* m_skills;
    MarketplacesPane* m_marketplaces;
    QWidget* m_bannerBox;
    QLabel* m_banner;
    QPushButton* m_bannerOK;
    CandidatesSheet* m_sheet = nullptr;
    WindowFitter* m_fitter;
    bool m_closingSheet = false;
};

#include "TalvoViews/Extensions/ExtensionsWindowController.h"

#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoWidgets/WindowActivation.h"
#include "TalvoWidgets/WindowFitter.h"

ExtensionsWindowController::ExtensionsWindowController(const TalvoCore::Themes::Theme& theme,
                                                       std::function<TalvoCore::Support::Environment()> environment,
                                                       QObject* parent)
    : QObject(parent)
    , m_model(new ExtensionsModel(std::move(environment), this))
    , m_window(nullptr)
{
    // The palette of this moment: children, menus and the sheet inherit it,
    // and later theme changes do not reach this window.
    m_window = new ExtensionsView(m_model, theme);
    m_window->setWindowTitle(QStringLiteral("Rozszerzenia Claude"));
    m_window->setObjectName(QStringLiteral("TalvomatExtensions"));
    m_window->fitter()->centre(ExtensionsView::kDefaultSize);
}

ExtensionsWindowController::~ExtensionsWindowController() { delete m_window; }

void ExtensionsWindowController::show()
{
    m_model->reloadPlugins();
    m_model->setSkills(m_model->store().list());
    m_model->translateVisible();
    m_model->reloadMarketplaces();
    if (!m_window->isVisible()) // the screens may have changed since
        m_window->fitter()->fit();
    WindowActivation::bringForward(m_window);
}

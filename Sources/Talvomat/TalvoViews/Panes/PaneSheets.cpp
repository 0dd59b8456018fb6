/*
 * Builds each sheet's view, wires its signals and returns it with no parent given here, so the
 * caller has to take it over.
 */
#include "TalvoViews/Panes/PaneSheets.h"

#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/ButtonsEditorModel.h"
#include "TalvoViews/Panes/ButtonsEditorView.h"
#include "TalvoViews/Panes/ComposeView.h"

PaneSheets::PaneSheets(const Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

QWidget* PaneSheets::makeButtonsEditor(const QString& project, std::vector<TalvoCore::Workspace::CommandButton> buttons,
                                       ThemeManager& themes, ButtonsFinish finish)
{
    auto* model = new ButtonsEditorModel(std::move(buttons));
    auto* view = new ButtonsEditorView(project, themes.current().ui, std::move(finish), *model);
    // The view's constructor needs the model first, so the model starts without a parent and is
    // handed over here, to be deleted with the view.
    model->setParent(view);
    // A theme chosen while the editor is open reaches it too (the sheet follows the window's palette).
    connect(&themes, &ThemeManager::currentChanged, view, [view, manager = &themes] { view->applyTheme(manager->current().ui); });
    return view;
}

ComposerSheet* PaneSheets::makeComposer(const QString& text, const QString& target, ComposeFinish finish)
{
    auto* view = new ComposeView(text, target, m_preferences);
    // With the view as context too, the callback goes away with the view.
    connect(view, &ComposeView::finished, view, std::move(finish));
    return view;
}

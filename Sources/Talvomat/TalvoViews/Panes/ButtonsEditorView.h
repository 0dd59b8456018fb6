#pragma once

// The editor of one project's command buttons: the list on the left with
// "Dodaj" (an empty button or a copy of a ready-made one), remove and move
// buttons below it, the selected button's fields on the right, and
// "Anuluj"/"Zapisz" at the bottom. It edits the model it is given and
// reports once through onFinish: the list exactly as edited for "Zapisz",
// nothing for "Anuluj". Return and Escape are the sheet's: "Zapisz" is the
// default button, and the dialog turns Escape into a rejection, which the
// opener treats as "Anuluj".

#include "TalvoCore/Themes/UIPalette.h"
#include "TalvoCore/Workspace/CommandButton.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ButtonsEditorModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

class ButtonsEditorView : public QWidget {
    Q_OBJECT
public:
    using Finish = std::function<void(std::optional<std::vector<TalvoCore::Workspace::CommandButton>>)>;

    ButtonsEditorView(const QString& project, const TalvoCore::Themes::UIPalette& ui, Finish onFinish,
                      ButtonsEditorModel& model, QWidget* parent = nullptr);

    /// What a row of the list shows for a name.
    static QString rowTitle(const std::string& name);
    /// "Puść testy — Claude", "git status — terminal".
    static QString presetTitle(const TalvoCore::Workspace::CommandButton& preset);

    // The parts, for tests.
    QLabel* titleLabel() const { return m_title; }
    QListWidget* list() const { return m_list; }
    QMenu* addMenu() const { return m_addMenu; }
    QToolButton* removeButton() const { return m_remove; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* targetPicker() const { return m_target; }
    QLabel* textCaption() const { return m_caption; }
    QPlainTextEdit* textEditor() const { return m_text; }
    /// The text shown instead of the form when nothing is selected.
    QLabel* emptyHint() const { return m_hint; }
    /// True while the form (not the hint) is shown.
    bool showsForm() const;
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

    /// Takes the theme's colours: at the start, and when the theme changes while the editor is open.
    void applyTheme(const TalvoCore::Themes::UIPalette& ui);

private:
    void showList();
    void showSelection();
    /// Writes the form's fields into the selected button.
    void editSelected(const std::function<void(TalvoCore::Workspace::CommandButton&)>& change);
    void finish(std::optional<std::vector<TalvoCore::Workspace::CommandButton>> result);

    ButtonsEditorModel& m_model;
    Finish m_onFinish;
    bool m_finished = false;
    /// Set while the view writes into its own fields, so that is no edit.
    bool m_filling = false;
    QColor m_symbolColor;

    QLabel* m_title = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QMenu* m_addMenu = nullptr;
    QToolButton* m_remove = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QStackedWidget* m_side = nullptr;
    QWidget* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_target = nullptr;
    QLabel* m_caption = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_hint = nullptr;
    QList<QLabel*> m_secondary; ///< labels in the secondary colour
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

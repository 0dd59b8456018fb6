#pragma once

// The working copy of one project's command buttons while the editor is
// open, with the selected button. Nothing is checked here: empty names,
// empty texts and a thirteenth button are all fine while editing (the store
// cleans the list when it is saved). Each signal fires only on a real change.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/CommandButton.h"

#include <QObject>

#include <optional>
#include <vector>

class ButtonsEditorModel : public QObject {
    Q_OBJECT
public:
    /// The first button is selected; none for an empty list.
    explicit ButtonsEditorModel(std::vector<TalvoCore::Workspace::CommandButton> buttons, QObject* parent = nullptr);

    const std::vector<TalvoCore::Workspace::CommandButton>& buttons() const { return m_buttons; }
    const std::optional<TalvoCore::Support::Uuid>& selection() const { return m_selection; }

    void setButtons(std::vector<TalvoCore::Workspace::CommandButton> buttons);
    void setSelection(std::optional<TalvoCore::Support::Uuid> id);

    /// The position of the first button with the id; nullopt for none.
    std::optional<std::size_t> index(const std::optional<TalvoCore::Support::Uuid>& id) const;

    /// Appends the button and selects it.
    void add(const TalvoCore::Workspace::CommandButton& button);
    /// Removes the button; the one that followed it is selected, else the
    /// new last one, else nothing. An unknown id changes nothing.
    void remove(const TalvoCore::Support::Uuid& id);
    /// Swaps the button with the one `delta` places away when that place
    /// exists; the moved button stays selected.
    void move(const TalvoCore::Support::Uuid& id, int delta);
    /// Replaces the button at `position`; ignored when nothing is there any more.
    void edit(std::size_t position, const TalvoCore::Workspace::CommandButton& button);

signals:
    void buttonsChanged();
    void selectionChanged();

private:
    std::vector<TalvoCore::Workspace::CommandButton> m_buttons;
    std::optional<TalvoCore::Support::Uuid> m_selection;
};

#pragma once

// The review of found skills before anything is installed: one row per
// candidate with its tick, file count, whether it replaces an installed
// skill, its description and the risk scan's warnings (a candidate with
// warnings starts unticked), and the install button for the ticked ones.
// Window-modal over the extensions window. Return installs (never when
// nothing is ticked), Escape cancels; no row button takes Return.

#include <QDialog>

class ExtensionsModel;
class QPushButton;
class QVBoxLayout;

class CandidatesSheet : public QDialog {
    Q_OBJECT
public:
    CandidatesSheet(ExtensionsModel* model, QWidget* parent);

    QPushButton* installButton() const { return m_install; }
    QPushButton* cancelButton() const { return m_cancel; }
    /// Rebuilds the rows from the model's candidates (a later preparation may bring new ones).
    void rebuild();

private:
    void updateInstall();

    ExtensionsModel* m_model;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QPushButton* m_cancel;
    QPushButton* m_install;
};

#pragma once

// The "Skille" tab: a field for a source (GitHub address, folder or ZIP)
// with a disk chooser, the installed skills (a pill switches one on or off;
// the context menu shows its folder, opens its SKILL.md or moves it to the
// trash), or an empty state offering Anthropic's skills; counts below.
// Skills are few, so each row is a widget of its own.

#include <QWidget>

class BusySpinner;
class ExtensionsModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

class SkillsPane : public QWidget {
    Q_OBJECT
public:
    explicit SkillsPane(ExtensionsModel* model, QWidget* parent = nullptr);

    QLineEdit* sourceField() const { return m_source; }
    QPushButton* checkButton() const { return m_check; }
    QPushButton* anthropicButton() const { return m_anthropic; }
    QListWidget* list() const { return m_list; }
    QLabel* footer() const { return m_footer; }
    /// Shown while a source is read or skills are installed.
    QWidget* spinner() const;
    bool showsEmptyState() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void updateFooter();
    void chooseOnDisk(bool folder);
    void queueVisibleRows();

    ExtensionsModel* m_model;
    QLineEdit* m_source;
    QPushButton* m_check;
    BusySpinner* m_spinner;
    QStackedWidget* m_middle;
    QPushButton* m_anthropic;
    QListWidget* m_list;
    QLabel* m_footer;
    bool m_restoring = false;
};

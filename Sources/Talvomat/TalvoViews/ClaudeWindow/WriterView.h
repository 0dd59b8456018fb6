#pragma once

// The "Pisarz" tab: kind, tone and model; material and instruction; "Napisz"
// with the busy row; the editable result with its report and tells; and the
// buttons that clean, rewrite and copy it. All logic beyond enabling lives in
// the model.

#include "TalvoViews/ClaudeWindow/WriterModel.h"

#include "TalvoCore/Themes/UIPalette.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class WriterView : public QWidget {
    Q_OBJECT
public:
    WriterView(WriterModel* model, QWidget* parent = nullptr);

    void setColors(const TalvoCore::Themes::UIPalette& ui);
    /// Only the visible tab's shortcuts are live (two tabs share Ctrl+Return).
    void setActive(bool active);

    QComboBox* kindPicker() const { return m_kind; }
    QComboBox* tonePicker() const { return m_tone; }
    QComboBox* modelPicker() const { return m_modelPicker; }
    QPlainTextEdit* materialEditor() const { return m_material; }
    QLineEdit* instructionField() const { return m_instruction; }
    QPlainTextEdit* resultEditor() const { return m_result; }
    QPushButton* writeButton() const { return m_write; }
    QPushButton* cleanButton() const { return m_clean; }
    QPushButton* humanizeButton() const { return m_humanize; }
    QPushButton* copyButton() const { return m_copy; }
    QCheckBox* straightQuotesBox() const { return m_straight; }
    QWidget* busyRow() const { return m_busyRow; }
    QLabel* errorLine() const { return m_error; }
    QLabel* reportLine() const { return m_report; }
    QLabel* tellsLine() const { return m_tells; }
    QAction* writeAction() const { return m_writeAction; }
    QAction* copyAction() const { return m_copyAction; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of the constructor, in their order.
    QLabel* sectionLabel(const QString& text);
    /// A plain-text editor at least `lines` lines high.
    QPlainTextEdit* makeEditor(int lines);
    QLayout* buildChoices();
    QLayout* buildActionRow();
    QLayout* buildResultHeader(QLabel*& title);
    QWidget* buildRunLines();
    QLayout* buildFooter();
    void addWindowKeys();
    void connectControls();
    void connectModel();

    void refresh();
    void write();
    void syncPickers();

    WriterModel* m_model;
    TalvoCore::Themes::UIPalette m_ui;
    bool m_active = true;
    QComboBox* m_kind;
    QComboBox* m_tone;
    QComboBox* m_modelPicker;
    QPlainTextEdit* m_material;
    QLineEdit* m_instruction;
    QWidget* m_busyRow;
    QLabel* m_busyText;
    QPushButton* m_write;
    QCheckBox* m_straight;
    QPlainTextEdit* m_result;
    QLabel* m_error;
    QLabel* m_report;
    QLabel* m_tells;
    QLabel* m_hint;
    QPushButton* m_clean;
    QPushButton* m_humanize;
    QPushButton* m_copy;
    QAction* m_writeAction;
    QAction* m_copyAction;
    QList<QLabel*> m_labels;
};

#pragma once

// The frame both conversation pickers share (resume and search): a title
// row, a search field whose Up/Down move the selection and whose Return picks,
// a content area that shows a spinner, the list or a message, and a footer
// with a key hint, "Anuluj" (Esc) and "Wznów" (disabled with nothing
// selected). Return picks exactly once: the field consumes it, so the
// dialog's default button never fires a second time. Closing the window or
// Esc cancels. Subclasses hold the model and decide what a pick means; the
// caller ends the dialog when it reports.

#include "TalvoCore/Themes/Theme.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;

/// One row of a conversation list.
struct ConversationRow {
    std::string id;
    QString title;
    double modified = 0; ///< seconds since 1970
    QString snippet;     ///< a second line when not empty
    QString folder;      ///< a third line when not empty
};

class PickerDialog : public QDialog {
    Q_OBJECT
public:
    QLineEdit* searchField() const { return m_field; }
    QListView* list() const { return m_list; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* resumeButton() const { return m_resume; }
    QLabel* messageLabel() const { return m_message; }
    /// What the content area shows now.
    enum class Content { Spinner, List, Message };
    Content content() const;
    /// The ids of the listed rows, in order.
    std::vector<std::string> rowIDs() const;
    /// The relative dates are written against this clock (tests pin it).
    double (*now)() = nullptr;

    void reject() override;

protected:
    PickerDialog(const QString& title, const QString& placeholder, const QString& hint,
                 const TalvoCore::Themes::Theme& theme, QSize size, QSize minimum, QWidget* parent);

    QHBoxLayout* headerLayout() const { return m_header; }
    const TalvoCore::Themes::UIPalette& ui() const { return m_ui; }

    void showSpinner();
    void showMessage(const QString& text);
    void showRows(const std::vector<ConversationRow>& rows, const std::optional<std::string>& selected);
    void selectRow(const std::optional<std::string>& id);

    virtual void queryEdited(const QString& text) = 0;
    virtual void moveSelection(int step) = 0;
    /// Return in the field or "Wznów".
    virtual void pickSelected() = 0;
    /// Esc, "Anuluj" or closing the window.
    virtual void cancelPicking() = 0;
    /// A single click.
    virtual void rowSelected(const std::string& id) = 0;
    /// A double click: that row, whatever is selected.
    virtual void rowPicked(const std::string& id) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double currentTime() const;

    TalvoCore::Themes::UIPalette m_ui;
    QHBoxLayout* m_header = nullptr;
    QLineEdit* m_field = nullptr;
    QStackedWidget* m_stack = nullptr;
    QProgressBar* m_spinner = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_rows = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_resume = nullptr;
    bool m_syncing = false;
};

#pragma once

// The find bar over a terminal view: a query field, previous/next buttons and
// a result line. It only reports what the user asks; the view searches.

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

class TerminalFindBar : public QFrame {
    Q_OBJECT
public:
    explicit TerminalFindBar(QWidget* parent = nullptr);

    QString query() const;
    void focusQuery();
    /// "Nie znaleziono" or nothing.
    void setFound(bool found);

signals:
    void queryChanged(const QString& query);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QLabel* m_status;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_close;
};

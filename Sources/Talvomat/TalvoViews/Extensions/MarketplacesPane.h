#pragma once

// The "Marketplace'y" tab: a field to add a marketplace (GitHub owner/repo or
// an address) and the configured marketplaces with their source, how many
// catalogue plugins each brings, "Odśwież" and, except for the official one,
// "Usuń". Buttons stay enabled while an action runs; a spinner shows it.

#include <QWidget>

class BusySpinner;
class ExtensionsModel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class MarketplacesPane : public QWidget {
    Q_OBJECT
public:
    explicit MarketplacesPane(ExtensionsModel* model, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* addButton() const { return m_add; }
    /// The row widget of a marketplace, or nullptr.
    QWidget* row(const QString& name) const;

private:
    void rebuild();

    ExtensionsModel* m_model;
    QLineEdit* m_field;
    QPushButton* m_add;
    BusySpinner* m_spinner;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
};

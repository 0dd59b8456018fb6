#pragma once

// A combo box a screen reader names for what it chooses ("Model czatu"), not
// by the item it shows ("Sonnet"), as Qt's own interface names a combo box on
// Linux (its label is only a relation there, which readers skip). Everything
// else a screen reader gets is Qt's: the role, the value, the list.

#include <QComboBox>

class NamedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NamedComboBox(const QString& name, QWidget* parent = nullptr);
};

#pragma once

// A row of exclusive, checkable buttons: one segment per choice.

#include <QStringList>
#include <QWidget>

class QButtonGroup;

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int current() const;
    /// Selects a segment without emitting `chosen`.
    void setCurrent(int index);
    /// Changes one segment's text (a count in it, say).
    void setLabel(int index, const QString& label);

signals:
    /// The user picked a segment (also the one already selected).
    void chosen(int index);

private:
    QButtonGroup* m_group;
};

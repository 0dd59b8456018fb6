#pragma once

// The splitter of the pane area: a handle a few pixels wide (easy to grab) in
// the pane background, with a 1-pixel line in the theme's line colour down
// its middle.

#include <QSplitter>
#include <QSplitterHandle>

class ThemedSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 5;

    explicit ThemedSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setColors(const QColor& line, const QColor& background);
    const QColor& lineColor() const { return m_line; }
    const QColor& backgroundColor() const { return m_background; }

protected:
    QSplitterHandle* createHandle() override;

private:
    QColor m_line;
    QColor m_background;
};

#pragma once

// One line of text cut with "…", for rows that many of are shown at once
// (sessions, projects): the cut and the text's width are measured once and
// kept, not at every paint or layout.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QWidget>

#include <array>

/// A text cut at its end with "…" to a widget's width in its font, measured
/// once per text, width and font rather than at every paint (a burst of hook
/// messages repaints every row). The last few are kept: a row's badge and
/// status go back and forth between a handful of texts as Claude works.
class ElisionCache {
public:
    const QString& of(const QWidget& widget, const QString& text);

private:
    struct Cut {
        QString from;
        int width = -1;
        QString cut;
    };
    std::array<Cut, 4> m_cuts;
    std::size_t m_next = 0;
    QFont m_font;
};

/// One line of text cut at its end with "…" when it does not fit. Its
/// width hint is the text's own width.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    ElisionCache m_elided;
    // Widths of the texts shown so far in the current font: a badge goes
    // through the same few texts all day, and layouts ask for the hint often.
    mutable QHash<QString, int> m_widths;
    mutable QFont m_widthsFont;
};

/*
 * Provides stateless helpers that give the panes a common look. Colours are either computed from
 * the caller's palette or fixed RGB values. A computed colour is set when the helper runs, so a
 * later palette change does not recompute it.
 */
#include "TalvoViews/Extensions/ExtensionsStyle.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/PixelFont.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPalette>

namespace ExtensionsStyle {

QColor secondary(const QPalette& palette)
{
    return ThemePalette::secondaryText(palette.color(QPalette::WindowText), palette.color(QPalette::Window));
}

QColor link(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor green() { return QColor(52, 199, 89); }
QColor gray() { return QColor(142, 142, 147); }
QColor orange() { return QColor(255, 149, 0); }
QColor red() { return QColor(255, 59, 48); }

QLabel* label(const QString& text, qreal pixelSize, QWidget* parent, bool secondaryColour, QFont::Weight weight,
              bool wrap)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(pixelFont(label->font(), pixelSize, weight));
    label->setWordWrap(wrap);
    if (secondaryColour) {
        // Both roles: inside a list's viewport a label draws with the base's
        // text role rather than the window's.
        QPalette palette = label->palette();
        // Computed from the label's own palette, so the parent passed in must already have its
        // final colours.
        const QColor colour = secondary(palette);
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Text, colour);
        label->setPalette(palette);
    }
    return label;
}

// Takes items from the front until takeAt returns null. Deleting an item does not delete its
// widget, hence the separate deleteLater, and hide() removes the row from view before the event
// loop gets to it.
void clearLater(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain HLine is drawn in the WindowText colour, so that role is replaced by the softer Mid.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
    return line;
}

} // namespace ExtensionsStyle

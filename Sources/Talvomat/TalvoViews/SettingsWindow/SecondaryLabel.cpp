#include "TalvoViews/SettingsWindow/SecondaryLabel.h"

#include "TalvoServices/ThemePalette.h"

#include <QEvent>

SecondaryLabel::SecondaryLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QFont small = font();
    small.setPixelSize(12); // 11.5 rounded: pixel sizes are whole
    setFont(small);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    followPalette();
}

void SecondaryLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        followPalette();
}

void SecondaryLabel::followPalette()
{
    // The label's own WindowText stops inheriting; it is taken again from the
    // parent on every palette change, and set only when it differs (setting it
    // sends the next change event).
    const QPalette source = parentWidget() ? parentWidget()->palette() : QPalette();
    const QColor text = source.color(QPalette::WindowText);
    QColor tone = ThemePalette::secondaryText(text, source.color(QPalette::Window));
    // The style paints a group's or a tab's panel a shade off the grounds the
    // palette names: readable on each of those shades too.
    for (QPalette::ColorRole ground : {QPalette::Button, QPalette::Base, QPalette::AlternateBase, QPalette::Midlight,
                                       QPalette::Light})
        tone = ThemePalette::readableOn(tone, source.color(ground), text, ThemePalette::kTextContrast);
    if (palette().color(QPalette::WindowText) == tone)
        return;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, tone);
    setPalette(own);
}

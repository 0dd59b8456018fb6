/*
 * Checks whether the texts in a window can be read. Texts are found in two ways: textAreas() asks
 * known widget types where they draw theirs, and TextRecorder collects what widgets paint by hand
 * while the window is rendered into it. The two contrast checks take the background from a grabbed
 * image through coloursIn() and compare by the WCAG contrast ratio; offHueTexts() needs only the
 * recorded pens, and cutTexts() only font metrics. Each check returns one line per failing text,
 * so an empty list means that it found none.
 */
#include "Support/DrawnText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace DrawnText {
namespace {

// Turns an sRGB channel of 0 to 255 into linear light of 0 to 1. The darkest values lie on a
// straight segment: 10 / 255 is 0.0392 and still falls on it, 11 / 255 is 0.0431 and takes the
// power curve.
double channel(double value)
{
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

/// Gradients and antialiasing give many near colours: counted in steps of 8.
QRgb bucket(QRgb pixel)
{
    // Each run of 8 values maps to its middle: 200 to 207 all become 204, and 248 to 255 become
    // 252.
    const auto step = [](int value) { return std::min(255, (value / 8) * 8 + 4); };
    return qRgb(step(qRed(pixel)), step(qGreen(pixel)), step(qBlue(pixel)));
}

/// How far a text may stand out from its background and still be "not there":
/// antialiasing edges and a gradient's steps stay below it.
constexpr double kStandsOut = 1.35;

QString describe(const QWidget* widget, const QString& text)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name + QStringLiteral(" \"") + text.left(40) + QLatin1Char('"');
}

/// The part of `widget` where its text is drawn, in its own coordinates.
struct TextArea {
    QRect rect;
    QString text;
    // Left unset when an area is added; textAreas() fills it in for the whole list at its end.
    QFont font;
};

// An empty result also tells unreadablePaintedTexts() that nothing here covers this widget's text,
// so a type added below moves from that check to unreadableTexts(). Order matters: check boxes,
// radio buttons and tool buttons are QAbstractButtons too and must be tested before the general
// branch.
QList<TextArea> textAreas(QWidget* widget)
{
    QList<TextArea> areas;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (!label->text().trimmed().isEmpty() && label->pixmap().isNull())
            areas.append({label->contentsRect(), label->text()});
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (!combo->currentText().trimmed().isEmpty()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // The style lays out an editable box differently, so the option must say which kind
            // this is. The edit field's rectangle leaves out the arrow, which would otherwise be
            // measured along with the text.
            option.editable = combo->isEditable();
            areas.append({combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo),
                          combo->currentText()});
        }
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        if (!check->text().trimmed().isEmpty()) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            areas.append({check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check), check->text()});
        }
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        if (!radio->text().trimmed().isEmpty()) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            areas.append({radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio), radio->text()});
        }
    } else if (auto* tool = qobject_cast<QToolButton*>(widget)) {
        // An icon beside the text would add its own colours to the measured area, so a button with
        // an icon counts only when it shows text alone.
        if (!tool->text().trimmed().isEmpty() && tool->toolButtonStyle() != Qt::ToolButtonIconOnly
            && (tool->icon().isNull() || tool->toolButtonStyle() == Qt::ToolButtonTextOnly))
            areas.append({tool->rect().adjusted(3, 3, -3, -3), tool->text()});
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (!button->text().trimmed().isEmpty()) {
            // The inset keeps the frame out of the measurement. For a push button the style knows
            // the contents rectangle, which replaces this estimate.
            QRect rect = button->rect().adjusted(4, 4, -4, -4);
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                QStyleOptionButton option;
                option.initFrom(push);
                option.text = push->text();
                rect = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).adjusted(2, 2, -2, -2);
            }
            areas.append({rect, button->text()});
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // In the other echo modes the characters on screen are not those of text(), or there are
        // none.
        if (!line->text().trimmed().isEmpty() && line->echoMode() == QLineEdit::Normal)
            areas.append({line->rect().adjusted(3, 3, -3, -3), line->text()});
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (!tabs->tabText(i).trimmed().isEmpty())
                areas.append({tabs->tabRect(i).adjusted(4, 4, -4, -4), tabs->tabText(i)});
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        const QAbstractItemModel* model = view->model();
        if (!model)
            return areas;
        // visualRect() answers in the viewport's coordinates, while a TextArea is in the widget's
        // own; this is the distance between the two.
        const QPoint offset = view->viewport()->mapTo(view, QPoint(0, 0));
        // Only the first 12 rows are looked at, and only their first column.
        for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 12); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = view->visualRect(index);
            // The row must show more than 4 pixels and at least half its height: of a 24-pixel
            // row, 12 visible pixels are enough and 11 are not.
            const QRect rect = cell.intersected(view->viewport()->rect());
            // A row cut to a sliver at the list's edge shows its padding, not its text.
            if (!text.trimmed().isEmpty() && rect.height() > 4 && rect.height() * 2 >= cell.height())
                areas.append({rect.translated(offset), text});
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        if (!plain->toPlainText().trimmed().isEmpty())
            areas.append({plain->viewport()->geometry(), plain->toPlainText()});
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        if (!rich->toPlainText().trimmed().isEmpty())
            areas.append({rich->viewport()->geometry(), rich->toPlainText()});
    }
    for (TextArea& area : areas)
        area.font = widget->font();
    return areas;
}

/// Whether `widget` is on screen in `window`: shown, and inside every parent's rectangle.
bool shownIn(QWidget* widget, QWidget* window)
{
    // isVisibleTo() stays true for a widget scrolled out of its parent's rectangle; the empty
    // visible region is what tells that case.
    return widget->isVisibleTo(window) && !widget->visibleRegion().isEmpty();
}


/// A text some widget painted itself: where (in the window, logical pixels),
/// in which colour (the painter's pen, its opacity applied), and by whom.
struct PaintedText {
    QRectF rect;
    QColor colour;
    qreal opacity = 1;
    // Null when the text was not painted on a widget, and it turns null if the widget is
    // destroyed, so every user checks it first.
    QPointer<QWidget> widget;
    QString text;
    QFont font;
};

/// A paint engine that draws nothing and notes every text item given to it.
/// Rendering a window into it lists the texts its widgets paint by hand
/// (rows, badges, notes, menu items), which no widget property names.
class TextRecorder final : public QPaintEngine {
public:
    // Claims every feature, so that QPainter has no reason to emulate an operation before handing
    // it over.
    TextRecorder() : QPaintEngine(AllFeatures) {}

    QList<PaintedText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPoints(const QPointF*, int) override {}

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        QPainter* p = painter();
        if (!p || item.text().trimmed().isEmpty())
            return;
        // `at` lies on the baseline, so the top is the ascent above it: a baseline at 20 with
        // ascent 12 and descent 4 gives a rectangle from 8, 16 high.
        const QRectF logical(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        // The device transform includes the widget's place in the window, so texts of different
        // widgets end up in the same coordinates.
        QRectF rect = p->deviceTransform().mapRect(logical);
        // The painter's clip is in logical coordinates and has to be mapped as well. The system
        // clip below is in device coordinates already, and an empty one means no limit rather than
        // nothing visible.
        if (p->hasClipping())
            rect &= p->deviceTransform().mapRect(p->clipBoundingRect());
        const QRegion system = systemClip();
        if (!system.isEmpty())
            rect &= QRectF(system.boundingRect());
        // What remains after clipping is too small to measure. This also drops texts clipped away
        // entirely, whose rectangle is empty.
        if (rect.width() < 3 || rect.height() < 4)
            return;
        // While a widget is being rendered, the painter's device is that widget. QPaintDevice is
        // not a QObject, so a dynamic_cast has to cross over before qobject_cast can be used.
        texts.append({rect, p->pen().color(), p->opacity(), qobject_cast<QWidget*>(dynamic_cast<QObject*>(p->device())),
                      item.text(), item.font()});
    }
};

// Gives the recorder a surface with the window's logical size, 96 dpi and a pixel ratio of 1, so
// recorded rectangles are in logical pixels whatever the screen's scale. Callers multiply by the
// window's ratio before they look into the grabbed image.
class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    TextRecorder& recorder() { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres at 96 dpi: 960 pixels are 10 inches, or 254 mm.
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // paintEngine() is const but must return an engine that can be written to, hence mutable.
    mutable TextRecorder m_engine;
};

// The colour that results from painting `colour` on an opaque background. Black at opacity 0.5 on
// white gives 255 - 127.5, rounded to 128, in each channel.
QColor over(const QColor& colour, qreal opacity, const QColor& background)
{
    const qreal alpha = colour.alphaF() * opacity;
    const auto mix = [alpha](int front, int back) { return int(std::lround(back + (front - back) * alpha)); };
    return QColor(mix(colour.red(), background.red()), mix(colour.green(), background.green()),
                  mix(colour.blue(), background.blue()));
}

} // namespace

double wcagMinimum(const QFont& font)
{
    // pixelSize() is -1 for a font set in points, which is then converted at 96 dpi. 18 pt gives
    // 24 pixels and 14 pt gives 18.67, so the limits below are those two sizes, the second for
    // bold text only.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const bool large = pixels >= 24 || (font.weight() >= QFont::Bold && pixels >= 18.66);
    return large ? 3.0 : 4.5;
}

double luminance(const QColor& colour)
{
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

// The order of the colours does not matter. Equal colours give 1, and black on white gives 1.05 /
// 0.05 = 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `area` is in image pixels, not logical ones, and is cut to the image. When no pixel stands out
// from the background, `text` stays unset, which unreadableTexts() reports as a text that is not
// visible.
Colours coloursIn(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    // The background: the most frequent colour, counting a gradient's near steps as one.
    QHash<QRgb, int> buckets;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        buckets[bucket(it.key())] += it.value();
    // The fullest bucket only tells which group of near colours is the background. The next loop
    // takes the most frequent exact colour within it, so the result is a colour that occurs in the
    // image and not a bucket's middle.
    QRgb backgroundBucket = 0;
    int most = 0;
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            backgroundBucket = it.key();
        }
    Colours result;
    most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (bucket(it.key()) == backgroundBucket && it.value() > most) {
            most = it.value();
            result.background = QColor(it.key());
        }
    // The text: antialiasing blends a glyph's edges into the background, so of
    // the pixels that stand out, the tenth that stands out most is taken as
    // the colour the text is drawn in.
    QList<std::pair<double, QRgb>> standing;
    int standingPixels = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast(QColor(it.key()), result.background);
        if (ratio >= kStandsOut) {
            standing.append({ratio, it.key()});
            standingPixels += it.value();
        }
    }
    std::sort(standing.begin(), standing.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The list runs from the strongest contrast down, and pixels are added up until they make a
    // tenth. With 200 standing pixels, the colour that brings the sum to 20 is taken, so a few
    // stray pixels of high contrast do not decide the result.
    int seen = 0;
    for (const auto& [ratio, colour] : standing) {
        seen += counts.value(colour);
        if (seen * 10 >= standingPixels) {
            result.text = QColor(colour);
            break;
        }
    }
    return result;
}

// A negative `minimum` means that each text is held to the limit for its own font, from
// wcagMinimum().
QStringList unreadableTexts(QWidget* window, const QString& where, double minimum)
{
    QStringList failures;
    // The grabbed image has device pixels, while widget geometry is logical: at a ratio of 2, the
    // point (10, 5) is found at (20, 10).
    const qreal ratio = window->devicePixelRatioF();
    const QImage image = window->grab().toImage();
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : std::as_const(widgets)) {
        // A disabled control may be faint; hidden and clipped ones are not drawn.
        if (!shownIn(widget, window) || !widget->isEnabled() || widget->window() != window)
            continue;
        for (const TextArea& area : textAreas(widget)) {
            // A partly covered or scrolled widget is measured only within the bounds of what
            // shows, since the image holds other widgets' pixels beyond them.
            const QRect visible = area.rect.intersected(widget->visibleRegion().boundingRect());
            if (visible.width() < 4 || visible.height() < 4)
                continue;
            const QRect inWindow(widget->mapTo(window, visible.topLeft()) * ratio, visible.size() * ratio);
            const Colours colours = coloursIn(image, inWindow);
            if (!colours.text.isValid()) {
                failures << where + QStringLiteral(": ") + describe(widget, area.text) + QStringLiteral(" not visible on ")
                                + colours.background.name();
                continue;
            }
            const double measured = contrast(colours.text, colours.background);
            const double needed = minimum < 0 ? wcagMinimum(area.font) : minimum;
            if (measured < needed)
                failures << where + QStringLiteral(": ") + describe(widget, area.text)
                                + QStringLiteral(" %1 on %2, contrast %3 (needs %4)")
                                      .arg(colours.text.name(), colours.background.name())
                                      .arg(measured, 0, 'f', 2)
                                      .arg(needed, 0, 'f', 1);
        }
    }
    return failures;
}

QStringList unreadablePaintedTexts(QWidget* window, const QString& where, double minimum,
                                   const std::function<double(const QWidget*, const QString&)>& minimumFor)
{
    QStringList failures;
    const qreal ratio = window->devicePixelRatioF();
    const QImage image = window->grab().toImage();
    RecordingDevice device(window->size());
    // A second rendering of the window grabbed above: the image gives the background, this one the
    // texts and their pens. The window must not change in between, or a text's rectangle would
    // point at the wrong pixels.
    window->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    for (const PaintedText& text : std::as_const(device.recorder().texts)) {
        QWidget* widget = text.widget;
        // What the widget checks read already, disabled (faint on purpose) and hidden widgets aside.
        if (widget && (!textAreas(widget).isEmpty() || !widget->isEnabled() || !shownIn(widget, window)))
            continue;
        // A menu's disabled items are faint on purpose, as disabled controls are.
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            // Recorded rectangles are in window coordinates and actionAt() expects the menu's own,
            // so the centre of the text is mapped first.
            const QAction* item = menu->actionAt(menu->mapFrom(window, text.rect.center().toPoint()));
            if (item && !item->isEnabled())
                continue;
        }
        const QRect inWindow = QRectF(text.rect.topLeft() * ratio, text.rect.size() * ratio).toAlignedRect();
        const Colours colours = coloursIn(image, inWindow);
        // The pen is known here, so the text's colour is computed from it instead of being guessed
        // from antialiased pixels; only the background is taken from the image.
        const QColor drawn = over(text.colour, text.opacity, colours.background);
        // `minimumFor`, when given, takes the place of `minimum` for every text. From either one,
        // a negative value selects the limit for the text's font.
        double needed = minimumFor ? minimumFor(widget, text.text) : minimum;
        if (needed < 0)
            needed = wcagMinimum(text.font);
        const double measured = contrast(drawn, colours.background);
        if (measured < needed)
            failures << where + QStringLiteral(": ") + (widget ? describe(widget, text.text) : QStringLiteral("\"") + text.text + QLatin1Char('"'))
                            + QStringLiteral(" painted %1 on %2, contrast %3 (needs %4)")
                                  .arg(drawn.name(), colours.background.name())
                                  .arg(measured, 0, 'f', 2)
                                  .arg(needed, 0, 'f', 1);
    }
    return failures;
}

QStringList offHueTexts(QWidget* window, const QString& where, const QColor& hueOf, double degrees,
                        const std::function<bool(const QWidget*, const QString&)>& which)
{
    QStringList failures;
    RecordingDevice device(window->size());
    window->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    // Hues are compared in degrees on a circle of 360.
    const double wanted = hueOf.hsvHueF() * 360;
    for (const PaintedText& text : std::as_const(device.recorder().texts)) {
        QWidget* widget = text.widget;
        if (!widget || !shownIn(widget, window) || !which(widget, text.text))
            continue;
        const double hue = text.colour.hsvHueF() * 360;
        // The shorter way round the circle counts: 350 and 10 are 20 apart, not 340. A grey has no
        // hue and Qt reports it as negative; it is treated as 180 apart, so it fails unless
        // `degrees` is at least 180.
        const double apart = hue < 0 ? 180 : std::min(std::abs(hue - wanted), 360 - std::abs(hue - wanted));
        if (apart > degrees)
            failures << where + QStringLiteral(": ") + describe(widget, text.text)
                            + QStringLiteral(" painted %1, hue %2° from %3's").arg(text.colour.name()).arg(apart, 0, 'f', 0)
                                  .arg(hueOf.name());
    }
    return failures;
}

// Labels are measured against the space they have. Item views may shorten a row's text, so there a
// text that is too wide fails only when it has no tooltip.
QStringList cutTexts(QWidget* window, const QString& where)
{
    QStringList failures;
    QList<QLabel*> labels = window->findChildren<QLabel*>();
    for (QLabel* label : std::as_const(labels)) {
        if (!shownIn(label, window) || label->text().trimmed().isEmpty() || !label->pixmap().isNull()
            || label->window() != window)
            continue;
        if (label->wordWrap()) {
            // A wrapped label fits its lines to its width, so what can be cut off is the height.
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed)
                failures << where + QStringLiteral(": ") + describe(label, label->text())
                                + QStringLiteral(" is %1 px high, its text needs %2").arg(label->height()).arg(needed);
            continue;
        }
        // Markup would be measured together with its tags, which are never drawn, so rich text is
        // left out.
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
            continue;
        const QFontMetrics metrics(label->font());
        // Lines split by a newline stand below each other, so the widest one decides and not their
        // sum.
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const int room = label->contentsRect().width() - 2 * label->margin() - label->indent();
        // One pixel over is tolerated: in a room of 100, a text of 101 passes and one of 102
        // fails.
        if (widest > room + 1)
            failures << where + QStringLiteral(": ") + describe(label, label->text())
                            + QStringLiteral(" needs %1 px, has %2").arg(widest).arg(room);
    }
    // Rows draw their own text, shortened to fit: the whole text must then be a tooltip away.
    QList<QAbstractItemView*> views = window->findChildren<QAbstractItemView*>();
    for (QAbstractItemView* view : std::as_const(views)) {
        const QAbstractItemModel* model = view->model();
        if (!shownIn(view, window) || !model || view->window() != window)
            continue;
        const QFontMetrics metrics(view->font());
        for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 12); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect rect = view->visualRect(index);
            // The text is compared with the full width of the row, so space taken by an icon or
            // padding is not counted.
            if (text.isEmpty() || rect.isEmpty() || metrics.horizontalAdvance(text) <= rect.width())
                continue;
            if (index.data(Qt::ToolTipRole).toString().isEmpty())
                failures << where + QStringLiteral(": ") + describe(view, text)
                                + QStringLiteral(" needs %1 px in a row of %2 and has no tooltip")
                                      .arg(metrics.horizontalAdvance(text))
                                      .arg(rect.width());
        }
    }
    return failures;
}

} // namespace DrawnText

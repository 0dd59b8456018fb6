#include "Widgets/SymbolIcon.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// The resources live in a static library; nothing would pull them into the
// program unless someone asks for them by name.
static void loadResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(Resources);
        return true;
    }();
    (void)loaded;
}

namespace SymbolIcon {

QString resourcePath(const QString& symbol)
{
    loadResources();
    const QString path = QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    // Views draw their symbols at every paint and every theme pass: the
    // drawing is parsed and rendered once per symbol, size, colour and ratio.
    const QString key = QStringLiteral("talvo-symbol:%1:%2:%3:%4")
                            .arg(symbol)
                            .arg(size)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QString path = resourcePath(symbol);
    if (path.isEmpty() || size <= 0)
        return {};
    QSvgRenderer renderer(path);
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // Keep the drawing's shape, replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(const QString& symbol, const QColor& color)
{
    QIcon result;
    for (int size : {12, 16, 22, 32})
        for (qreal ratio : {1.0, 2.0})
            result.addPixmap(pixmap(symbol, size, color, ratio));
    return result;
}

} // namespace SymbolIcon

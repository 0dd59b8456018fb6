#include "TalvoWidgets/SymbolIcon.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>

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

namespace {

// Draws the symbol at the size a view asks for, when it asks: an icon made
// ahead for every common size parsed and drew the drawing eight times, most
// of them never shown (a few milliseconds of every start).
class Engine : public QIconEngine {
public:
    Engine(QString symbol, QColor color) : m_symbol(std::move(symbol)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        QPixmap drawn = SymbolIcon::pixmap(m_symbol, side, m_color);
        if (mode != QIcon::Disabled && mode != QIcon::Selected)
            return drawn;
        // Asked at every paint of a disabled button: made once per palette
        // (the style blends in its colours), like the drawing.
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        const QString key = QStringLiteral("talvo-symbol-mode:%1:%2:%3:%4:%5")
                                .arg(m_symbol)
                                .arg(side)
                                .arg(m_color.rgba(), 8, 16, QLatin1Char('0'))
                                .arg(static_cast<int>(mode))
                                .arg(option.palette.cacheKey());
        QPixmap generated;
        if (QPixmapCache::find(key, &generated))
            return generated;
        if (QStyle* style = QApplication::style())
            drawn = style->generatedIconPixmap(mode, drawn, &option);
        QPixmapCache::insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine* clone() const override { return new Engine(m_symbol, m_color); }
    QString key() const override { return QStringLiteral("talvo-symbol"); }

private:
    QString m_symbol;
    QColor m_color;
};

} // namespace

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
    if (resourcePath(symbol).isEmpty())
        return {};
    return QIcon(new Engine(symbol, color));
}

} // namespace SymbolIcon

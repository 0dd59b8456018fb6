#include "TalvomatApp/FilePreviewWindow.h"

#include "TalvoServices/NativePath.h"
#include "TalvoServices/Opener.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Preview/FilePreviewView.h"
#include "TalvoCore/Themes/Theme.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/WindowActivation.h"
#include "TalvoWidgets/WindowFitter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

FilePreviewWindow::FilePreviewWindow(const Preferences& preferences, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Podgląd"));
    m_fitter = new WindowFitter(this, kMinimumSize);
    resize(kDefaultSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_view = new FilePreviewView(preferences, this);
    m_view->setRevealer([](const QString& path) { opener().reveal(path); });
    column->addWidget(m_view, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 6);
    m_location = new QLabel(this);
    m_location->setTextFormat(Qt::PlainText);
    m_location->setForegroundRole(QPalette::PlaceholderText);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_location->setMinimumWidth(0);
    m_location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_open = new QPushButton(QStringLiteral("Otwórz w domyślnej aplikacji"), this);
    m_open->setEnabled(false);
    bar->addWidget(m_location, 1);
    bar->addWidget(m_open);
    column->addLayout(bar);

    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_path)
            opener().openWithDefault(*m_path);
    });
    // As the system previews do: Escape closes it.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void FilePreviewWindow::preview(const QString& path)
{
    m_path = path;
    setWindowTitle(NativePath::shown(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)));
    m_location->setText(NativePath::shown(path));
    m_location->setToolTip(plainToolTip(NativePath::shown(path)));
    m_open->setEnabled(true);
    m_view->showFile(path, false);
    if (isVisible())
        return;
    if (!m_placed) {
        // First shown over the window it was asked from (a window manager may
        // place it anew); later it keeps where the user left it.
        m_placed = true;
        const QWidget* over = QApplication::activeWindow();
        const QRect area = over && over != this ? over->frameGeometry()
                           : screen()                ? WindowFitter::usableArea(screen())
                                                     : QRect();
        if (area.isValid())
            m_fitter->centreOver(area, size());
        else
            m_fitter->fit();
    } else {
        m_fitter->fit(); // the screens may have changed since
    }
    WindowActivation::bringForward(this);
}

void FilePreviewWindow::setTheme(const TalvoCore::Themes::Theme& theme)
{
    // The text takes the terminal's colours; the window must give it the
    // theme's background, or light text lands on a light default.
    const QPalette palette = ThemePalette::palette(theme);
    setPalette(palette);
    // Its marks are lifted to read on what is really behind them here.
    PreviewColors colors = PreviewColors::fromPalette(theme.terminal);
    colors.background = palette.color(QPalette::Window);
    m_view->setColors(colors);
}

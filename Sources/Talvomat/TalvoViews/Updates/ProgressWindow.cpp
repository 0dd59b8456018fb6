/*
 * Builds the download panel once, in its constructor: a fixed text above a bar that shows no
 * share.
 */
#include "TalvoViews/Updates/ProgressWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Aktualizacja"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(320, 70);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* bar = new QProgressBar(this);
    // A minimum and maximum of 0 make Qt show a busy bar.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(288);
    layout->addWidget(bar);
    // Half of 320 by 70 is taken off the centre, since `move` places the top left corner.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(160, 35));
}

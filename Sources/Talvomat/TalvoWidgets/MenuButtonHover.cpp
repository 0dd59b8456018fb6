#include "TalvoWidgets/MenuButtonHover.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

void settleHoverAfterMenu(QToolButton* button)
{
    QMenu* menu = button->menu();
    if (!menu)
        return;
    QObject::connect(menu, &QMenu::aboutToHide, button, [button] {
        // One turn later: the popup is gone and Qt has settled who is under the pointer.
        QTimer::singleShot(0, button, [button] {
            if (!button->testAttribute(Qt::WA_UnderMouse)
                || button->rect().contains(button->mapFromGlobal(QCursor::pos())))
                return;
            button->setAttribute(Qt::WA_UnderMouse, false);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
            button->update();
        });
    });
}

void makePlainMenuButton(QToolButton* button, QMenu* menu)
{
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    // A property for the style rather than a style sheet: a sheet gives the
    // button a style of its own and polishes it again, for every project
    // header of a restored workspace before its first frame.
    button->setProperty(kPlainMenuButton, true);
    settleHoverAfterMenu(button);
}

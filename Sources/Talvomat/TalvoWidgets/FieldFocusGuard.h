#pragma once

// Qt 6.4's Wayland plugin ends the program (SIGSEGV in
// QWaylandInputDevice::textInput) when an empty text field draws its cursor on
// a compositor that offers no seat at all (a headless, remote or kiosk
// compositor with no keyboard and no pointer): the field asks the input method
// which way an empty line runs, and the plugin's input method reads the input
// device it does not have. A field draws its cursor once it is told it has the
// focus; QDialog tells its focus widget so as it is shown, before its window is
// active, and without a seat no window ever is. The guard holds that word back
// from a text field until its window is really active, which on Wayland means a
// seat gave it the keyboard; the real focus then comes as usual.

#include <QObject>

class FieldFocusGuard : public QObject {
    Q_OBJECT
public:
    /// Watches the application's focus events while it lives.
    explicit FieldFocusGuard(QObject* parent = nullptr);

    /// Whether the platform plugin `platform` (Qt's platformName) needs the guard.
    static bool neededOn(const QString& platform);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

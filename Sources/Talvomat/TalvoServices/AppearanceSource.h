#pragma once

// Whether the desktop asks for a dark appearance. Qt 6.4 has no colour-scheme
// API, so the real source reads the XDG desktop portal's
// org.freedesktop.appearance color-scheme (1 dark, 2 light, 0 no preference)
// and follows its SettingChanged signal; without a portal it falls back to
// the lightness of the style's default window colour. Tests use their own.

#include <QDBusMessage>
#include <QObject>

class AppearanceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// True when the system prefers dark; "no preference" counts as light.
    virtual bool prefersDark() const = 0;

signals:
    /// The answer may have changed.
    void changed();
};

/// The portal on the session bus; the first answer arrives asynchronously.
class PortalAppearance final : public AppearanceSource {
    Q_OBJECT
public:
    /// The style's guess until listen() hears from the portal.
    explicit PortalAppearance(QObject* parent = nullptr);
    bool prefersDark() const override { return m_dark; }
    /// Reads the portal's setting and follows its changes; once.
    void listen();

    /// The portal's color-scheme value as a choice: 1 is dark, anything else light.
    static bool isDarkScheme(uint value) { return value == 1; }

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void apply(bool dark);
    bool m_dark = false;
    bool m_listening = false;
};

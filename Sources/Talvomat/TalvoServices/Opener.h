#pragma once

// Showing a file in the file manager and opening it with its default
// application, behind one injectable service so tests can record instead of
// launching programs. A reveal never opens the file itself; opening an
// executable or a .desktop file (which would run a program) asks first.

#include <QString>

class QUrl;

class Opener {
public:
    virtual ~Opener() = default;
    /// The file manager with the item selected (FileManager1.ShowItems), else its folder.
    virtual void reveal(const QString& path) = 0;
    /// The default application (a folder: the file manager, and a message when none
    /// answers); false when nothing was opened (declined or failed).
    virtual bool openWithDefault(const QString& path) = 0;
    /// A web link from outside (a marketplace's source link) in the browser:
    /// only http and https with a host; false for anything else.
    virtual bool openLink(const QUrl& url);

    static bool isWebLink(const QUrl& url);
};

/// The opener in use: the desktop's unless a test has put its own in place.
Opener& opener();
/// Puts `replacement` in place (not owned); nullptr puts the desktop's back.
void setOpener(Opener* replacement);

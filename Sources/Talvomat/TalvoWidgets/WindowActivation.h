#pragma once

// Bringing a window forward: the main window when the user asks from outside
// it (a second start of the program, "Otwórz" on a notification), and every
// window the program shows again on the user's command (settings, Claude,
// extensions, the preview, the window list of "Okno").
//
// On X11 a minimized window stays minimized through show() and raise(): it
// is restored first. On Wayland a compositor activates a window only with an
// xdg-activation token from whoever the user acted on (the launcher gives a
// new process one in XDG_ACTIVATION_TOKEN, a notification server sends one
// with ActivationToken before ActionInvoked); Qt's Wayland plugin takes it
// from XDG_ACTIVATION_TOKEN when the window asks to be activated, and
// otherwise the request is only a hint the compositor may ignore.

#include <QString>

class QWidget;

namespace WindowActivation {

/// Restores, shows, raises and activates `window` (nothing for none), with
/// `token` when there is one. A minimized window comes back in the state it
/// had (maximized stays maximized). GUI thread.
void bringForward(QWidget* window, const QString& token = {});
/// The token a launcher gave this process, for the running copy's window.
QString launchToken();

} // namespace WindowActivation

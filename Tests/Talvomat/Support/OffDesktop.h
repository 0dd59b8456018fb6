#pragma once

#include "TalvomatApp/AppDelegate.h"

/// The delegate's options with the desktop the tests have: the application is
/// never the active one, and a quit leaves the test's event loop running
/// (unless the options already say what a quit does).
inline AppDelegate::Options offDesktop(AppDelegate::Options options)
{
    options.isApplicationActive = [] { return false; };
    if (!options.exitEventLoop)
        options.exitEventLoop = [] {};
    return options;
}

#pragma once

// For one test: the preferences in a temporary file and the support folder
// ($XDG_DATA_HOME/Talvomat) in a temporary folder, and a preferences object
// over that file for the test to hand to what it makes.

#include "TalvoSettings/Preferences.h"

#include <QTemporaryDir>

class TemporaryPrefs {
public:
    TemporaryPrefs();
    ~TemporaryPrefs();
    /// Starts over with an empty preferences file.
    void clear();
    QString path() const { return m_folder.path(); }
    Preferences& preferences() { return m_preferences; }

private:
    QTemporaryDir m_folder;
    Preferences m_preferences;
};

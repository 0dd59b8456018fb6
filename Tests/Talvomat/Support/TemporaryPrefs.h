#pragma once

// For one test: the preferences in a temporary file and the support folder
// ($XDG_DATA_HOME/Talvomat) in a temporary folder.

#include <QTemporaryDir>

class TemporaryPrefs {
public:
    TemporaryPrefs();
    ~TemporaryPrefs();
    /// Starts over with an empty preferences file.
    void clear();
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

/*
 * Points the data folder variable and the settings store into a temporary folder; the destructor
 * hands the store an empty path again.
 */
#include "Support/TemporaryPrefs.h"

#include "TalvoSettings/SettingsStore.h"

#include <QFile>

TemporaryPrefs::TemporaryPrefs()
{
    qputenv("XDG_DATA_HOME", m_folder.filePath(QStringLiteral("data")).toUtf8());
    SettingsStore::useFile(m_folder.filePath(QStringLiteral("Talvomat.json")));
}

TemporaryPrefs::~TemporaryPrefs() { SettingsStore::useFile({}); }

void TemporaryPrefs::clear()
{
    SettingsStore::settings().clear();
    SettingsStore::settings().sync();
}

#pragma once

// A temporary folder that also goes when it holds names that are not UTF-8:
// QTemporaryDir removes through QDir, which cannot spell such a name and
// leaves the folder behind in /tmp at every run.

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

class TemporaryFolder : public QTemporaryDir {
public:
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder()
    {
        if (!isValid())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path()).toStdString()), ignored);
    }
};

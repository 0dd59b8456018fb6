#pragma once

// For the extensions window's tests: a fresh Claude configuration folder
// (TALVOMAT_CLAUDE_CONFIG, read when a model is made) and no translation
// cache, and a wait for every `claude` run to have been answered.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class ExtensionsModel;

class ExtensionsFixture {
public:
    void begin();
    void end();
    QString skillsDir() const;
    /// Waits until no run is outstanding and no listing loads.
    static void settle(const ExtensionsModel& model);

private:
    std::unique_ptr<QTemporaryDir> m_config;
};

/*
 * Points the code under test at a temporary configuration folder through an environment variable,
 * which the whole process shares, so begin() and end() must be paired.
 */
#include "Support/ExtensionsFixture.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoViews/Extensions/ClaudeCLI.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"

#include <QFile>
#include <QtTest>

void ExtensionsFixture::begin()
{
    QFile::remove(QString::fromStdString(TalvoCore::Claude::BridgePaths::supportDirectory()) + QStringLiteral("/opisy-pl.json"));
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("TALVOMAT_CLAUDE_CONFIG", m_config->path().toUtf8());
}

void ExtensionsFixture::end()
{
    qunsetenv("TALVOMAT_CLAUDE_CONFIG");
    ClaudeCLI::setProgramForTests({});
    QTRY_COMPARE(ClaudeCLI::activeRuns(), 0);
}

QString ExtensionsFixture::skillsDir() const { return m_config->filePath(QStringLiteral("skills")); }

void ExtensionsFixture::settle(const ExtensionsModel& model)
{
    QTRY_COMPARE(ClaudeCLI::activeRuns(), 0);
    // Waiting here runs the event loop, which may start further runs, so the count is checked
    // again afterwards.
    QTRY_VERIFY(!model.loadingPlugins());
    QTRY_COMPARE(ClaudeCLI::activeRuns(), 0);
}

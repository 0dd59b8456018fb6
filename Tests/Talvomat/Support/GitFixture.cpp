/*
 * Runs one git command and blocks until it ends; the identity passed with -c lets commits work
 * without any user configuration.
 */
#include "Support/GitFixture.h"

#include <QProcess>

bool runGitIn(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=T"),
                                                     QStringLiteral("-c"), QStringLiteral("user.email=t@t")}
                                             + arguments);
    // waitForFinished() is also false when git could not be started.
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

#pragma once

// Runs git in a test's temporary repository, with an identity of its own so
// commits work on a machine without a git configuration.

#include <QString>
#include <QStringList>

bool runGitIn(const QString& folder, const QStringList& arguments);

#pragma once

// Transcripts shaped like those Claude Code 2.1 writes, in a temporary Claude
// folder: "<root>/<encoded project path>/<id>.jsonl", for the pickers' tests.

#include <QString>
#include <QStringList>

namespace ClaudeTranscripts {

/// A prompt typed in an interactive session ("entrypoint":"cli").
QString prompt(const QString& text, const QString& cwd);
/// A prompt of a `claude -p` run ("entrypoint":"sdk-cli").
QString printModePrompt(const QString& text, const QString& cwd);
QString assistantReply(const QString& text, const QString& cwd);
QString aiTitle(const QString& title);
QString customTitle(const QString& title);
QString lastPrompt(const QString& text);

/// Writes the lines as one transcript of the project and sets its modification
/// time (seconds since 1970). Returns the file's path.
QString write(const QString& root, const QString& projectPath, const QString& id, const QStringList& lines,
              double modified);

} // namespace ClaudeTranscripts

#pragma once

// The Claude window's own preferences: the chat's model, the selected tab,
// the writer's four choices and the window's frame. Each setter writes at
// once, also when the value does not change.

#include "TalvoCore/Writer/WriterPrompt.h"

#include <QByteArray>
#include <QString>

namespace ClaudeWindowPrefs {

inline const QString kChatModel = QStringLiteral("czatModel");
inline const QString kTab = QStringLiteral("claudeTab");
inline const QString kWriterKind = QStringLiteral("pisarzKind");
inline const QString kWriterTone = QStringLiteral("pisarzTone");
inline const QString kWriterModel = QStringLiteral("pisarzModel");
inline const QString kWriterStraightQuotes = QStringLiteral("pisarzStraightQuotes");
/// The window's saved frame (Qt's geometry bytes, base64).
inline const QString kFrame = QStringLiteral("TalvomatClaude");

/// Any stored string unchanged; else "sonnet".
QString chatModel();
void setChatModel(const QString& model);

/// The stored tab text, or an empty string when none is stored.
QString tab();
void setTab(const QString& tab);

/// Exact raw value of a kind, else the first kind.
TalvoCore::Writer::WriterPrompt::Kind writerKind();
void setWriterKind(TalvoCore::Writer::WriterPrompt::Kind kind);
/// Exact raw value of a tone, else "Rzeczowy".
TalvoCore::Writer::WriterPrompt::Tone writerTone();
void setWriterTone(TalvoCore::Writer::WriterPrompt::Tone tone);
/// Any stored string unchanged; else "sonnet".
QString writerModel();
void setWriterModel(const QString& model);
/// A stored Boolean (or 0/1); anything else reads as true.
bool writerStraightQuotes();
void setWriterStraightQuotes(bool straight);

QByteArray frame();
void setFrame(const QByteArray& geometry);

} // namespace ClaudeWindowPrefs

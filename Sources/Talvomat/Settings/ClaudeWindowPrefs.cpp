/*
 * Keeps the Claude window's choices in SettingsStore as getter and setter pairs over one key each.
 * Getters supply the default when nothing is stored; enums are saved as their raw text and the
 * window geometry as Base64 text.
 */
#include "TalvoSettings/ClaudeWindowPrefs.h"

#include "TalvoSettings/SettingsStore.h"

namespace ClaudeWindowPrefs {

namespace WP = TalvoCore::Writer::WriterPrompt;

namespace {
// Passes the length along because a string_view need not end in a zero byte.
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
} // namespace

QString chatModel() { return SettingsStore::stringValue(kChatModel).value_or(QStringLiteral("sonnet")); }
void setChatModel(const QString& model) { SettingsStore::setString(kChatModel, model); }

QString tab() { return SettingsStore::stringValue(kTab).value_or(QString()); }
void setTab(const QString& tab) { SettingsStore::setString(kTab, tab); }

WP::Kind writerKind()
{
    const auto stored = SettingsStore::stringValue(kWriterKind);
    if (!stored) return WP::Kind::Reply;
    // There are two ways to the default: no stored text, handled above, and text that matches no
    // kind, handled here.
    return WP::kindFromRawValue(stored->toStdString()).value_or(WP::Kind::Reply);
}
void setWriterKind(WP::Kind kind) { SettingsStore::setString(kWriterKind, qstring(WP::rawValue(kind))); }

WP::Tone writerTone()
{
    const auto stored = SettingsStore::stringValue(kWriterTone);
    if (!stored) return WP::Tone::Plain;
    // As with the kind, an unknown stored tone falls back rather than failing.
    return WP::toneFromRawValue(stored->toStdString()).value_or(WP::Tone::Plain);
}
void setWriterTone(WP::Tone tone) { SettingsStore::setString(kWriterTone, qstring(WP::rawValue(tone))); }

QString writerModel() { return SettingsStore::stringValue(kWriterModel).value_or(QStringLiteral("sonnet")); }
void setWriterModel(const QString& model) { SettingsStore::setString(kWriterModel, model); }

bool writerStraightQuotes() { return SettingsStore::flag(kWriterStraightQuotes, true); }
void setWriterStraightQuotes(bool straight) { SettingsStore::setBool(kWriterStraightQuotes, straight); }

QByteArray frame()
{
    const auto stored = SettingsStore::stringValue(kFrame);
    // Base64 is pure ASCII, so the Latin-1 step loses nothing: the bytes 1, 2, 3 are stored as
    // AQID and decode to the same three. An empty array means no geometry was saved.
    return stored ? QByteArray::fromBase64(stored->toLatin1()) : QByteArray();
}
void setFrame(const QByteArray& geometry) { SettingsStore::setString(kFrame, QString::fromLatin1(geometry.toBase64())); }

} // namespace ClaudeWindowPrefs

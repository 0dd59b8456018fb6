#pragma once

// File names are bytes, and not every name is valid UTF-8. A path is carried
// in a QString so views can key, sort and draw it, with each byte that is not
// part of valid UTF-8 kept as a lone low surrogate (U+DC80 + byte), so the
// bytes come back exactly (QFile::decodeName and encodeName lose them). Every
// place that hands a path to the system (opening, copying, inserting,
// dragging) turns it back into bytes here.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <string>

namespace NativePath {

/// The bytes the system gave, as a QString that keeps them.
QString decode(const QByteArray& bytes);
QString decode(const std::string& bytes);
/// The exact bytes of a path made by decode().
QByteArray encode(const QString& path);
std::string encodeStd(const QString& path);

/// The path as a file URL; bytes outside UTF-8 are percent-encoded as themselves.
QUrl url(const QString& path);
/// The bytes of a local file URL's path (empty for another scheme).
QByteArray bytesOf(const QUrl& url);

/// The text "Kopiuj ścieżkę" puts on the clipboard: the path itself, or,
/// when its bytes are not UTF-8 (text cannot hold them), the path quoted for
/// a shell with escapes for those bytes.
QString copiedText(const QString& path);

/// A name or path drawn on one line: each kept byte shows as U+FFFD, line
/// feeds, tabs and other control or direction-changing characters as
/// escapes ("\n", "\t", "\x1b", "\u202e").
QString shown(const QString& path);

} // namespace NativePath

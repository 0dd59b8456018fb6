/*
 * Builds single transcript lines as JSON and writes lists of them to files. The builders keep no
 * state: ids and timestamps are fixed, and only the caller's texts vary, put in through quoted().
 * write() joins the lines into a file in the project's folder and then sets the file's time, so
 * what sets two transcripts apart is the project, the id and the time given to write().
 */
#include "Support/ClaudeTranscripts.h"

#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <fcntl.h>
#include <sys/stat.h>

namespace ClaudeTranscripts {

namespace {

// QJsonDocument takes an array or an object at the top, so the text is wrapped in a one-element
// array and the brackets are cut off again: ["a\"b"] becomes "a\"b". The quotation marks stay in
// the result, which is why the templates have none around such a placeholder.
QString quoted(const QString& text)
{
    // A JSON string literal, as Claude Code escapes it.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// `text` and `cwd` may hold any characters, as they are escaped. `entrypoint` goes in as it is, so
// it must need no escaping.
QString userLine(const QString& text, const QString& cwd, const QString& entrypoint)
{
    // The arg() call with several strings replaces all the placeholders in one pass, so a prompt
    // that itself contains "%3" is left intact.
    return QStringLiteral("{\"parentUuid\":null,\"isSidechain\":false,\"userType\":\"external\",\"cwd\":%1,"
                          "\"sessionId\":\"f766ca75-e2eb-4d3b-8345-7c0bdc764ffa\",\"version\":\"2.1.346\","
                          "\"gitBranch\":\"main\",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":%2},"
                          "\"uuid\":\"f69a04ad-b555-4cbc-a929-4cd032615f8b\",\"timestamp\":\"2026-12-14T07:52:26.877Z\","
                          "\"entrypoint\":\"%3\"}")
        .arg(quoted(cwd), quoted(text), entrypoint);
}

} // namespace

QString prompt(const QString& text, const QString& cwd)
{
    return userLine(text, cwd, QStringLiteral("cli"));
}

QString printModePrompt(const QString& text, const QString& cwd)
{
    return userLine(text, cwd, QStringLiteral("sdk-cli"));
}

QString assistantReply(const QString& text, const QString& cwd)
{
    // The reply's text sits in a list of typed content blocks, while userLine() puts a prompt's
    // text directly under "content".
    return QStringLiteral("{\"parentUuid\":\"72d2275c-157a-45ae-b129-670fa0ffc9b7\",\"isSidechain\":false,"
                          "\"message\":{\"id\":\"msg_01\",\"type\":\"message\",\"role\":\"assistant\","
                          "\"model\":\"claude-sonnet-4-5\",\"content\":[{\"type\":\"text\",\"text\":%1}]},"
                          "\"type\":\"assistant\",\"uuid\":\"a69a04ad-b555-4cbc-a929-4cd032615f8b\","
                          "\"timestamp\":\"2026-12-14T07:52:27.877Z\",\"userType\":\"external\",\"entrypoint\":\"cli\","
                          "\"cwd\":%2,\"sessionId\":\"f766ca75-e2eb-4d3b-8345-7c0bdc764ffa\",\"version\":\"2.1.346\"}")
        .arg(quoted(text), quoted(cwd));
}

QString aiTitle(const QString& title)
{
    return QStringLiteral("{\"type\":\"ai-title\",\"aiTitle\":%1,\"sessionId\":\"s\"}").arg(quoted(title));
}

QString customTitle(const QString& title)
{
    return QStringLiteral("{\"type\":\"custom-title\",\"customTitle\":%1,\"sessionId\":\"s\"}").arg(quoted(title));
}

QString lastPrompt(const QString& text)
{
    return QStringLiteral("{\"type\":\"last-prompt\",\"lastPrompt\":%1,\"sessionId\":\"s\"}").arg(quoted(text));
}

QString write(const QString& root, const QString& projectPath, const QString& id, const QStringList& lines,
              double modified)
{
    // The folder name comes from ClaudeHistory's own encoder, so no second copy of that rule has
    // to be kept in step here.
    const QString folder =
        root + QLatin1Char('/')
        + QString::fromStdString(TalvoCore::Transcripts::ClaudeHistory::encode(projectPath.toStdString()));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".jsonl");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Every line gets its newline, the last one too.
        for (const QString& line : lines)
            file.write(line.toUtf8() + '\n');
        file.close();
    }
    // The time is set after the file is closed, because writing the contents would move it to the
    // present.
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(modified);
    // The fraction becomes nanoseconds: 1000.5 gives 1000 s and 500000000 ns. `modified` must not
    // be negative, or the nanoseconds could be negative too.
    times[0].tv_nsec = static_cast<long>((modified - static_cast<double>(times[0].tv_sec)) * 1e9);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0);
    return path;
}

} // namespace ClaudeTranscripts

#pragma once

// An opener that records what would reach the desktop instead of launching
// anything, put in place for its lifetime. Links are recorded after the
// opener's own rule: a link it refuses never arrives here.

#include "TalvoServices/Opener.h"

#include <QList>
#include <QStringList>
#include <QUrl>

class RecordingOpener final : public Opener {
public:
    RecordingOpener() { setOpener(this); }
    ~RecordingOpener() override { setOpener(nullptr); }
    void reveal(const QString& path) override { revealed << path; }
    bool openWithDefault(const QString& path) override
    {
        opened << path;
        return true;
    }
    bool browse(const QUrl& url) override
    {
        links << url.toString();
        return true;
    }
    QStringList revealed, opened, links;
};

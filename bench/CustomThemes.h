#pragma once

// The custom-themes folder filled with `count` copies of the built-in themes
// under new ids, as a user with many imported themes has it.

#include "TalvoServices/ThemeManager.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QDir>
#include <QFile>
#include <string>

inline void writeCustomThemes(int count)
{
    const QString folder = QString::fromStdString(ThemeManager::customDirectory());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const auto& builtin = TalvoCore::Themes::BuiltinThemes::all();
    for (int i = 0; i < count; ++i) {
        auto theme = builtin[std::size_t(i) % builtin.size()];
        theme.id = "wlasny-" + std::to_string(i);
        theme.name = "Motyw " + std::to_string(i);
        QFile file(folder + QStringLiteral("/wlasny-%1.json").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(TalvoCore::Json::pretty(theme.toJson())));
    }
}

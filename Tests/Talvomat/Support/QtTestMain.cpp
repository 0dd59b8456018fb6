// The one main() of the application's QtTest executable: runs the test class
// named by the first argument with the rest of the arguments, as that class's
// own QTEST_MAIN would.

#include "Support/QtTestRegistry.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace TalvoQtTests {

namespace {

std::map<std::string, Runner>& registry()
{
    static std::map<std::string, Runner> runners;
    return runners;
}

}  // namespace

bool add(const char* name, Runner run)
{
    registry().emplace(name, run);
    return true;
}

bool useTestFont()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    const QString family = QStringLiteral("DejaVu Sans");
    if (!QFontDatabase::hasFamily(family)) {
        std::fprintf(stderr, "Brak fontu DejaVu Sans, którym testy rysują interfejs: zainstaluj fonts-dejavu-core "
                             "(scripts/install-deps.sh).\n");
        return false;
    }
    QFont font = QGuiApplication::font();
    font.setFamilies({family});
    QGuiApplication::setFont(font);
    return true;
}

}  // namespace TalvoQtTests

int main(int argc, char* argv[])
{
    const auto& runners = TalvoQtTests::registry();
    const auto found = argc > 1 ? runners.find(argv[1]) : runners.end();
    if (found == runners.end()) {
        std::fprintf(stderr, "Użycie: %s KLASA_TESTU [opcje QtTest]\nKlasy testów:\n", argv[0]);
        for (const auto& [name, run] : runners)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The class sees its own name as the program name, as in a separate executable.
    argv[1] = argv[0];
    return found->second(argc - 1, argv + 1);
}

/*
 * Walks the arguments from left to right and stops at the first one that settles the outcome:
 * help, version or a refusal. Qt's options are only recognised by name and stepped over, their
 * values unchecked. When the whole line passes, the default Reading comes back, which means Run
 * with no text. Nothing is printed here; the caller gets the text together with the action.
 */
#include "TalvomatApp/CommandLine.h"

#include "TalvoCore/Support/TalvoCoreInfo.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace CommandLine {

namespace {

// Options QApplication and its platform plugins take (Qt 6: QGuiApplication,
// QApplication and the xcb plugin), with one dash or two, as "-name value" or
// "-name=value".
constexpr std::array kQtOptionsWithValue = {
    std::string_view("platform"), std::string_view("platformpluginpath"), std::string_view("platformtheme"),
    std::string_view("plugin"), std::string_view("qwindowgeometry"), std::string_view("geometry"),
    std::string_view("qwindowtitle"), std::string_view("title"), std::string_view("qwindowicon"),
    std::string_view("icon"), std::string_view("session"), std::string_view("display"), std::string_view("name"),
    std::string_view("style"), std::string_view("stylesheet"), std::string_view("qmljsdebugger"),
    std::string_view("visual"), std::string_view("ncols"), std::string_view("cmap"),
};
// These take no value, so "-reverse" passes while "-reverse=1" is refused as unknown.
constexpr std::array kQtFlags = {
    std::string_view("reverse"), std::string_view("widgetcount"), std::string_view("nograb"),
    std::string_view("dograb"), std::string_view("sync"),
};

bool contains(const auto& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string helpText()
{
    return "Użycie: talvomat [OPCJA…]\n"
           "\n"
           "Obszar roboczy wielu sesji Claude Code naraz, każda w swoim panelu terminala.\n"
           "Drugie uruchomienie przywołuje okno działającej kopii.\n"
           "\n"
           "Opcje:\n"
           "  -h, --help       pokazuje tę pomoc i kończy\n"
           "  -v, --version    pokazuje wersję i kończy\n"
           "\n"
           "Przyjmuje też opcje Qt, np. -platform wayland albo -platform xcb, -style NAZWA, -reverse.\n"
           "Claude Code (polecenie claude) instaluje się osobno.\n"
           "Więcej: man talvomat\n";
}

Reading refuse(std::string why)
{
    return {Action::Refuse, "talvomat: " + why + "\nSpróbuj „talvomat --help”.\n"};
}

} // namespace

Reading read(const std::vector<std::string>& arguments)
{
    // Counted by index because an option with a separate value moves it one further.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help")
            return {Action::PrintHelp, helpText()};
        if (argument == "-v" || argument == "--version")
            return {Action::PrintVersion, std::string("Talvomat ") + TalvoCore::Support::TalvoCoreInfo::version + "\n"};
        // The size is tested first, so an empty argument never has its first character read. A
        // lone "-" is refused here too.
        if (argument.size() < 2 || argument[0] != '-')
            return refuse("nieoczekiwany argument „" + argument + "”");
        std::string_view name(argument);
        // A bare "--" leaves an empty name, which is in neither list and ends as an unknown
        // option.
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        if (inlineValue)
            name = name.substr(0, equals);
        if (contains(kQtOptionsWithValue, name)) {
            // For "-platform xcb" the index moves onto "xcb" here and the loop then moves past it.
            // As the last argument, "-platform" is refused. Whatever follows counts as the value,
            // so "-platform --help" prints no help.
            if (!inlineValue && ++i == arguments.size())
                return refuse("opcja „" + argument + "” wymaga wartości");
            continue;
        }
        if (contains(kQtFlags, name) && !inlineValue)
            continue;
        return refuse("nieznana opcja „" + argument + "”");
    }
    return {};
}

} // namespace CommandLine

/*
 * Builds the Polish prompts and the argument list for a command-line writing model. Two tables
 * pair the kinds and tones with their labels, and one pair of templates searches them in both
 * directions. `system` joins the fixed rules with one line for the kind and one for the tone, and
 * its result is meant for `arguments`. `request` and `humanize` build the user's side of the first
 * and the second round, fencing foreign text between <<< and >>>. Nothing here keeps state between
 * calls apart from constant tables and lists.
 */
#include "TalvoCore/Writer/WriterPrompt.h"

#include "TalvoCore/Text/Unicode.h"

#include <array>

namespace TalvoCore::Writer::WriterPrompt {

namespace {

// The label is also the key that `kindFromRawValue` compares, so rewording one makes a string
// stored under the old wording yield nullopt. A new kind needs an entry here, a case in `kindLine`
// and a place in `allKinds`; none of the three is derived from another.
constexpr std::array<std::pair<Kind, std::string_view>, 5> kKinds{{
    {Kind::Reply, "Odpowiedź klientowi"},
    {Kind::Email, "E-mail"},
    {Kind::Product, "Opis produktu"},
    {Kind::Post, "Post / ogłoszenie"},
    {Kind::Free, "Dowolny tekst"},
}};

constexpr std::array<std::pair<Tone, std::string_view>, 3> kTones{{
    {Tone::Plain, "Rzeczowy"},
    {Tone::Warm, "Ciepły"},
    {Tone::Formal, "Formalny"},
}};

// Every line ends with a line feed, the last one too: the kind line follows.
constexpr std::string_view kRules =
    "Piszesz jako człowiek, pracownik firmy — tekst wysyłamy dalej bez poprawek, więc ma brzmieć jak napisany ręcznie.\n"
    "Zasady:\n"
    "- Zwykły, naturalny język polski (chyba że materiał jest w innym języku — wtedy odpisz w tym języku). Krótko i konkretnie.\n"
    "- Bez zwrotów typowych dla czatów AI: „Oczywiście!”, „Świetne pytanie”, „Z przyjemnością”, „Chętnie pomogę”,\n"
    "  „Mam nadzieję, że to pomoże”, „Nie wahaj się”, „W razie jakichkolwiek pytań”, „Warto zauważyć”, „Podsumowując”,\n"
    "  „Przepraszamy za wszelkie niedogodności”, „Rozumiemy frustrację”.\n"
    "- Bez markdownu: żadnych **pogrubień**, nagłówków #, tabel ani list punktowanych, chyba że polecenie o nie prosi.\n"
    "- Bez długich myślników (—), bez emoji, bez wielokropka „…”. Zwykłe cudzysłowy \" i przecinki.\n"
    "- Nie powtarzaj pytania klienta, nie streszczaj na końcu, nie dopisuj morałów ani ogólników. Zdania różnej długości,\n"
    "  jak u człowieka; można zacząć od sedna.\n"
    "- Nie wymyślaj faktów (ceny, terminy, parametry, numery zamówień). Jeśli czegoś brakuje, wstaw [UZUPEŁNIJ: co].\n"
    "- Nigdy nie pisz, że jesteś AI, modelem ani asystentem. Nie podpisuj się imieniem, którego nie podano.\n"
    "- Zwróć wyłącznie gotowy tekst do wysłania — bez wstępu w stylu „Oto odpowiedź:” i bez komentarzy.\n";

// Neither this nor `toneLine` ends its text with a line feed; `system` puts the separators in.
std::string_view kindLine(Kind kind)
{
    switch (kind) {
    case Kind::Reply:
        return "Rodzaj: odpowiedź na wiadomość klienta (czat sklepu, Allegro, OLX, Erli). Zwracaj się „Pan/Pani” lub "
               "neutralnie, 2–6 zdań, bez nagłówka maila.";
    case Kind::Email:
        return "Rodzaj: e-mail. Krótkie powitanie („Dzień dobry,”), treść, krótkie zakończenie („Pozdrawiam”).";
    case Kind::Product:
        return "Rodzaj: opis produktu do sklepu. Konkret z parametrów, korzyści bez przesady, bez superlatywów w każdym "
               "zdaniu.";
    case Kind::Post:
        return "Rodzaj: post lub ogłoszenie. Luźniej, krótkie akapity, bez hashtagów, chyba że polecenie o nie prosi.";
    case Kind::Free:
        return "Rodzaj: dowolny tekst wg polecenia.";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // prompt then has an empty line in this place.
    return {};
}

std::string_view toneLine(Tone tone)
{
    switch (tone) {
    case Tone::Plain:
        return "Ton: rzeczowy, uprzejmy, bez wazeliny.";
    case Tone::Warm:
        return "Ton: ciepły i życzliwy, ale bez przesadnej wylewności.";
    case Tone::Formal:
        return "Ton: formalny, grzecznościowy (Szanowni Państwo / Pan / Pani).";
    }
    return {};
}

// Compares whole strings byte by byte, so "E-mail" finds `Kind::Email` while "e-mail" and an empty
// string find nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<std::pair<Enum, std::string_view>, N>& table, std::string_view raw)
{
    for (const auto& [value, text] : table)
        if (text == raw)
            return value;
    return std::nullopt;
}

// The view returned points into a string literal of the table and so stays valid for the whole
// run. A value without an entry gives an empty view.
template <typename Enum, std::size_t N>
std::string_view toRaw(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value)
{
    for (const auto& [candidate, text] : table)
        if (candidate == value)
            return text;
    return {};
}

} // namespace

const std::vector<Kind>& allKinds()
{
    // Built on the first call and shared afterwards, so callers may keep the reference.
    static const std::vector<Kind> kinds{Kind::Reply, Kind::Email, Kind::Product, Kind::Post, Kind::Free};
    return kinds;
}

std::string_view rawValue(Kind kind) { return toRaw(kKinds, kind); }

std::optional<Kind> kindFromRawValue(std::string_view raw) { return fromRaw(kKinds, raw); }

const std::vector<Tone>& allTones()
{
    static const std::vector<Tone> tones{Tone::Plain, Tone::Warm, Tone::Formal};
    return tones;
}

std::string_view rawValue(Tone tone) { return toRaw(kTones, tone); }

std::optional<Tone> toneFromRawValue(std::string_view raw) { return fromRaw(kTones, raw); }

const std::vector<Model>& models()
{
    static const std::vector<Model> list{
        {"sonnet", "Sonnet"},
        {"opus", "Opus"},
        {"haiku", "Haiku (najszybszy)"},
    };
    return list;
}

std::string system(Kind kind, Tone tone)
{
    // `kRules` already ends with a line feed, so the kind line starts on a line of its own without
    // another separator. Only the break between kind and tone is added here.
    std::string text(kRules);
    text += kindLine(kind);
    text += '\n';
    text += toneLine(tone);
    return text;
}

std::string request(std::string_view instruction, std::string_view material)
{
    std::string command = Text::trimWhitespaceAndNewlines(instruction);
    std::string body = Text::trimWhitespaceAndNewlines(material);
    // Tested after trimming, so an instruction made of blanks alone also gets the default command,
    // which asks for a reply to the message below.
    if (command.empty())
        command = "Napisz odpowiedź na poniższą wiadomość.";
    std::string text = "Polecenie: " + command;
    // Material that is blank after trimming leaves out the heading and the fence altogether. With
    // the instruction "Skróć" and the material " Hej ", the result is "Polecenie: Skróć", an empty
    // line, the heading, and then <<<, Hej and >>> on lines of their own.
    if (!body.empty())
        text += "\n\nMateriał (np. wiadomość klienta):\n<<<\n" + body + "\n>>>";
    return text;
}

std::string humanize(std::string_view text, const std::vector<std::string>& tells)
{
    std::string out = "Przepisz poniższy tekst tak, żeby brzmiał jak napisany przez człowieka, zachowując sens, fakty "
                      "i długość mniej więcej tę samą.";
    // Without tells the sentence is left out, so the prompt never holds a list with nothing in it.
    // The tells "emoji" and "warto" give " Usuń zwłaszcza: emoji, warto." before the fence.
    if (!tells.empty()) {
        out += " Usuń zwłaszcza: ";
        for (std::size_t i = 0; i < tells.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += tells[i];
        }
        out += '.';
    }
    out += "\n<<<\n";
    out += text;
    out += "\n>>>";
    return out;
}

std::vector<std::string> arguments(std::string_view model, std::string_view system)
{
    // Each value is an element of its own right after its option, so the two must stay together
    // and in this order. The system prompt needs no quoting for its line feeds and quotation
    // marks, as it is passed whole. Both views are copied into strings, so the result doesn't
    // depend on the callers' buffers.
    return {"-p",
            "--model",
            std::string(model),
            "--system-prompt",
            std::string(system),
            "--tools",
            "",
            "--setting-sources",
            "",
            "--strict-mcp-config",
            "--no-session-persistence",
            "--output-format",
            "text"};
}

bool fitsOneArgument(std::string_view argument)
{
    // MAX_ARG_STRLEN is 32 pages of 4 KiB and counts the terminating NUL.
    constexpr std::size_t kMaxArgumentBytes = 32 * 4096;
    // The added one is the terminating NUL. The limit is 131072 bytes, so an argument of 131071
    // bytes fits and one of 131072 doesn't. The size counts UTF-8 bytes, and a Polish letter such
    // as "ż" takes two.
    return argument.size() + 1 <= kMaxArgumentBytes;
}

} // namespace TalvoCore::Writer::WriterPrompt

/*
 * Pins the exact texts and argument lists with which the writer and the chat start a command-line
 * model. A system prompt is built from a kind and a tone, a request from an instruction and some
 * material, and both prompts are then passed as single elements of an argument vector. Since one
 * such element has a size limit in the kernel, the last writer test compares the program's own
 * check with a real process start. The enums are also tested through their raw strings, which must
 * survive a round trip. Any change of wording, even a space, has to be made here as well.
 */
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Writer/ChatPrompt.h"
#include "TalvoCore/Writer/WriterPrompt.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace TalvoCore;

namespace {

// The texts go to Claude as they stand, so they are compared byte for byte.
const std::string kRulesGolden =
    "Piszesz jako człowiek, pracownik firmy \u2014 tekst wysyłamy dalej bez poprawek, więc ma brzmieć jak napisany "
    "ręcznie.\n"
    "Zasady:\n"
    "- Zwykły, naturalny język polski (chyba że materiał jest w innym języku \u2014 wtedy odpisz w tym języku). "
    "Krótko i konkretnie.\n"
    "- Bez zwrotów typowych dla czatów AI: \u201EOczywiście!\u201D, \u201EŚwietne pytanie\u201D, \u201EZ "
    "przyjemnością\u201D, \u201EChętnie pomogę\u201D,\n"
    "  \u201EMam nadzieję, że to pomoże\u201D, \u201ENie wahaj się\u201D, \u201EW razie jakichkolwiek pytań\u201D, "
    "\u201EWarto zauważyć\u201D, \u201EPodsumowując\u201D,\n"
    "  \u201EPrzepraszamy za wszelkie niedogodności\u201D, \u201ERozumiemy frustrację\u201D.\n"
    "- Bez markdownu: żadnych **pogrubień**, nagłówków #, tabel ani list punktowanych, chyba że polecenie o nie "
    "prosi.\n"
    "- Bez długich myślników (\u2014), bez emoji, bez wielokropka \u201E\u2026\u201D. Zwykłe cudzysłowy \x22 i "
    "przecinki.\n"
    "- Nie powtarzaj pytania klienta, nie streszczaj na końcu, nie dopisuj morałów ani ogólników. Zdania różnej "
    "długości,\n"
    "  jak u człowieka; można zacząć od sedna.\n"
    "- Nie wymyślaj faktów (ceny, terminy, parametry, numery zamówień). Jeśli czegoś brakuje, wstaw [UZUPEŁNIJ: "
    "co].\n"
    "- Nigdy nie pisz, że jesteś AI, modelem ani asystentem. Nie podpisuj się imieniem, którego nie podano.\n"
    "- Zwróć wyłącznie gotowy tekst do wysłania \u2014 bez wstępu w stylu \u201EOto odpowiedź:\u201D i bez "
    "komentarzy.\n";

} // namespace

TEST(WriterPrompt, SystemPromptIsRulesKindLineAndToneLine)
{
    using Writer::WriterPrompt::Kind;
    using Writer::WriterPrompt::Tone;
    struct Case {
        Kind kind;
        Tone tone;
        // What follows the common rules: the kind line, a line feed and the tone line, with no
        // line feed at the end.
        std::string tail;
    };
    // Five of the fifteen pairs are enough to compare each kind line and each tone line at least
    // once.
    const Case cases[] = {
        {Kind::Reply, Tone::Warm,
         "Rodzaj: odpowiedź na wiadomość klienta (czat sklepu, Allegro, OLX, Erli). Zwracaj się \u201EPan/Pani\u201D "
         "lub neutralnie, 2\u20136 zdań, bez nagłówka maila.\nTon: ciepły i życzliwy, ale bez przesadnej "
         "wylewności."},
        {Kind::Email, Tone::Formal,
         "Rodzaj: e-mail. Krótkie powitanie (\u201EDzień dobry,\u201D), treść, krótkie zakończenie "
         "(\u201EPozdrawiam\u201D).\nTon: formalny, grzecznościowy (Szanowni Państwo / Pan / Pani)."},
        {Kind::Product, Tone::Plain,
         "Rodzaj: opis produktu do sklepu. Konkret z parametrów, korzyści bez przesady, bez superlatywów w każdym "
         "zdaniu.\nTon: rzeczowy, uprzejmy, bez wazeliny."},
        {Kind::Post, Tone::Plain,
         "Rodzaj: post lub ogłoszenie. Luźniej, krótkie akapity, bez hashtagów, chyba że polecenie o nie "
         "prosi.\nTon: rzeczowy, uprzejmy, bez wazeliny."},
        {Kind::Free, Tone::Plain, "Rodzaj: dowolny tekst wg polecenia.\nTon: rzeczowy, uprzejmy, bez wazeliny."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Writer::WriterPrompt::rawValue(c.kind)));
        // The rules end with a line feed, so the tail can be appended directly and still starts on
        // its own line.
        EXPECT_EQ(Writer::WriterPrompt::system(c.kind, c.tone), kRulesGolden + c.tail);
    }
}

TEST(WriterPrompt, KindsTonesAndModelsKeepTheirOrderAndExactRawValues)
{
    std::vector<std::string> kinds;
    for (auto kind : Writer::WriterPrompt::allKinds())
        kinds.emplace_back(Writer::WriterPrompt::rawValue(kind));
    // Position and spelling both count: the vectors are compared whole, so a reordered, added or
    // renamed kind fails.
    EXPECT_EQ(kinds, (std::vector<std::string>{"Odpowiedź klientowi", "E-mail", "Opis produktu",
                                               "Post / ogłoszenie", "Dowolny tekst"}));
    std::vector<std::string> tones;
    for (auto tone : Writer::WriterPrompt::allTones())
        tones.emplace_back(Writer::WriterPrompt::rawValue(tone));
    EXPECT_EQ(tones, (std::vector<std::string>{"Rzeczowy", "Ciepły", "Formalny"}));
    // Each model is a pair: the short name, of the sort passed after --model in the argument tests
    // below, and the label with it.
    EXPECT_EQ(Writer::WriterPrompt::models(), (std::vector<Writer::WriterPrompt::Model>{
                                          {"sonnet", "Sonnet"}, {"opus", "Opus"}, {"haiku", "Haiku (najszybszy)"}}));

    // Every raw value must lead back to its own enumerator, which would fail if two kinds shared a
    // string.
    for (auto kind : Writer::WriterPrompt::allKinds())
        EXPECT_EQ(Writer::WriterPrompt::kindFromRawValue(Writer::WriterPrompt::rawValue(kind)), kind);
    for (auto tone : Writer::WriterPrompt::allTones())
        EXPECT_EQ(Writer::WriterPrompt::toneFromRawValue(Writer::WriterPrompt::rawValue(tone)), tone);
    // Lookup is exact: no trimming, no case folding, and an unknown or empty string gives nullopt
    // rather than some default kind.
    for (const char* raw : {"e-mail", " E-mail", "E-mail ", "DOWOLNY TEKST", ""}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(Writer::WriterPrompt::kindFromRawValue(raw), std::nullopt);
    }
    // The same holds for tones; a line feed at the end or a missing accent is already a different
    // value.
    for (const char* raw : {"rzeczowy", "Ciepły\n", "Cieply", ""}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(Writer::WriterPrompt::toneFromRawValue(raw), std::nullopt);
    }
}

TEST(WriterPrompt, RequestTrimsBothPartsAndPutsTheMaterialLast)
{
    struct Case {
        const char* name;
        std::string instruction;
        std::string material;
        std::string expected;
    };
    // An instruction of blanks is replaced by the default command, while material of blanks drops
    // its whole block, markers included. Trimming touches the outer ends only, so the line feed
    // between "Gdzie paczka?" and "Pilne." stays. It also covers CR and Unicode blanks such as
    // U+00A0 and U+2003.
    const Case cases[] = {
        {"blank instruction and material give the default command only", "  \n\t", " \n \r\n",
         "Polecenie: Napisz odpowiedź na poniższą wiadomość."},
        {"both trimmed, material block closes the text", "\n  Odpisz grzecznie.  ", "\n Gdzie paczka?\nPilne. \n\n",
         "Polecenie: Odpisz grzecznie.\n\nMateriał (np. wiadomość klienta):\n<<<\nGdzie paczka?\nPilne.\n>>>"},
        {"material with an empty instruction", "", "Ile kosztuje?",
         "Polecenie: Napisz odpowiedź na poniższą wiadomość.\n\nMateriał (np. wiadomość klienta):\n<<<\nIle "
         "kosztuje?\n>>>"},
        {"no-break spaces count as blanks", "\u00A0Krótko\u2003", "", "Polecenie: Krótko"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Writer::WriterPrompt::request(c.instruction, c.material), c.expected);
    }
}

TEST(WriterPrompt, HumanizeNamesTheTracesAndKeepsTheTextUntouched)
{
    const std::string head = "Przepisz poniższy tekst tak, żeby brzmiał jak napisany przez człowieka, zachowując "
                             "sens, fakty i długość mniej więcej tę samą.";
    // Unlike request(), nothing is trimmed here: the text's own line feed is followed by the one
    // before the closing marker, hence the empty line. With no traces given, the sentence that
    // lists them is left out.
    EXPECT_EQ(Writer::WriterPrompt::humanize("  Tekst \n", {}), head + "\n<<<\n  Tekst \n\n>>>");
    // The traces are joined with a comma and a space, in the order given. Both strings are ones
    // that aiTells() can return.
    EXPECT_EQ(Writer::WriterPrompt::humanize("Tekst", {"Oczywiście!", "emoji"}),
              head + " Usuń zwłaszcza: Oczywiście!, emoji.\n<<<\nTekst\n>>>");
}

TEST(WriterPrompt, ArgumentListsKeepEmptyStringsAndTheSystemPromptAsSingleElements)
{
    // Line feeds, quotes, shell syntax and length must all arrive unchanged in one element. The
    // list is an argument vector, so the builder must not add quoting or escapes.
    const std::string system = "linia 1\nlinia \"2\"\n'$(rm -rf ~)' " + std::string(5000, 'x');
    // The empty strings after --tools and --setting-sources are values. If they were filtered out,
    // the next flag would move into the place of the value.
    EXPECT_EQ(Writer::WriterPrompt::arguments("haiku", system),
              (std::vector<std::string>{"-p", "--model", "haiku", "--system-prompt", system, "--tools", "",
                                        "--setting-sources", "", "--strict-mcp-config", "--no-session-persistence",
                                        "--output-format", "text"}));
    // The last parameter picks how the id is used: true starts a session under it with
    // --session-id, false continues one with --resume. The chat's list has no
    // --no-session-persistence, which the writer's list carries, because a chat is taken up again
    // later.
    EXPECT_EQ(Writer::ChatPrompt::arguments("opus", "0F4C6A2E-1111-4222-8333-944455556666", true),
              (std::vector<std::string>{"-p", "--model", "opus", "--system-prompt", Writer::ChatPrompt::system(), "--tools",
                                        "", "--setting-sources", "", "--strict-mcp-config", "--output-format", "text",
                                        "--session-id", "0F4C6A2E-1111-4222-8333-944455556666"}));
    EXPECT_EQ(Writer::ChatPrompt::arguments("sonnet", "abc", false),
              (std::vector<std::string>{"-p", "--model", "sonnet", "--system-prompt", Writer::ChatPrompt::system(), "--tools",
                                        "", "--setting-sources", "", "--strict-mcp-config", "--output-format", "text",
                                        "--resume", "abc"}));
}

TEST(WriterPrompt, OneArgumentMustStayBelowTheKernelLimit)
{
    // The system prompt travels as one argument, so a real one has to fit. The limit counts bytes,
    // and Polish accented letters take two each in UTF-8.
    EXPECT_TRUE(Writer::WriterPrompt::fitsOneArgument(Writer::WriterPrompt::system(Writer::WriterPrompt::Kind::Reply,
                                                                   Writer::WriterPrompt::Tone::Formal)));
    // The kernel is the judge: the longest argument that fits starts, one byte more does not.
    const std::string longest(131071, 'a');
    // Linux allows 32 pages for one argument, its terminating zero included. With 4 KiB pages that
    // is 131072 bytes, so 131071 characters are the most that fit.
    const std::string tooLong(131072, 'a');
    EXPECT_TRUE(Writer::WriterPrompt::fitsOneArgument(longest));
    EXPECT_FALSE(Writer::WriterPrompt::fitsOneArgument(tooLong));
    Process::Options options;
    // The first element is the program itself; the long string is its only real argument.
    options.arguments = {"/bin/true", longest};
    EXPECT_TRUE(Process::run(options).started);
    options.arguments = {"/bin/true", tooLong};
    // A refused start is returned as a result with the errno in startError, so the caller can tell
    // it from a program that ran and failed.
    auto refused = Process::run(options);
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.startError, E2BIG);
}

TEST(ChatPrompt, SystemPromptIsOneFixedLine)
{
    // The text takes no parameters and ends without a line feed; ChatPrompt::arguments() puts it
    // into its list as it stands.
    EXPECT_EQ(Writer::ChatPrompt::system(),
              "Jesteś pomocnym asystentem w aplikacji Talvomat. Odpowiadasz po polsku (chyba że rozmówca pisze w "
              "innym języku), konkretnie i bez lania wody. Pytania o programowanie: krótko wyjaśnij, pokaż kod w "
              "blokach ``` z nazwą języka. Nie masz dostępu do plików ani terminala użytkownika \u2014 jeśli czegoś "
              "nie wiesz o jego projekcie, zapytaj.");
}

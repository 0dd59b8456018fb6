/*
 * Builds the arguments for one turn of a chat, with the shared prompt among them and a flag
 * choosing between starting and resuming.
 */
#include "TalvoCore/Writer/ChatPrompt.h"

namespace TalvoCore::Writer::ChatPrompt {

const std::string& system()
{
    // Made on the first call and never destroyed before exit, so callers may hold the reference;
    // adjacent literals join with nothing between, hence the trailing spaces.
    static const std::string text =
        "Jesteś pomocnym asystentem w aplikacji Talvomat. Odpowiadasz po polsku (chyba że rozmówca pisze w innym "
        "języku), konkretnie i bez lania wody. Pytania o programowanie: krótko wyjaśnij, pokaż kod w blokach ``` z "
        "nazwą języka. Nie masz dostępu do plików ani terminala użytkownika — jeśli czegoś nie wiesz o jego "
        "projekcie, zapytaj.";
    return text;
}

std::vector<std::string> arguments(std::string_view model, std::string_view conversation, bool first)
{
    // Each value must come right after its option. Both views are copied, so the list outlives the
    // caller's buffers.
    return {"-p",
            "--model",
            std::string(model),
            "--system-prompt",
            system(),
            "--tools",
            "",
            "--setting-sources",
            "",
            "--strict-mcp-config",
            "--output-format",
            "text",
            first ? "--session-id" : "--resume",
            std::string(conversation)};
}

} // namespace TalvoCore::Writer::ChatPrompt

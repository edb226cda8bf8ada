/*
 * Turns the command's arguments into a mode, a seed and a list of inputs, or into a message about
 * the first fault. parseMixOptions goes through them once from left to right and leaves the seed's
 * digits to parseSeed; what depends on the arguments as a whole is checked after the loop.
 */
#include "MixOptions.h"

#include <charconv>

namespace {

// A seed in decimal digits alone: no sign, no blanks, nothing after it, and
// nothing past 2^32 - 1, all of which from_chars would let through or wrap.
std::optional<std::uint32_t> parseSeed(const std::string &text)
{
    std::uint32_t seed = 0;
    const char *end = text.data() + text.size();
    // The empty test comes first because front() needs a character. The digit test then turns away
    // a leading sign or blank.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [stop, error] = std::from_chars(text.data(), end, seed);
    // "4294967296" fails with an error and "12x" stops before the end, so neither is a seed; "007"
    // is read as 7.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return seed;
}

} // namespace

ParsedOptions parseMixOptions(const std::vector<std::string> &arguments)
{
    ParsedOptions parsed;
    MixOptions &options = parsed.options;
    bool onlyInputs = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // An empty argument counts as an input, and is tested before front() is called on it.
        // After "--" even "--seed" is an input.
        if (onlyInputs || argument == "-" || argument.empty() || argument.front() != '-') {
            options.inputs.push_back(argument);
        } else if (argument == "--") {
            onlyInputs = true;
        } else if (argument == "--clipboard") {
            // Help outranks version, and version outranks the clipboard, in whatever order they
            // come: "--version --clipboard" stays Version. None of them ends the loop, so a wrong
            // option after "--help" is still a fault.
            if (options.mode == MixOptions::Mode::Filter)
                options.mode = MixOptions::Mode::Clipboard;
        } else if (argument == "--help") {
            options.mode = MixOptions::Mode::Help;
        } else if (argument == "--version") {
            if (options.mode != MixOptions::Mode::Help)
                options.mode = MixOptions::Mode::Version;
        } else if (argument == "--seed" || argument.starts_with("--seed=")) {
            std::string value;
            if (argument == "--seed") {
                if (i + 1 == arguments.size())
                    return {{}, "--seed wymaga liczby od 0 do 4294967295"};
                // The next argument is the value whatever it looks like, so "--seed --help" is
                // refused as a bad seed. Moving i on keeps the value from being taken for an
                // input.
                value = arguments[++i];
            } else {
                // "--seed=" has 7 characters: "--seed=42" leaves "42", and "--seed=" alone leaves
                // an empty value, which parseSeed refuses.
                value = argument.substr(7);
            }
            // A repeated option replaces the earlier seed, but each value has to be valid.
            options.seed = parseSeed(value);
            if (!options.seed)
                return {{}, "--seed wymaga liczby od 0 do 4294967295, a nie „" + value + "”"};
        } else {
            return {{}, "nieznana opcja „" + argument + "”"};
        }
    }
    // This waits for the end of the loop because a file may stand before or after "--clipboard".
    // With "--help" or "--version" also given the mode is no longer Clipboard, and files are let
    // through.
    if (options.mode == MixOptions::Mode::Clipboard && !options.inputs.empty())
        return {{}, "--clipboard miesza tekst ze schowka, bez plików"};
    return parsed;
}

// The text is a string literal, so the pointer stays valid for the whole run and is not to be
// freed.
const char *mixUsageText()
{
    return "Użycie: wirulak-mix [--seed N] [PLIK...]\n"
           "       wirulak-mix --clipboard [--seed N]\n"
           "Miesza wielkość liter tekstu UTF-8 tak jak wIrUlAk: każda litera od A do Z\n"
           "staje się losowo wielka albo mała, reszta tekstu zostaje, jaka była.\n"
           "Czyta pliki po kolei (bez plików albo za „-” standardowe wejście) i na\n"
           "bieżąco pisze wynik na standardowe wyjście. Pliki to jeden tekst, jak po\n"
           "cat: losowanie biegnie dalej od pliku do pliku.\n"
           "\n"
           "  --clipboard miesza tekst w schowku na miejscu, do użycia pod skrótem\n"
           "              klawiszowym: wynik zostaje w schowku po zakończeniu, a\n"
           "              podziały wierszy zostają takie, jak były\n"
           "  --seed N    ziarno losowania, od 0 do 4294967295: ten sam tekst z tym\n"
           "              samym ziarnem wychodzi zawsze tak samo, jak w oknie programu;\n"
           "              bez tej opcji ziarnem jest bieżący czas w sekundach\n"
           "  --help      ten opis\n"
           "  --version   wersja programu\n"
           "\n"
           "Kod wyjścia: 0, gdy wszystko się udało; 1, gdy któryś plik nie dał się\n"
           "przeczytać (pozostałe są wymieszane), gdy tekst przestaje być UTF-8\n"
           "(wynik urywa się przed tym miejscem) albo gdy wyniku nie da się zapisać;\n"
           "2 przy błędnym wywołaniu. Ze schowkiem: 0 także wtedy, gdy nie ma w nim\n"
           "tekstu (schowek zostaje bez zmian); 1, gdy tekstu nie da się przeczytać\n"
           "w całości albo wyniku zostawić w schowku (schowek zostaje bez zmian).\n";
}

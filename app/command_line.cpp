/*
 * Turns the arguments into one CommandLine in a single pass from left to right and holds the help
 * text. A version or help option ends the pass at once, while an unknown option is only collected
 * and the pass goes on.
 */
#include "command_line.h"

const std::string_view kGuiHelp = R"(Aufruf: exif-gui [DATEI]
Öffnet das Fenster. Ein Foto hineinziehen (oder mit Strg+O öffnen): Es zeigt
eine Vorschau und legt die Bildzeile mit Kamera, Objektiv, Brennweite und
Blende, Belichtungszeit und ISO in die Zwischenablage.

  DATEI      wird gleich geladen, wie nach dem Hineinziehen
  --help     zeigt diese Hilfe
  --version  zeigt die Versionsnummer
)";

CommandLine read_command_line(std::span<const std::string_view> arguments) {
    CommandLine asked;
    bool options_ended = false;
    for (const std::string_view argument : arguments) {
        // A lone "-" counts as a file name; "-a.jpg" does so only after "--", before it the name
        // lands in unknown_options.
        const bool option = !options_ended && argument.starts_with('-') && argument != "-";
        if (!option) {
            if (!asked.file) asked.file = std::filesystem::path(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--version") {
            asked.request = CommandLine::Request::show_version;
            return asked;
        } else if (argument == "--help" || argument == "-h") {
            asked.request = CommandLine::Request::show_help;
            return asked;
        } else {
            asked.unknown_options.emplace_back(argument);
        }
    }
    return asked;
}

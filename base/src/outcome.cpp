/*
 * Turns a failure into a message for the user: a fixed German text chosen by the reason, then the
 * technical detail in brackets if there is one. Failure::text takes its first part from
 * reason_text, so the wording for a reason is kept in one place.
 */
#include "base/outcome.h"

namespace base {

// The returned views point at string literals, so they stay valid for the whole run.
std::string_view reason_text(Reason reason) {
    // Without a default label, a compiler that warns about unhandled enumerators can report a
    // Reason added without a text.
    switch (reason) {
        case Reason::missing:
            return "Die Datei ist nicht vorhanden.";
        case Reason::no_permission:
            return "Keine Berechtigung, die Datei zu lesen.";
        case Reason::unreadable:
            return "Die Datei kann nicht gelesen werden.";
        case Reason::not_regular:
            return "Das ist keine gewöhnliche Datei.";
        case Reason::empty_file:
            return "Die Datei ist leer.";
        case Reason::no_picture:
            return "Die Datei ist kein Bild.";
        case Reason::unsupported_format:
            return "Dieses Bildformat wird nicht unterstützt.";
        case Reason::damaged_picture:
            return "Das Bild ist beschädigt oder unvollständig.";
        case Reason::too_large:
            return "Das Bild ist zu groß";
        case Reason::unexpected:
            return "Unerwarteter Fehler beim Laden.";
        case Reason::no_tag_set:
            return "Die EXIF-Daten konnten nicht gelesen werden.";
        case Reason::focal_length_not_a_fraction:
            return "Die EXIF-Angabe der Brennweite ist ungültig (kein Bruch).";
        case Reason::focal_length_without_value:
            return "Die EXIF-Angabe der Brennweite ist ungültig (ohne Wert).";
        case Reason::focal_length_zero_denominator:
            return "Die EXIF-Angabe der Brennweite ist ungültig (Bruch mit dem Nenner 0).";
        case Reason::aperture_not_a_fraction:
            return "Die EXIF-Angabe der Blende ist ungültig (kein Bruch).";
        case Reason::aperture_without_value:
            return "Die EXIF-Angabe der Blende ist ungültig (ohne Wert).";
        case Reason::aperture_zero_denominator:
            return "Die EXIF-Angabe der Blende ist ungültig (Bruch mit dem Nenner 0).";
        case Reason::only_jpeg:
            return "Nur JPEG-Bilder können beschriftet werden";
        case Reason::write_failure:
            return "Fehler beim Schreiben ins Bild";
        case Reason::copy_overwrites_an_input:
            return "Die Kopie würde ein anderes Bild dieses Aufrufs überschreiben";
        case Reason::copy_written_twice:
            return "Ein anderes Bild dieses Aufrufs ergibt dieselbe Kopie";
    }
    // Reached only when the value matches no case, such as an integer cast to Reason.
    return "Unerwarteter Fehler.";
}

std::string Failure::text() const {
    std::string text(reason_text(reason));
    // For too_large with the detail "300 scans" this gives "Das Bild ist zu groß (300 scans)"; an
    // empty detail adds no brackets.
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

}  // namespace base

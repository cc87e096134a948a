#pragma once
// The German reasons a failed load gives; the message box shows them after
// its first line.

namespace load_failure {
inline constexpr char kMissing[] = "Die Datei ist nicht vorhanden.";
inline constexpr char kNoPermission[] = "Keine Berechtigung, die Datei zu lesen.";
inline constexpr char kUnreadable[] = "Die Datei kann nicht gelesen werden.";
inline constexpr char kNotRegular[] = "Das ist keine gewöhnliche Datei.";
inline constexpr char kEmpty[] = "Die Datei ist leer.";
inline constexpr char kNoPicture[] = "Die Datei ist kein Bild.";
inline constexpr char kUnsupported[] = "Dieses Bildformat wird nicht unterstützt.";
inline constexpr char kDamaged[] = "Das Bild ist beschädigt oder unvollständig.";
inline constexpr char kNoTags[] = "Die EXIF-Daten konnten nicht gelesen werden.";
inline constexpr char kBadTags[] = "Die EXIF-Daten sind fehlerhaft.";
inline constexpr char kUnexpected[] = "Unerwarteter Fehler beim Laden.";
}  // namespace load_failure

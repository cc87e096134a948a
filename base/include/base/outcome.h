#pragma once
// A value or the reason there is none: what every step of the core returns
// when it reports by result rather than by exception.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

// Why something did not work, as code compares it. Each has one German text
// for the user (reason_text), the same in the window and in exif-caption.
enum class Reason {
    // opening a file
    missing,        // "Die Datei ist nicht vorhanden."
    no_permission,  // "Keine Berechtigung, die Datei zu lesen."
    unreadable,     // "Die Datei kann nicht gelesen werden."
    not_regular,    // "Das ist keine gewöhnliche Datei."
    // the picture
    empty_file,          // "Die Datei ist leer."
    no_picture,          // "Die Datei ist kein Bild."
    unsupported_format,  // "Dieses Bildformat wird nicht unterstützt."
    damaged_picture,     // "Das Bild ist beschädigt oder unvollständig."
    too_large,           // "Das Bild ist zu groß"
    unexpected,          // "Unerwarteter Fehler beim Laden."
    // the metadata
    no_tag_set,  // "Die EXIF-Daten konnten nicht gelesen werden."
    focal_length_not_a_fraction,
    focal_length_without_value,
    focal_length_zero_denominator,
    aperture_not_a_fraction,
    aperture_without_value,
    aperture_zero_denominator,
    // the captioned copy
    only_jpeg,                 // "Nur JPEG-Bilder können beschriftet werden"
    write_failure,             // "Fehler beim Schreiben ins Bild"
    copy_overwrites_an_input,  // exif-caption burn: the copy is another photo of the call
    copy_written_twice,        // exif-caption burn: two photos of the call share one copy
};

// The German text of a reason, for the user.
std::string_view reason_text(Reason reason);

// Why something did not work, once for the person in front of the screen and
// once for whoever looks into it.
struct Failure {
    Reason reason;
    std::string detail;  // technical, often a library's own words; may be empty

    // "German reason (detail)", or the reason alone when there is no detail.
    std::string text() const;
};

template <class T>
class Outcome {
  public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when not ok().
    const Failure& failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, Failure> state_;
};

}  // namespace base

#pragma once
// A value or the reason there is none: what every step of the core returns
// when it reports by result rather than by exception.

#include <string>
#include <utility>
#include <variant>

namespace base {

// Why something did not work, once for the person in front of the screen and
// once for whoever looks into it.
struct Failure {
    std::string reason;  // German, for the user ("Die Datei ist kein Bild.")
    std::string detail;  // technical, often a library's own words; may be empty

    // "reason (detail)", or the reason alone when there is no detail.
    std::string text() const { return detail.empty() ? reason : reason + " (" + detail + ")"; }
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

#pragma once

#include <QString>
#include <stdexcept>

// The system clipboard did not take a text; what() is a readable description.
class ClipboardError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replaces the text content of the system clipboard, also with an empty
// text. Throws ClipboardError when the clipboard does not hold the text
// afterwards.
void write_clipboard_text(const QString& text);

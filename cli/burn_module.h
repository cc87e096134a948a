#pragma once
// The burn command lives in a module of its own (exif-caption-burn.so beside
// the program), loaded only when `burn` is asked for: the font, shaping and
// JPEG libraries it needs would otherwise slow down every `summary` start.

// The one symbol the module exports.
#define EXIF_CAPTION_BURN_ENTRY "exif_caption_run_burn"

extern "C" {
// argv-style arguments after the command name; returns the exit status.
using BurnEntry = int (*)(int argc, const char* const* argv);
}

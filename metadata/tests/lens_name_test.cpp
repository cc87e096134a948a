/*
 * Pins down how metadata::_clean_lens_name shortens a raw lens name: white space goes from both
 * ends, a three-digit model code goes from the end, and a product line behind a bar becomes its
 * short form. The tables run through expect_cleaned, whose non-fatal check names the raw text, so
 * one wrong row does not hide the next. Names that change stand beside near misses that must stay
 * as they are.
 */
#include "lens_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LensCase {
    const char* raw;
    const char* cleaned;
};

void expect_cleaned(const LensCase& c) {
    EXPECT_EQ(metadata::_clean_lens_name(c.raw), c.cleaned) << "raw: \"" << c.raw << '"';
}

// The code may touch the product line, as in Art021. An inner code stays: X 021 | Art 021 loses
// just the last 021. The row that starts with the bar keeps a leading blank, so nothing is trimmed
// after the bar is replaced.
TEST(CleanLensName, ProductLinesAndModelCodes) {
    const LensCase cases[] = {
        {"18-50mm F2.8 DC DN | Contemporary 021", "18-50mm F2.8 DC DN Cont."},
        {"50mm F1.4 DG DN | Art 023", "50mm F1.4 DG DN Art"},
        {"150-600mm F5-6.3 DG DN OS | Sport 021", "150-600mm F5-6.3 DG DN OS Sport"},
        {"28-75mm F/2.8 Di III VXD A063", "28-75mm F/2.8 Di III VXD"},
        {"X | Contemporary C021", "X Cont."},
        {"X|Art021", "X Art"},
        {"XF 18-55mm  | Contemporary  021", "XF 18-55mm Cont."},
        {"X 021 | Art 021", "X 021 Art"},
        {"X | Arts021", "X Art"},          // the s is taken for the code's letter
        {"X | Sports 021", "X | Sports"},  // only the bare code goes
        {"X | Contemporary", "X Cont."},
        {"X \t| \tSport", "X Sport"},
        {"| Art", " Art"},
    };
    for (const auto& c : cases) expect_cleaned(c);
}

// Behind a product line the code goes in either case, a021 included, while the bar is replaced for
// the exact spelling alone.
TEST(CleanLensName, CodeBehindProductLineIgnoresCaseButShortFormsDoNot) {
    const LensCase cases[] = {
        {"X | ART 021", "X | ART"},
        {"X | art a021", "X | art"},
        {"X | contemporary 021", "X | contemporary"},
        {"X | Art", "X Art"},
    };
    for (const auto& c : cases) expect_cleaned(c);
}

// In | Art 0213 the bar stays too, because with the digits left the product line is not at the
// end. | A 012 loses 012 as a bare code, since A is no product line.
TEST(CleanLensName, WhatIsNoModelCode) {
    const LensCase cases[] = {
        {"Lens 1234", "Lens 1234"},
        {"X | Art 0213", "X | Art 0213"},
        {"X |Sport 99", "X |Sport 99"},
        {"Lens a063", "Lens a063"},
        {"A063", "A063"},
        {"35mm F1.4 DG HSM | A 012", "35mm F1.4 DG HSM | A"},
        {"Lens AB063", "Lens AB063"},
        {"RF50mm F1.8 STM", "RF50mm F1.8 STM"},
    };
    for (const auto& c : cases) expect_cleaned(c);
}

// Three digits behind white space go even where they could be a focal length, as in EF 100.
TEST(CleanLensName, BareCodeWhateverItMeans) {
    const LensCase cases[] = {
        {"EF 100", "EF"},
        {"X\t021", "X"},
        {"X \t A063", "X"},
        {"X 021 \n", "X"},  // the trim comes first
    };
    for (const auto& c : cases) expect_cleaned(c);
}

TEST(CleanLensName, TrimsOnlyTheEnds) {
    const LensCase cases[] = {
        {"  RF24-105mm F4 L IS USM  ", "RF24-105mm F4 L IS USM"},
        {"GR LENS                ", "GR LENS"},
        {"\u00a0\u3000GR LENS\u2009", "GR LENS"},
        {"   ", ""},
    };
    for (const auto& c : cases) expect_cleaned(c);
}

TEST(CleanLensName, UnicodeWhiteSpaceAndDigitsCount) {
    const LensCase cases[] = {
        {"X\u00a0021", "X"},                 // no-break space
        {"X\u2003A063", "X"},                // em space
        {"X |\u00a0Art\u202f021", "X Art"},  // narrow no-break space
        {"X\u00a0|\u00a0Contemporary", "X Cont."},
        {"X \u0660\u0661\u0662", "X"},            // Arabic-Indic digits
        {"X | Art \u0966\u0967\u0968", "X Art"},  // Devanagari digits
        {"X\u200b021", "X\u200b021"},             // zero width space is no white space
    };
    for (const auto& c : cases) expect_cleaned(c);
}

// Malformed UTF-8 must not switch the rules off for the valid rest of the name.
TEST(CleanLensName, MalformedUtf8DoesNotStopTheRules) {
    // The blank also ends the \x escape, which would otherwise take in the digits 021 as well.
    EXPECT_EQ(metadata::_clean_lens_name("\xff 021"), "\xff");
    EXPECT_EQ(metadata::_clean_lens_name("X \xc3"), "X \xc3");
}

}  // namespace

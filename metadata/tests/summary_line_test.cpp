/*
 * Checks the summary line that metadata::compose_summary_line builds from a set of tags, without
 * any photo file. The tags are made in memory by two small helpers, and most tests hand tables of
 * tags and expected lines to expect_lines. Separate tests take the camera, lens, focal length with
 * aperture, exposure and ISO pieces, then their joining with a comma and a blank. The last ones
 * cover failures, which must name the tag at fault, and a C locale with a decimal comma, which
 * must not show in the numbers.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "metadata/metadata.h"
#include "test_support.h"

namespace {

using metadata::Rational;
using metadata::TagSet;
using metadata::TagValue;

// A value that is no rational: the flag is false and the list of fractions empty, whatever the
// text looks like.
TagValue text(std::string value) {
    return {std::move(value), false, {}};
}

// Text and fraction are both kept unreduced, so rational(500, 10) has the text 500/10. Exposure
// and ISO read the text, focal length and f-number the fraction.
TagValue rational(std::int64_t numerator, std::int64_t denominator) {
    return {std::to_string(numerator) + "/" + std::to_string(denominator),
            true,
            {{numerator, denominator}}};
}

struct SummaryCase {
    const char* name;
    TagSet tags;
    const char* line;
};

// A failed outcome is reported with its case name and never dereferenced, and the loop goes on to
// the remaining cases.
void expect_lines(std::initializer_list<SummaryCase> cases) {
    for (const auto& c : cases) {
        const base::Outcome<std::string> line = metadata::compose_summary_line(c.tags);
        if (line) {
            EXPECT_EQ(*line, c.line) << c.name;
        } else {
            ADD_FAILURE() << c.name << ": unexpected failure: " << line.failure().text();
        }
    }
}

// The make is trimmed and compared without regard to case, but the prefix is removed from the
// model only in its exact spelling. The removal takes each occurrence: Canon EOS Canon 5D becomes
// EOS 5D. The R6 Mark II rule looks at the model alone, in any case, so it holds even with Nikon
// as the make.
TEST(ComposeSummaryLine, CameraPiece) {
    expect_lines({
        {"R6 Mark II by model alone", {{"Image Model", text("Canon EOS R6m2")}}, "EOS R6 II"},
        {"R6 Mark II in any case, any make",
         {{"Image Make", text("Nikon")}, {"Image Model", text("CANON EOS R6M2")}},
         "EOS R6 II"},
        {"Canon prefix removed",
         {{"Image Make", text("Canon")}, {"Image Model", text("Canon EOS R5")}},
         "EOS R5"},
        {"lower-case make still removes",
         {{"Image Make", text("canon")}, {"Image Model", text("Canon EOS R5")}},
         "EOS R5"},
        {"removal is case-sensitive",
         {{"Image Make", text("Canon")}, {"Image Model", text("CANON EOS R5")}},
         "CANON EOS R5"},
        {"only for Canon makes",
         {{"Image Make", text("Leica")}, {"Image Model", text("Canon EOS R5")}},
         "Canon EOS R5"},
        {"make is trimmed before the test",
         {{"Image Make", text("  Canon Inc.")}, {"Image Model", text("Canon EOS Canon 5D ")}},
         "EOS 5D"},
        {"other makes unchanged",
         {{"Image Make", text("SONY")}, {"Image Model", text("ILCE-7M4")}},
         "ILCE-7M4"},
        {"padded model trimmed", {{"Image Model", text("  X-T5 \u00a0")}}, "X-T5"},
    });
}

// The XMP packet is searched as plain text, not parsed, and only when the lens tag is missing or
// blank. Opening tag, content and closing tag must share one line, with the line feed as the only
// break tried here that splits them. In the case with a later element, the first opening tag finds
// no closing tag on its line, so the second one supplies B 021, which is then cleaned to B like a
// lens tag.
TEST(ComposeSummaryLine, LensFromTagOrXmpPacket) {
    const char* xmp = "<x:xmpmeta>\n <aux:Lens>EF50mm f/1.8 STM</aux:Lens>\n</x:xmpmeta>";
    expect_lines({
        {"lens tag",
         {{"EXIF LensModel", text("RF24-105mm F4 L IS USM")}},
         "RF24-105mm F4 L IS USM"},
        {"XMP fallback", {{"Image ApplicationNotes", text(xmp)}}, "EF50mm f/1.8 STM"},
        {"blank lens tag lets the fallback run",
         {{"EXIF LensModel", text("   ")}, {"Image ApplicationNotes", text(xmp)}},
         "EF50mm f/1.8 STM"},
        {"lens tag wins over XMP",
         {{"EXIF LensModel", text("GR LENS")}, {"Image ApplicationNotes", text(xmp)}},
         "GR LENS"},
        {"element across two lines is not found",
         {{"Image ApplicationNotes", text("<aux:Lens>EF50mm\nf/1.8</aux:Lens>")}},
         ""},
        {"a later element on its own line is found",
         {{"Image ApplicationNotes", text("<aux:Lens>A\n<aux:Lens>B 021</aux:Lens>")}},
         "B"},
        {"nearest closing tag ends the content",
         {{"Image ApplicationNotes", text("<aux:Lens> X </aux:Lens>Y</aux:Lens>")}},
         "X"},
        {"a carriage return is no line break",
         {{"Image ApplicationNotes", text("<aux:Lens>A\rB</aux:Lens>")}},
         "A\rB"},
        {"attribute form is not looked at",
         {{"Image ApplicationNotes", text("<rdf:Description aux:Lens=\"EF50mm\"/>")}},
         ""},
        {"search is case-sensitive",
         {{"Image ApplicationNotes", text("<AUX:LENS>EF50mm</AUX:LENS>")}},
         ""},
        {"XMP content is cleaned",
         {{"Image ApplicationNotes", text("<aux:Lens>  50mm F1.4 DG DN | Art 023 </aux:Lens>")}},
         "50mm F1.4 DG DN Art"},
    });
}

// Regression: the Sigma and Tamron cases wrote "mit Sigma " / "mit Tamron "
// before a name that already holds the maker's name, naming the maker twice.
TEST(ComposeSummaryLine, LensMakerPrefixNamesTheMakerOnce) {
    // The prefix is set here by the lens name, not the make: the maker's name must occur together
    // with a mark of its lenses, DC DN for Sigma, Di III or VXD for Tamron. TAMRON shows that case
    // does not matter, and that no make tag is needed.
    expect_lines({
        {"Sigma DC DN in the name",
         {{"Image Make", text("FUJIFILM")},
          {"EXIF LensModel", text("Sigma 18-50mm F2.8 DC DN | Contemporary 021")}},
         "mit Sigma 18-50mm F2.8 DC DN Cont."},
        {"Tamron Di III in the name",
         {{"Image Make", text("SONY")},
          {"EXIF LensModel", text("Tamron 28-75mm F/2.8 Di III VXD A063")}},
         "mit Tamron 28-75mm F/2.8 Di III VXD"},
        {"Tamron VXD alone in the name",
         {{"EXIF LensModel", text("TAMRON 17-50mm VXD")}},
         "mit TAMRON 17-50mm VXD"},
    });
}

// A make that starts with Sigma or Tamron, after trimming and in any case, is enough for the
// prefix whatever the lens is called. With another make the lens name must hold both the maker and
// the mark: 18-50mm F2.8 DC DN lacks the maker, Sigma 35mm F1.4 DG HSM lacks the mark.
TEST(ComposeSummaryLine, LensMakerPrefix) {
    expect_lines({
        {"Sigma make",
         {{"Image Make", text("SIGMA")},
          {"EXIF LensModel", text("18-50mm F2.8 DC DN | Contemporary 021")}},
         "mit 18-50mm F2.8 DC DN Cont."},
        {"same lens on another make",
         {{"Image Make", text("FUJIFILM")},
          {"EXIF LensModel", text("18-50mm F2.8 DC DN | Contemporary 021")}},
         "18-50mm F2.8 DC DN Cont."},
        {"Tamron code without maker name",
         {{"Image Make", text("SONY")}, {"EXIF LensModel", text("28-75mm F/2.8 Di III VXD A063")}},
         "28-75mm F/2.8 Di III VXD"},
        {"Tamron make", {{"Image Make", text(" tamron")}, {"EXIF LensModel", text("X")}}, "mit X"},
        {"sigma without DC DN on another make",
         {{"Image Make", text("Nikon")}, {"EXIF LensModel", text("Sigma 35mm F1.4 DG HSM")}},
         "Sigma 35mm F1.4 DG HSM"},
        {"tamron without Di III or VXD",
         {{"Image Make", text("Nikon")}, {"EXIF LensModel", text("Tamron SP 70-200mm Di VC")}},
         "Tamron SP 70-200mm Di VC"},
        {"make only counts at its start",
         {{"Image Make", text("X SIGMA")}, {"EXIF LensModel", text("Y")}},
         "Y"},
    });
}

// Focal lengths are rounded to whole millimetres with ties going to the even number: 24.5 gives
// 24, 25.5 gives 26, and 24.51 is no tie and gives 25. 4294967295/2 is 2147483647.5 and so gives
// 2147483648, which a signed 32-bit integer could not hold. -1/2 must give 0 without a minus sign.
TEST(ComposeSummaryLine, FocalLengthAndAperture) {
    // F-numbers get one decimal, rounded from the binary double: 0.95 is stored slightly below its
    // decimal value and gives 0.9, 1.35 slightly above and gives 1.4, while 1.25 is an exact tie
    // and goes to the even 1.2. A final .0 is dropped as a whole, so 10.0 becomes 10 and not 1.
    // The blank before F/ stays without a focal length, hence the two blanks after a camera piece.
    expect_lines({
        {"both",
         {{"EXIF FocalLength", rational(500, 10)}, {"EXIF FNumber", rational(28, 10)}},
         "50mm F/2.8"},
        {"whole f-number",
         {{"EXIF FocalLength", rational(24, 1)}, {"EXIF FNumber", rational(4, 1)}},
         "24mm F/4"},
        {"focal length alone", {{"EXIF FocalLength", rational(200, 1)}}, "200mm"},
        {"below one millimetre", {{"EXIF FocalLength", rational(4, 10)}}, "0mm"},
        {"half to even, down", {{"EXIF FocalLength", rational(245, 10)}}, "24mm"},
        {"half to even, up", {{"EXIF FocalLength", rational(255, 10)}}, "26mm"},
        {"just above a half", {{"EXIF FocalLength", rational(2451, 100)}}, "25mm"},
        {"no 32-bit overflow", {{"EXIF FocalLength", rational(4294967295, 2)}}, "2147483648mm"},
        {"largest numerator", {{"EXIF FocalLength", rational(4294967295, 1)}}, "4294967295mm"},
        {"negative half gives 0", {{"EXIF FocalLength", rational(-1, 2)}}, "0mm"},
        {"f-number alone", {{"EXIF FNumber", rational(28, 10)}}, " F/2.8"},
        {"f-number from the binary value", {{"EXIF FNumber", rational(95, 100)}}, " F/0.9"},
        {"1.25 rounds down", {{"EXIF FNumber", rational(125, 100)}}, " F/1.2"},
        {"1.35 rounds up", {{"EXIF FNumber", rational(135, 100)}}, " F/1.4"},
        {"f/11", {{"EXIF FNumber", rational(11, 1)}}, " F/11"},
        {"f/22 from tenths", {{"EXIF FNumber", rational(220, 10)}}, " F/22"},
        {"10.0 loses only the decimal", {{"EXIF FNumber", rational(100, 10)}}, " F/10"},
        {"large f-number", {{"EXIF FNumber", rational(4294967295, 1)}}, " F/4294967295"},
        {"after a camera piece",
         {{"Image Model", text("EOS R5")}, {"EXIF FNumber", rational(28, 10)}},
         "EOS R5,  F/2.8"},
        {"only the first value counts",
         {{"EXIF FocalLength", {"", true, {{35, 1}, {0, 0}}}}},
         "35mm"},
    });
}

// Here the presence of the tag decides, not its content: an empty text still gives s or ISO with
// its blank, which is not empty and so is kept when the pieces are joined.
TEST(ComposeSummaryLine, ExposureAndIsoUseTheirTextsUntrimmed) {
    expect_lines({
        {"exposure", {{"EXIF ExposureTime", text("1/250")}}, "1/250s"},
        {"whole seconds", {{"EXIF ExposureTime", text("2")}}, "2s"},
        {"empty exposure text", {{"EXIF ExposureTime", text("")}}, "s"},
        {"iso", {{"EXIF ISOSpeedRatings", text("400")}}, "ISO 400"},
        {"empty iso text", {{"EXIF ISOSpeedRatings", text("")}}, "ISO "},
        {"texts are not trimmed", {{"EXIF ISOSpeedRatings", text(" 400 ")}}, "ISO  400 "},
    });
}

TEST(ComposeSummaryLine, JoinsThePiecesThatAreNotEmpty) {
    const TagSet full{
        {"Image Make", text("Canon")},
        {"Image Model", text("Canon EOS R6m2")},
        {"EXIF LensModel", text("RF24-105mm F4 L IS USM")},
        {"EXIF FocalLength", rational(50, 1)},
        {"EXIF FNumber", rational(4, 1)},
        {"EXIF ExposureTime", text("1/250")},
        {"EXIF ISOSpeedRatings", text("400")},
    };
    // Blank make, model and lens texts give no piece, and no stray comma either. The mit case
    // differs because an XMP element was found: its content cleans to nothing, but the SIGMA make
    // still puts the prefix before it, and that makes the piece non-empty.
    expect_lines({
        {"all five", full, "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400"},
        {"empty tag set", {}, ""},
        {"gaps are skipped",
         {{"Image Model", text("X100V")}, {"EXIF ISOSpeedRatings", text("160")}},
         "X100V, ISO 160"},
        {"blank texts give no piece",
         {{"Image Make", text(" ")}, {"Image Model", text("\t")}, {"EXIF LensModel", text(" ")}},
         ""},
        {"unknown keys are ignored", {{"EXIF LensMake", text("Sigma")}}, ""},
        {"a name that cleans to nothing still gets the maker prefix",
         {{"Image Make", text("SIGMA")},
          {"Image ApplicationNotes", text("<aux:Lens> </aux:Lens>")}},
         "mit "},
    });
}

// One bad value fails the whole line: a valid 50mm does not survive an f-number of 1/0. The text
// 2.8 fails too, since a text is not read as a number, and 0/0 counts as a zero denominator.
TEST(ComposeSummaryLine, FailuresNameTheTag) {
    using base::Reason;
    const struct {
        const char* name;
        TagSet tags;
        Reason reason;
        // A part of the detail text that must occur in it; the rest of the wording is free to
        // change.
        const char* mentions;
    } cases[] = {
        {"zero over zero", TagSet{{"EXIF FocalLength", rational(0, 0)}},
         Reason::focal_length_zero_denominator, "EXIF FocalLength"},
        {"zero denominator f-number", TagSet{{"EXIF FNumber", rational(28, 0)}},
         Reason::aperture_zero_denominator, "EXIF FNumber"},
        {"rational without value", TagSet{{"EXIF FocalLength", {"", true, {}}}},
         Reason::focal_length_without_value, "no value"},
        {"not a rational", TagSet{{"EXIF FNumber", text("2.8")}}, Reason::aperture_not_a_fraction,
         "not a rational"},
        {"failure after a good focal length",
         TagSet{{"EXIF FocalLength", rational(50, 1)}, {"EXIF FNumber", rational(1, 0)}},
         Reason::aperture_zero_denominator, "EXIF FNumber"},
    };
    for (const auto& c : cases) {
        const base::Outcome<std::string> line = metadata::compose_summary_line(c.tags);
        if (line) {
            ADD_FAILURE() << c.name << ": no failure, line \"" << *line << '"';
            // Without a failure there is no reason or detail to compare.
            continue;
        }
        EXPECT_EQ(line.failure().reason, c.reason) << c.name;
        EXPECT_NE(line.failure().detail.find(c.mentions), std::string::npos)
            << c.name << ": " << line.failure().detail;
    }
}

TEST(ComposeSummaryLine, UnusedRationalValuesAreNotChecked) {
    // Exposure and ISO are used by their texts, so a zero denominator there is fine.
    expect_lines({{"exposure 1/0", {{"EXIF ExposureTime", rational(1, 0)}}, "1/0s"}});
}

}  // namespace

namespace {

// Regression: numbers were written through printf, which follows the C locale;
// the window's toolkit switches that to the user's locale, and a German one
// wrote "F/2,8".
TEST(ComposeSummaryLine, NumbersIgnoreTheCLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Where no German locale is installed, compile one into a folder of the test.
    test_support::ScratchFolder dir;
    // A failed setlocale leaves the locale unchanged, so the skips below have nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        const std::string command = "localedef -i de_DE -f UTF-8 '" +
                                    (dir.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot make a German locale";
        // The C library looks for locales in LOCPATH while setlocale runs, so the variable is set
        // for that one call and removed before the result is tested, on the skip path as well.
        setenv("LOCPATH", dir.path().c_str(), 1);
        const bool found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        unsetenv("LOCPATH");
        if (!found) GTEST_SKIP() << "cannot load a German locale";
    }
    // 2.8 has a decimal separator to get wrong, and 24.5 takes the focal length through its
    // rounding.
    const TagSet tags{{"EXIF FocalLength", rational(245, 10)}, {"EXIF FNumber", rational(28, 10)}};
    const base::Outcome<std::string> line = metadata::compose_summary_line(tags);
    // Restored before the check, so that the tests after this one run in the earlier locale
    // whatever its result.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(*line, "24mm F/2.8");
}

}  // namespace

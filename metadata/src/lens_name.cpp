// The lens rules look only at the end of the name, so each is a scan
// backwards from the end: its cost is the length of the run it looks at,
// never more, whatever the name holds.

#include "lens_name.h"

#include <array>
#include <optional>

#include "base/text.h"

namespace metadata {
namespace {

// A position in the text, moving towards its start one code point at a time.
// A byte that is no well-formed UTF-8 matches nothing.
class BackwardScan {
  public:
    BackwardScan(std::string_view text, std::size_t end) : text_(text), pos_(end) {}

    std::size_t pos() const { return pos_; }

    template <class Test>
    bool take_if(Test&& test) {
        const auto decoded = base::decode_utf8_before(text_, pos_);
        if (!decoded || !test(decoded->value)) return false;
        pos_ -= decoded->length;
        return true;
    }

    // Takes all white space; returns how many characters.
    int take_white_space() {
        int count = 0;
        while (take_if(base::is_white_space)) ++count;
        return count;
    }

    bool take_digits(int count) {
        for (int i = 0; i < count; ++i) {
            if (!take_if(base::is_decimal_digit)) return false;
        }
        return true;
    }

    // Takes `word` (ASCII), ending here, letter by letter from its end.
    bool take_word(std::string_view word, bool ignore_case) {
        BackwardScan trial = *this;
        for (auto letter = word.rbegin(); letter != word.rend(); ++letter) {
            const char32_t wanted = static_cast<unsigned char>(*letter);
            const bool same = trial.take_if([&](char32_t c) {
                return ignore_case ? fold_case(c) == fold_case(wanted) : c == wanted;
            });
            if (!same) return false;
        }
        *this = trial;
        return true;
    }

    // One of `words`, ending here; the one taken, or nothing.
    template <std::size_t N>
    std::optional<std::string_view> take_one_of(const std::array<std::string_view, N>& words,
                                                bool ignore_case) {
        for (const std::string_view word : words) {
            if (take_word(word, ignore_case)) return word;
        }
        return std::nullopt;
    }

    // Unicode simple case folding for the Latin letters: besides the ASCII
    // pairs, the long s and the Kelvin sign fold to s and k.
    static char32_t fold_case(char32_t c) {
        if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
        if (c == U'\u017F') return U's';
        if (c == U'\u212A') return U'k';
        return c;
    }

  private:
    std::string_view text_;
    std::size_t pos_;
};

bool is_capital(char32_t c) {
    return c >= U'A' && c <= U'Z';
}

bool is_any_case_letter(char32_t c) {
    const char32_t folded = BackwardScan::fold_case(c);
    return folded >= U'a' && folded <= U'z';
}

constexpr std::array<std::string_view, 3> kProductLines{"Contemporary", "Art", "Sport"};
constexpr std::array<std::string_view, 2> kShortLines{"Art", "Sport"};

// "|", white space, a product line word (any case), white space, at most one
// letter (any case) and exactly three digits at the end: everything after the
// word goes.
void drop_code_behind_product_line(std::string& text) {
    for (const bool with_letter : {true, false}) {
        BackwardScan scan(text, text.size());
        if (!scan.take_digits(3)) return;
        if (with_letter && !scan.take_if(is_any_case_letter)) continue;
        scan.take_white_space();
        const std::size_t word_end = scan.pos();
        if (!scan.take_one_of(kProductLines, true)) continue;
        scan.take_white_space();
        if (!scan.take_word("|", false)) continue;
        text.resize(word_end);
        return;
    }
}

// White space, at most one capital letter and exactly three digits at the
// end: the whole run goes.
void drop_bare_code(std::string& text) {
    BackwardScan scan(text, text.size());
    if (!scan.take_digits(3)) return;
    scan.take_if(is_capital);
    if (scan.take_white_space() == 0) return;
    text.resize(scan.pos());
}

// White space, "|", white space and a product line word at the end: the run
// becomes one blank and the word's short form.
void shorten_product_line(std::string& text) {
    BackwardScan scan(text, text.size());
    std::string replacement;
    if (scan.take_word("Contemporary", false)) {
        replacement = " Cont.";
    } else if (const auto word = scan.take_one_of(kShortLines, false)) {
        replacement = " " + std::string(*word);
    } else {
        return;
    }
    scan.take_white_space();
    if (!scan.take_word("|", false)) return;
    scan.take_white_space();
    text.replace(scan.pos(), std::string::npos, replacement);
}

}  // namespace

std::string _clean_lens_name(std::string_view raw_lens) {
    std::string text(base::trim_white_space(raw_lens));
    drop_code_behind_product_line(text);
    drop_bare_code(text);
    shorten_product_line(text);
    return text;
}

}  // namespace metadata

#include "word_wrap.h"

#include <cmath>
#include <cstddef>
#include <optional>

#include "base/text.h"

namespace typeset {
namespace {

// One word of the text: the bytes from `start` to the blank after it (or to
// the end of the text), and its core without white space at either end.
struct Word {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view text;
    std::string_view core;
};

Word word_at(std::string_view text, std::size_t start) {
    const std::size_t blank = text.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    const std::string_view word = text.substr(start, end - start);
    return {start, end, word, base::trim_white_space(word)};
}

// The rule of wrap_words, kept linear. Measuring every candidate line whole
// costs the square of the text on a line that keeps growing (thousands of
// zero-width words). So each word is measured once and a line is filled on
// the sum of its words' and blanks' widths. Shaping a word inside a line can
// make the sum miss (kerning at the blank; a script guessed from the line's
// first word, so that marks gain or lose a dotted circle and Arabic letters
// their joining forms), so the sums are checked against whole measures: a
// candidate whose sum comes near the limit is measured whole, and so is a
// line filled on sums alone before it is closed. A line that turns out too
// wide is cut before its first word that did not fit, found by bisection (a
// longer candidate never measures narrower), and the words after the cut are
// laid out again. Whole measures and words laid out again draw on a budget
// of a few times the text, which keeps the work linear whatever the text;
// past it the sums decide alone.
class LineFiller {
  public:
    LineFiller(std::string_view text, int max_width, const AdvanceMeasure& measure)
        : text_(text),
          limit_(max_width),
          measure_(measure),
          blank_(measure(" ")),
          budget_(4 * text.size() + 65536) {}

    std::vector<std::string> fill();

  private:
    // A word taken on the sum: where it starts in the text, and the size of
    // the line before and after it.
    struct Taken {
        std::size_t word_start;
        std::size_t line_before;
        std::size_t line_after;
    };

    void close_line(const Word& word, double core_width);
    void follow_white_space(const Word& word);
    void add_white_space(const Word& word);
    std::optional<std::size_t> add_word(const Word& word);
    std::optional<std::size_t> first_misfit(std::size_t reached);
    std::size_t bisect_taken();
    std::size_t cut_before(std::size_t misfit);
    std::optional<double> measure_whole(std::string_view candidate);

    const std::string_view text_;
    const double limit_;
    const AdvanceMeasure& measure_;
    const double blank_;
    std::size_t budget_;  // bytes left to measure whole or lay out again

    std::vector<std::string> lines_;
    std::string current_;       // the line as the rule builds it
    bool has_text_ = false;     // whether it holds more than white space
    bool as_opened_ = false;    // still the word that opened it, white space and all
    double width_ = 0;          // of `current_` without leading white space
    double opening_core_ = 0;   // width of the opening word without white space
    std::vector<Taken> taken_;  // since `current_` was last measured whole
};

std::vector<std::string> LineFiller::fill() {
    std::size_t start = 0;
    bool opens_line = false;  // the word at `start` opens a line
    while (true) {
        const Word word = word_at(text_, start);
        const bool last = word.end == text_.size();
        std::optional<std::size_t> misfit;
        if (opens_line) {
            close_line(word, word.core.empty() ? 0 : measure_(word.core));
            opens_line = false;
        } else if (!has_text_) {
            follow_white_space(word);
        } else if (word.core.empty()) {
            add_white_space(word);
        } else {
            misfit = add_word(word);
        }
        if (!misfit && last) misfit = first_misfit(word.end);
        if (misfit) {
            start = cut_before(*misfit);
            opens_line = true;
            continue;
        }
        if (last) break;
        start = word.end + 1;
    }
    if (!current_.empty()) lines_.push_back(std::move(current_));
    return std::move(lines_);
}

// Closes the current line (even when empty); `word` opens the next one.
void LineFiller::close_line(const Word& word, double core_width) {
    lines_.push_back(std::move(current_));
    current_.assign(word.text);
    has_text_ = !word.core.empty();
    as_opened_ = true;
    opening_core_ = width_ = core_width;
    const auto core_end = std::size_t(word.core.data() + word.core.size() - word.text.data());
    if (has_text_ && core_end < word.text.size()) width_ += measure_(word.text.substr(core_end));
    taken_.clear();
}

// A word after a line of white space alone: the candidate is its core.
void LineFiller::follow_white_space(const Word& word) {
    const double core_width = measure_(word.core);
    if (core_width > limit_) {
        close_line(word, core_width);
        return;
    }
    current_.assign(word.core);
    has_text_ = !word.core.empty();
    as_opened_ = false;
    width_ = core_width;
}

// White space alone after the line: the candidate is the line trimmed,
// which is the line itself once a word has joined it.
void LineFiller::add_white_space(const Word& word) {
    if (!as_opened_) return;
    if (opening_core_ > limit_) {
        close_line(word, 0);
        return;
    }
    const std::string_view trimmed = base::trim_white_space(current_);
    const auto from = std::size_t(trimmed.data() - current_.data());
    current_.resize(from + trimmed.size());
    current_.erase(0, from);
    as_opened_ = false;
    width_ = opening_core_;
}

// A word after text joins the line on the sum of widths when that lies
// clearly inside the limit, else on the joined line measured whole. When it
// does not fit, the line is closed before it, or cut before an earlier word
// taken on the sum that turns out not to fit (returned).
std::optional<std::size_t> LineFiller::add_word(const Word& word) {
    const std::string_view leading =
        word.text.substr(0, std::size_t(word.core.data() - word.text.data()));
    const double core_width = measure_(word.core);
    const double joined = (leading.empty() ? 0 : measure_(leading)) + core_width;
    const double estimate = width_ + blank_ + joined;
    // Kerning at the blank and the like: near enough to measure whole at once.
    const double near = (std::abs(blank_) + std::abs(joined)) / 4 + 1;
    const std::size_t before = current_.size();
    current_.append(" ").append(leading).append(word.core);
    const std::string_view candidate = base::trim_white_space(current_);
    const bool front_trimmed = candidate.data() == current_.data();
    if (front_trimmed && estimate + near <= limit_) {
        taken_.push_back({word.start, before, current_.size()});
        as_opened_ = false;
        width_ = estimate;
        return std::nullopt;
    }
    const std::optional<double> whole = measure_whole(candidate);
    if (whole ? !(*whole > limit_) : !(estimate > limit_)) {
        current_.erase(0, std::size_t(candidate.data() - current_.data()));
        as_opened_ = false;
        width_ = whole.value_or(estimate);
        taken_.clear();
        return std::nullopt;
    }
    current_.resize(before);
    const std::optional<std::size_t> misfit = first_misfit(word.end);
    if (!misfit) close_line(word, core_width);
    return misfit;
}

// Which of the words taken on the sum is the first that did not fit, when
// the line has grown too wide and the budget allows laying out again the
// text from that word up to `reached`.
std::optional<std::size_t> LineFiller::first_misfit(std::size_t reached) {
    if (taken_.empty()) return std::nullopt;
    const std::optional<double> whole = measure_whole(current_);
    if (!whole || !(*whole > limit_)) {
        width_ = whole.value_or(width_);
        taken_.clear();
        return std::nullopt;
    }
    const std::size_t misfit = bisect_taken();
    const std::size_t again = reached - taken_[misfit].word_start;
    if (again > budget_) {
        taken_.clear();
        return std::nullopt;
    }
    budget_ -= again;
    return misfit;
}

// The first word taken on the sum with which the line measures too wide (or
// the last one, when the budget runs out on the way).
std::size_t LineFiller::bisect_taken() {
    std::size_t low = 0;
    std::size_t high = taken_.size() - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const auto part =
            measure_whole(std::string_view(current_).substr(0, taken_[middle].line_after));
        if (!part) break;
        if (*part > limit_) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}

// Cuts the line before the word taken on the sum as `misfit`; returns where
// that word starts in the text, to lay it out again.
std::size_t LineFiller::cut_before(std::size_t misfit) {
    const Taken cut = taken_[misfit];
    current_.resize(cut.line_before);
    taken_.clear();
    return cut.word_start;
}

std::optional<double> LineFiller::measure_whole(std::string_view candidate) {
    if (candidate.size() > budget_) return std::nullopt;
    budget_ -= candidate.size();
    return measure_(candidate);
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view text, int max_width,
                                    const AdvanceMeasure& measure) {
    return LineFiller(text, max_width, measure).fill();
}

}  // namespace typeset

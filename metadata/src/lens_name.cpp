#include "metadata/lens_name.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "metadata/white_space.h"

namespace metadata {
namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// A rewriting rule anchored at the end of the text: the matched run is
// replaced by `prefix` followed, when `keep_group` is set, by capture group 1.
class EndRule {
  public:
    EndRule(const std::string& pattern, bool caseless, std::string prefix, bool keep_group)
        : code_(compile(pattern, caseless)), prefix_(std::move(prefix)), keep_group_(keep_group) {}

    void apply(std::string& text) const {
        std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
            pcre2_match_data_create_from_pattern(code_.get(), nullptr));
        if (!match) throw std::bad_alloc();
        const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                   text.size(), 0, 0, match.get(), nullptr);
        if (rc < 0) return;  // no match (or a text the engine refuses): unchanged
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
        std::string replacement = prefix_;
        if (keep_group_) replacement.append(text, ovector[2], ovector[3] - ovector[2]);
        text.replace(ovector[0], ovector[1] - ovector[0], replacement);
    }

  private:
    static std::unique_ptr<pcre2_code, CodeDeleter> compile(const std::string& pattern,
                                                            bool caseless) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // MATCH_INVALID_UTF: a malformed sequence simply never matches.
        const uint32_t options =
            PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0u);
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                         pattern.size(), options, &error, &offset, nullptr);
        if (!code) {
            std::array<PCRE2_UCHAR, 256> message{};
            pcre2_get_error_message(error, message.data(), message.size());
            throw std::logic_error("lens rule does not compile: " +
                                   std::string(reinterpret_cast<const char*>(message.data())));
        }
        return std::unique_ptr<pcre2_code, CodeDeleter>(code);
    }

    std::unique_ptr<pcre2_code, CodeDeleter> code_;
    std::string prefix_;
    bool keep_group_;
};

// The four rules in the order they apply. Compiled once; a compiled pattern
// may be shared between threads, match data is made per call.
const std::array<EndRule, 4>& lens_rules() {
    static const std::array<EndRule, 4> rules = [] {
        const std::string& ws = white_space_class();
        return std::array<EndRule, 4>{
            // Model code behind a product line; keeps the bar and the word.
            EndRule("(\\|" + ws + "*(?:Contemporary|Art|Sport))" + ws + "*[A-Z]?\\d{3}\\z", true,
                    "", true),
            // Bare model code after white space.
            EndRule(ws + "+[A-Z]?\\d{3}\\z", false, "", false),
            EndRule(ws + "*\\|" + ws + "*Contemporary\\z", false, " Cont.", false),
            EndRule(ws + "*\\|" + ws + "*(Art|Sport)\\z", false, " ", true),
        };
    }();
    return rules;
}

}  // namespace

std::string _clean_lens_name(std::string_view raw_lens) {
    std::string text(trim_white_space(raw_lens));
    for (const EndRule& rule : lens_rules()) rule.apply(text);
    return text;
}

}  // namespace metadata

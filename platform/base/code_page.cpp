/*
 * Converts bytes in a local code page to UTF-8 and guesses which code page a set of texts was
 * written in. to_utf8 checks UTF-8 input with next_code_point and hands any other code page to
 * iconv through the Iconv wrapper, which closes its descriptor when it goes out of scope.
 * guess_code_page joins the texts, returns CP437 for pure ASCII and UTF-8 for valid UTF-8.
 * Otherwise it converts the joined bytes from each candidate, scores each reading with
 * plausibility and, for the two double-byte pages, double_byte_bonus, and keeps the highest score.
 */
#include "platform/base/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// Owns one iconv conversion descriptor from `from` to `to`. Copying is deleted so only one object
// closes it, and a failed iconv_open stays as the (iconv_t)-1 value that ok() tests and the
// destructor skips.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// Decodes one UTF-8 character at s[i]; advances i. -1 on a malformed sequence.
std::int32_t next_code_point(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    // The lead byte's top bits give the count of continuation bytes: 110xxxxx one, 1110xxxx two,
    // 11110xxx three. A lone continuation byte (10xxxxxx) or a lead of 0xF8 and above yields -1.
    int extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0) return -1;
    // Keeps the lead byte's payload bits: with extra 1 the mask 0x3F >> 1 is 0x1F, five bits, and
    // with extra 3 it is 0x07, three bits.
    std::int32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k, ++i) {
        // A sequence cut off by the end of the input is malformed and is never read past the end.
        if (i >= s.size()) return -1;
        auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::int32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values above
    // U+10FFFF and UTF-16 surrogates, so only the shortest valid encoding passes.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

bool is_letter_latin(std::int32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_accented_latin(std::int32_t c) {
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}
bool is_cyrillic(std::int32_t c) {
    return c >= 0x400 && c <= 0x4FF;
}
bool is_kana(std::int32_t c) {
    return c >= 0x3040 && c <= 0x30FF;
}
bool is_han(std::int32_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}
// Box drawing, blocks, Greek and mathematical signs: what a wrong single-byte reading
// of a name shows.
bool is_unlikely_in_names(std::int32_t c) {
    return (c >= 0x2500 && c <= 0x25FF) || (c >= 0x370 && c <= 0x3FF) ||
           (c >= 0x2200 && c <= 0x22FF) || (c >= 0x2320 && c <= 0x2321) || c == 0xB1 || c == 0xB2 ||
           c == 0xB3 || c == 0xB6 || c == 0xA7 || c == 0xAC || c == 0xAD ||
           (c >= 0x2590 && c <= 0x25A0) || c == 0x2219 || c == 0x221A || c == 0x207F ||
           (c >= 0xFF61 && c <= 0xFF9F) || c < 0x20 || (c >= 0x7F && c < 0xA0);
}

enum class Script { None, Latin, Cyrillic, Cjk };

Script script_of(std::int32_t c) {
    if (is_letter_latin(c) || is_accented_latin(c)) return Script::Latin;
    if (is_cyrillic(c)) return Script::Cyrillic;
    if (is_kana(c) || is_han(c)) return Script::Cjk;
    return Script::None;
}

// How much a UTF-8 reading looks like names: letters of one script score, signs a wrong
// reading produces and letters of two scripts inside one word cost.
int plausibility(std::string_view utf8, bool double_byte) {
    int score = 0;
    Script previous = Script::None;
    for (size_t i = 0; i < utf8.size();) {
        std::int32_t c = next_code_point(utf8, i);
        // One malformed character makes the whole reading score -1000.
        if (c < 0) return -1000;
        Script s = script_of(c);
        // ASCII characters neither score nor cost here; only the script change below counts for
        // them.
        if (c >= 0x80) {
            if (is_unlikely_in_names(c))
                score -= 2;
            else if (is_kana(c) || is_han(c))
                score += double_byte ? 2 : 0;
            else if (s == Script::Cyrillic || is_accented_latin(c))
                score += 1;
        }
        // A change of script between neighbours costs 2. A None in between (a space, digit or
        // sign) resets the run, so "Abc Где" costs nothing while "AbcГде" costs 2.
        if (s != Script::None && previous != Script::None && s != previous) score -= 2;
        previous = s;
    }
    return score;
}

// Within GBK, the two-byte codes of GB2312's common characters (rows 16-87) are what
// real Chinese names use; Shift-JIS names use kana and the first kanji level.
int double_byte_bonus(std::string_view bytes, const std::string& code_page) {
    int bonus = 0;
    // Walks the raw bytes in pairs: bytes below 0x81 stand alone, a lead byte takes its trail
    // through the ++i below, and a lone last byte is never paired.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        auto trail = static_cast<unsigned char>(bytes[i + 1]);
        if (lead < 0x81) continue;
        if (code_page == kCodePageGbk) {
            // For GBK, B0 A1 scores +1, while 81 40 costs 1 because both bytes are below 0xA1.
            if (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) bonus += 1;
            if (lead < 0xA1 || trail < 0xA1) bonus -= 1;
        } else if (lead >= 0xA1 && lead <= 0xDF) {
            continue;  // a one-byte half-width katakana
        } else {
            // For Shift-JIS, leads 0x82, 0x83 and 0x88 to 0x98 score 1, and leads of 0xE0 and
            // above cost 1.
            if (lead == 0x82 || lead == 0x83 || (lead >= 0x88 && lead <= 0x98)) bonus += 1;
            if (lead >= 0xE0) bonus -= 1;
        }
        ++i;
    }
    return bonus;
}

}  // namespace

const std::vector<CodePageName>& known_code_pages() {
    // Built once on the first call and returned by reference afterwards.
    static const std::vector<CodePageName> pages = {
        {kCodePageAuto, "Automatic"},
        {kCodePageUtf8, "Unicode (UTF-8)"},
        {kCodePageCp437, "DOS United States (CP437)"},
        {kCodePageCp850, "DOS Western Europe (CP850)"},
        {kCodePageCp866, "DOS Cyrillic (CP866)"},
        {kCodePageShiftJis, "Japanese (Shift-JIS)"},
        {kCodePageGbk, "Chinese Simplified (GBK)"},
    };
    return pages;
}

bool is_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();)
        if (next_code_point(bytes, i) < 0) return false;
    return true;
}

std::optional<std::string> to_utf8(std::string_view bytes, const std::string& code_page) {
    // An empty name (kCodePageAuto) is handled like UTF-8 here, so the bytes are only validated
    // and copied; the guess is the caller's job.
    if (code_page.empty() || code_page == kCodePageUtf8) {
        if (!is_utf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    Iconv cd("UTF-8", code_page.c_str());
    if (!cd.ok()) return std::nullopt;
    // Sized at four bytes of UTF-8 per input byte plus four. A call that runs out of room returns
    // -1, and the whole conversion fails.
    std::string out(bytes.size() * 4 + 4, '\0');
    // iconv takes a non-const char**, so the input is copied into a writable string.
    std::string in(bytes);
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    // An invalid or incomplete sequence makes iconv return -1. That becomes nullopt, which is how
    // a code page drops out of the guess.
    if (iconv(cd.get(), &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
        return std::nullopt;
    // The flush call with null input writes any shift sequence a stateful encoding still owes.
    if (iconv(cd.get(), nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1))
        return std::nullopt;
    // dst_left is the unused tail of the buffer; trimming it leaves exactly the converted bytes.
    out.resize(out.size() - dst_left);
    return out;
}

std::string guess_code_page(const std::vector<std::string_view>& texts) {
    std::string all;
    bool ascii = true;
    for (auto t : texts) {
        for (char c : t)
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        all.append(t);
        all += ' ';  // texts never join into one word
    }
    // With no byte above 0x7F, the zip default is returned without scoring.
    if (ascii) return kCodePageCp437;
    if (is_utf8(all)) return kCodePageUtf8;
    // The zip format's own default wins a tie.
    static const char* const kCandidates[] = {kCodePageCp437, kCodePageCp850, kCodePageCp866,
                                              kCodePageShiftJis, kCodePageGbk};
    std::string best = kCodePageCp437;
    // If no candidate converts, CP437 stays.
    int best_score = -1000000;
    for (const char* cp : kCandidates) {
        auto text = to_utf8(all, cp);
        if (!text) continue;
        const bool double_byte =
            cp == std::string(kCodePageShiftJis) || cp == std::string(kCodePageGbk);
        int score = plausibility(*text, double_byte);
        if (double_byte) score += double_byte_bonus(all, cp);
        // The strict greater-than keeps the earlier candidate on a tie, which is why CP437 is
        // listed first.
        if (score > best_score) {
            best_score = score;
            best = cp;
        }
    }
    return best;
}

}  // namespace platform

#pragma once
// The factory's script file: a package's description as numbered entries, each a
// number or a text, in a line-based text format (README.md beside this file).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sfx {

inline constexpr std::string_view kScriptHeader = "TRIMLY-SFX-SCRIPT 1";

struct ScriptEntry {
    std::int32_t number = 0;
    bool is_text = false;
    std::int32_t value = 0;
    std::string text;
};

class Script {
  public:
    // An entry set again keeps its place and takes the new kind and value.
    void set_number(std::int32_t entry, std::int32_t value);
    void set_text(std::int32_t entry, std::string text);
    std::optional<std::int32_t> number(std::int32_t entry) const;
    std::optional<std::string> text(std::int32_t entry) const;
    const std::vector<ScriptEntry>& entries() const { return entries_; }

    std::string serialize() const;
    // Nothing when the content is not a script of this format.
    static std::optional<Script> parse(std::string_view content);

  private:
    ScriptEntry& slot(std::int32_t entry);
    const ScriptEntry* find(std::int32_t entry) const;
    std::vector<ScriptEntry> entries_;
};

// The file side, with the factory's codes: 0, or missing (29), unreadable (3), not a
// script (24); writing replaces the file whole or leaves it as it was (4).
std::int16_t load_script(const std::string& path, Script& out);
std::int16_t save_script(const std::string& path, const Script& script);

}  // namespace platform::sfx

#pragma once
// "Tern Hill Trimly", the add-in's page in the host's Options dialog: which items get
// the buttons and compression, the Level 1 guard, the self-extractor, the smallest
// attachment worth zipping, the compression level, the exclude list and the zip mode.
// Values the administrator set machine-wide are shown fixed; nothing is written until
// OK.
#include <memory>
#include <string>
#include <vector>

#include "addin/core/module_state.h"
#include "platform/com/com.h"
#include "platform/forms/form.h"
#include "platform/mailapi/outlook.h"
#include "platform/system/system.h"

namespace trimly {

inline constexpr const char* kOptionsPageProgId = "VEZ.Trimly";
inline constexpr const char* kOptionsPageClsid = "{7E1F3A52-2C4B-4D8E-9A61-3B5C0D2E7F11}";
inline constexpr const char* kOptionsPageTitle = "Tern Hill Trimly";

class frmOptionsPage : public platform::forms::Form {
  public:
    explicit frmOptionsPage(platform::system::MessageBoxPort& box);

    void cmdOK_Click();
    void cmdCancel_Click();
    // True once OK wrote the page's values.
    bool applied() const { return applied_; }

  protected:
    void load() override;

  private:
    // Writes what changed; false (and nothing written) when a value is not valid.
    bool apply();
    platform::system::MessageBoxPort& box_;
    // What load() showed, to write only what the person changed.
    std::vector<std::pair<std::string, std::string>> shown_;
    bool applied_ = false;
};

// The level a "Level" value stands for, as the row of the level list.
int LevelRow(const std::string& level);

// The object behind kOptionsPageProgId, as the class factory hands it to the host.
std::unique_ptr<platform::com::Object> NewOptionsPage();

void AddOptionsPage(ModuleState& state, const std::shared_ptr<host::PropertyPages>& pages);

}  // namespace trimly

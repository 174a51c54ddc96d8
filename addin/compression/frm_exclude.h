#pragma once
// "Exclude Extensions": the list of extensions folder runs never zip.
#include <string>
#include <string_view>

#include "platform/forms/form.h"
#include "platform/system/system.h"

namespace trimly {

// Shown when "ExcludeCompress" is empty.
inline constexpr const char* kExcludeDialogFallback = ".zip:.exe:.cab:.gif:.vcf:.icf:.jpg:.xnk";

// The file type of an extension from HKEY_CLASSES_ROOT (extension -> class -> text);
// empty when either is missing.
std::string FileTypeOf(std::string_view extension);

class frmExclude : public platform::forms::Form {
  public:
    frmExclude(platform::system::MessageBoxPort& box, platform::system::ShellPort& shell);

    void cmdAdd_Click();
    void cmdDelete_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();

  protected:
    void load() override;

  private:
    platform::system::MessageBoxPort& box_;
    platform::system::ShellPort& shell_;
};

}  // namespace trimly

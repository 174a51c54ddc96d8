#pragma once
// "Trimly Options": a password, a comment and the self-extractor for one open item.
// The choices wait in the module state's ItemOptions; the item is known again at
// send time by the marker the dialog writes into its billing field.
#include <memory>
#include <string>

#include "addin/core/module_state.h"
#include "platform/forms/form.h"
#include "platform/system/system.h"

namespace trimly {

inline constexpr const char* kOptionsMarkerPrefix = "Trimly Options ";
inline constexpr const char* kSendToModeText = "Cannot set Trimly Options in Send To mode.";
inline constexpr int kOptionsHelpContext = 20;
inline constexpr int kMaxPasswordLength = 65;

class frmOptions : public platform::forms::Form {
  public:
    frmOptions(ModuleState& state, platform::system::MessageBoxPort& box,
               platform::system::ShellPort& shell);

    void chkPassword_Click();
    void chkComments_Click();
    void OKButton_Click();
    void CancelButton_Click();
    void cmdHelp_Click();

  protected:
    void load() override;
    void paint() override;
    void unload() override;
    void close_box_clicked() override;

  private:
    std::shared_ptr<host::Item> active_item();
    // The open item that carries the marker, or null.
    std::shared_ptr<host::Item> marked_item();
    bool carries_marker(const std::shared_ptr<host::Item>& item);
    std::string subject_of(const std::shared_ptr<host::Item>& item,
                           const std::shared_ptr<host::Inspector>& inspector);
    void apply_availability();
    void mark_active_item();

    ModuleState& state_;
    platform::system::MessageBoxPort& box_;
    platform::system::ShellPort& shell_;
    bool first_paint_ = false;
};

// The item options dialog for the active item, shown without waiting for it.
void ShowItemOptions(ModuleState& state);
// The item options dialog leaves once the item it marked was compressed.
void UnloadOptionsForm(ModuleState& state);

}  // namespace trimly

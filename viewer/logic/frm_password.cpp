/*
 * Asks for one entry's password. OK copies the typed text into answer_, wipes the text box and
 * hides; Cancel only hides, so answer_ stays empty. The caller then calls take_answer once, and
 * the destructor wipes whatever was neither taken nor cleared.
 */
#include "viewer/logic/frm_password.h"

#include <utility>

#include "platform/base/text.h"

namespace trimview {

using platform::forms::Kind;
using platform::forms::kTwipsPerPixel;
using platform::forms::place_pixels;

frmPassword::frmPassword(const std::string& entry) : Form("frmPassword", "Password Required") {
    border = platform::forms::BorderStyle::FixedDialog;
    start_position = platform::forms::StartPosition::CenterOwner;
    show_in_taskbar = false;
    width = 420 * kTwipsPerPixel;
    height = (150 + 30) * kTwipsPerPixel;
    auto& icon = add("picLock", Kind::Picture);
    icon.text = "dialog-password";
    place_pixels(icon, 12, 12, 32, 32);
    place_pixels(add("lblQuestion", Kind::Label, "'" + entry + "' is encrypted.\nPassword:"), 56, 8,
                 352, 40);
    auto& code = add("txtPassword", Kind::TextBox);
    code.password_char = "*";
    code.max_length = 65;
    place_pixels(code, 56, 56, 352, 26);
    auto& ok = add("cmdOK", Kind::Button, "OK");
    ok.default_button = true;
    place_pixels(ok, 216, 104, 92, 30);
    ok.click = [this] {
        // The text is copied before the wipe below, so the answer survives while the box no longer
        // holds the password.
        answer_ = (*this)["txtPassword"].text;
        platform::wipe_secret((*this)["txtPassword"].text);
        hide();
    };
    auto& cancel = add("cmdCancel", Kind::Button, "Cancel");
    cancel.cancel_button = true;
    place_pixels(cancel, 316, 104, 92, 30);
    cancel.click = [this] { hide(); };
    set_tab_order({"txtPassword", "cmdOK", "cmdCancel"});
    set_focus("txtPassword");
}

frmPassword::~frmPassword() {
    if (answer_) platform::wipe_secret(*answer_);
    platform::wipe_secret((*this)["txtPassword"].text);
}

std::optional<std::string> frmPassword::take_answer() {
    // Leaves answer_ empty, so a second call returns nothing and the destructor has no password
    // left to wipe.
    return std::exchange(answer_, std::nullopt);
}

}  // namespace trimview

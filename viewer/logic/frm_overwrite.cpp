/*
 * Builds a modal overwrite question whose five buttons each write one answer code into the int the
 * caller passed, then hide the dialog. set_question fills the body label before the dialog is
 * shown, and the caller reads its int afterwards.
 */
#include "viewer/logic/frm_overwrite.h"

#include "platform/zip/zip_engine.h"

namespace trimview {

using platform::forms::Kind;
namespace zip = platform::zip;

frmOverwrite::frmOverwrite(int& answer) : Form("frmOverwrite", "Trimly Viewer"), answer_(answer) {
    border = platform::forms::BorderStyle::FixedDialog;
    start_position = platform::forms::StartPosition::CenterOwner;
    show_in_taskbar = false;
    auto& picture = add("Image1", Kind::Picture);
    picture.text = "dialog-warning";
    add("OverwriteBody", Kind::Label);
    const struct {
        const char* name;
        const char* caption;
        int code;
    } buttons[] = {{"Command1", "&Yes", zip::kAnswerYes},
                   {"Command2", "&No", zip::kAnswerNo},
                   {"Command3", "Yes-to-&All", zip::kAnswerYesToAll},
                   {"Command5", "No-&to-All", zip::kAnswerNoToAll},
                   {"Command4", "&Cancel", zip::kAnswerCancel}};
    for (const auto& b : buttons) {
        const int code = b.code;
        // The code is copied into each button's lambda, so every click stores that button's own
        // answer and not the value from the last loop pass.
        add(b.name, Kind::Button, b.caption).click = [this, code] { answer_with(code); };
    }
    (*this)["Command1"].default_button = true;
}

void frmOverwrite::set_question(const std::string& text) {
    (*this)["OverwriteBody"].caption = text;
}

void frmOverwrite::answer_with(int code) {
    answer_ = code;
    hide();
}

}  // namespace trimview

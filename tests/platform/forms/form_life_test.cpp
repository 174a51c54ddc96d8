// A form's life (loaded hidden, shown, hidden, unloaded), its close box, default and
// cancel buttons, focus and tab order.
#include <gtest/gtest.h>

#include "platform/forms/form.h"
#include "platform/forms/scripted_renderer.h"

using namespace platform::forms;

namespace {

// A prompt as the item options dialog has it: the close box hides the form while it
// holds something, and unloading forgets it.
class PromptForm : public Form {
  public:
    std::vector<std::string> events;
    bool holding = true;

    PromptForm() : Form("frmPrompt", "Prompt") {
        add("lblText", Kind::Label, "Go on?");
        add("txtNote", Kind::TextBox);
        auto& ok = add("cmdOK", Kind::Button, "OK");
        ok.default_button = true;
        ok.click = [this] {
            events.push_back("ok");
            hide();
        };
        auto& cancel = add("cmdCancel", Kind::Button, "Cancel");
        cancel.cancel_button = true;
        cancel.click = [this] {
            events.push_back("cancel");
            close();
        };
        add("cmdHelp", Kind::Button, "&Help").click = [this] { events.push_back("help"); };
        add("chkNever", Kind::CheckBox, "Never ask");
    }

  protected:
    void load() override { events.push_back("load"); }
    void activate() override { events.push_back("activate"); }
    void paint() override { events.push_back("paint"); }
    void unload() override { events.push_back("unload"); }
    void close_box_clicked() override {
        events.push_back("close box");
        if (holding)
            hide();
        else
            close();
    }
};

using Events = std::vector<std::string>;

TEST(FormLife, ALoadedFormStaysHiddenUntilShownAndKeepsItsStateWhenHidden) {
    PromptForm f;
    ScriptedRenderer r;
    r.load(f);
    EXPECT_TRUE(f.is_loaded());
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(f.click("cmdHelp")) << "loaded but hidden: nobody can click it";
    r.show_modeless(f);
    EXPECT_TRUE(f.is_open());
    EXPECT_TRUE(f.type("txtNote", "kept"));
    EXPECT_TRUE(f.click("cmdOK"));  // hides
    EXPECT_TRUE(f.is_loaded());
    EXPECT_FALSE(f.is_open());
    r.show_modeless(f);  // shown again: not loaded again, painted again
    EXPECT_EQ(f["txtNote"].text, "kept");
    EXPECT_EQ(f.events, (Events{"load", "activate", "paint", "ok", "activate", "paint"}));
    f.click("cmdCancel");
    EXPECT_FALSE(f.is_loaded());
    EXPECT_EQ(f.events.back(), "unload");
}

TEST(FormLife, TheCloseBoxIsAnEventOfItsOwn) {
    PromptForm f;
    ScriptedRenderer r({ScriptedRenderer::close_box()});
    r.show_modal(f);  // the close box hides while something is held
    EXPECT_TRUE(f.is_loaded());
    EXPECT_FALSE(f.is_open());
    f.holding = false;
    r.show_modal(f);  // the script ran out: the close box again, now it unloads
    EXPECT_FALSE(f.is_loaded());
    EXPECT_EQ(f.events, (Events{"load", "activate", "paint", "close box", "activate", "paint",
                                "close box", "unload"}));

    // A form without a close box cannot be closed by it; the scripted renderer still
    // ends a modal showing by hiding it.
    PromptForm g;
    g.control_box = false;
    ScriptedRenderer s;
    s.show_modal(g);
    EXPECT_FALSE(g.is_open());
    EXPECT_TRUE(g.is_loaded());
    EXPECT_EQ(std::count(g.events.begin(), g.events.end(), "close box"), 0);
}

TEST(FormLife, EnterAndEscapePressTheDefaultAndCancelButtons) {
    PromptForm f;
    ScriptedRenderer r;
    r.show_modeless(f);
    EXPECT_EQ(f.focus(), "txtNote");  // the first control in tab order that takes focus
    EXPECT_TRUE(f.press_enter());
    EXPECT_EQ(f.events.back(), "ok");
    r.show_modeless(f);
    ASSERT_TRUE(f.set_focus("cmdHelp"));
    EXPECT_TRUE(f.press_enter());  // a focused button takes Enter itself
    EXPECT_EQ(f.events.back(), "help");
    f["cmdCancel"].enabled = false;
    EXPECT_FALSE(f.press_escape());
    f["cmdCancel"].enabled = true;
    EXPECT_TRUE(f.press_escape());
    EXPECT_FALSE(f.is_loaded());
}

TEST(FormLife, TabVisitsWhatCanTakeFocusInTabOrder) {
    PromptForm f;
    f.set_tab_order({"chkNever", "cmdHelp"});
    f["cmdOK"].enabled = false;
    f["cmdCancel"].visible = false;
    ScriptedRenderer r;
    r.show_modeless(f);
    EXPECT_EQ(f.focus(), "chkNever");
    std::vector<std::string> visited;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(f.tab());
        visited.push_back(f.focus());
    }
    EXPECT_EQ(visited, (Events{"cmdHelp", "txtNote", "chkNever", "cmdHelp"}));
    ASSERT_TRUE(f.tab(true));
    EXPECT_EQ(f.focus(), "chkNever");
    EXPECT_FALSE(f.set_focus("lblText"));
    EXPECT_FALSE(f.set_focus("cmdOK"));
    EXPECT_FALSE(f.set_focus("cmdCancel"));
}

TEST(FormLife, AReadOnlyBoxRefusesThePersonButNotTheCode) {
    PromptForm f;
    f["txtNote"].read_only = true;
    f["txtNote"].text = "subject";
    ScriptedRenderer r;
    r.show_modeless(f);
    EXPECT_FALSE(f.type("txtNote", "other"));
    EXPECT_EQ(f["txtNote"].text, "subject");
}

TEST(FormLife, AProgressBarDrawsItsValueAgainstItsMaximum) {
    Form f("frmRun", "Run");
    auto& bar = f.add("ProgressBar1", Kind::ProgressBar);
    bar.max = 8;
    bar.value = 2;
    auto& status = f.add("dstatocx1", Kind::Status);
    status.value = 40;
    status.text = "Reading archive.zip";
    ScriptedRenderer r;
    r.show_modeless(f);
    EXPECT_NE(r.transcript.find("ProgressBar1: [##........] 25%"), std::string::npos)
        << r.transcript;
    EXPECT_NE(r.transcript.find("dstatocx1: [####......] 40% Reading archive.zip"),
              std::string::npos);
}

}  // namespace

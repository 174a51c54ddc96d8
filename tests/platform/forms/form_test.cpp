/*
 * Drives a small name dialog three ways: through the form model directly, through a scripted
 * renderer playing steps, and through a terminal renderer reading commands from a stream. NameForm
 * wires its control events in the constructor and refills its list in load, which runs again when
 * a closed form is shown. The tests check that an action goes through only on a visible, enabled
 * control of the right kind. They also check that each renderer ends a modal showing as the close
 * box would once its input runs out.
 */
#include "platform/forms/form.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/forms/terminal_renderer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/base/host_error.h"

using namespace platform::forms;

namespace {

// A small dialog: a name box, a list, an OK button that is enabled only when the
// name is filled in, and a label the list selection writes to.
class NameForm : public Form {
  public:
    // Counts load calls; the scripted test expects a second one after the form was closed and
    // shown again.
    int loads = 0;
    std::string accepted;

    NameForm() : Form("frmName", "Name") {
        add("lblHint", Kind::Label, "Your name:");
        auto& txt = add("txtName", Kind::TextBox);
        txt.max_length = 5;
        // OK is enabled only while the name box holds text, so typing must fire change for the OK
        // button to become usable.
        txt.change = [this] { (*this)["cmdOK"].enabled = !(*this)["txtName"].text.empty(); };
        add("lstPick", Kind::ListBox).column_count = 2;
        (*this)["lstPick"].click = [this] {
            auto& l = (*this)["lstPick"];
            (*this)["lblHint"].caption = l.list_index < 0 ? "" : l.rows[size_t(l.list_index)][1];
        };
        add("chkKeep", Kind::CheckBox, "Keep");
        auto& ok = add("cmdOK", Kind::Button, "OK");
        ok.enabled = false;
        ok.click = [this] {
            accepted = (*this)["txtName"].text;
            close();
        };
        add("cmdHidden", Kind::Button, "Hidden").visible = false;
    }

  protected:
    void load() override {
        ++loads;
        auto& l = (*this)["lstPick"];
        l.clear_rows();
        l.add_row({"a", "Alpha"});
        l.add_row({"b"});  // short rows are padded to the column count
    }
};

TEST(Forms, ActionsFollowTheControlsState) {
    NameForm f;
    // open loads and opens the form directly, without a renderer.
    f.open();
    EXPECT_EQ(f.loads, 1);
    EXPECT_FALSE(f.click("cmdOK"));  // disabled
    EXPECT_FALSE(f.click("cmdHidden"));
    EXPECT_FALSE(f.click("nothing"));
    EXPECT_FALSE(f.type("lblHint", "x"));  // not a text box
    EXPECT_TRUE(f.type("txtName", "Ångström"));
    EXPECT_EQ(f["txtName"].text, "Ångst");  // cut to the box's length in characters
    EXPECT_TRUE(f.type("txtName", "Johannes"));
    EXPECT_EQ(f["txtName"].text, "Johan");
    EXPECT_TRUE(f["cmdOK"].enabled);
    // Index 2 is past the two rows load added, so select refuses it.
    EXPECT_FALSE(f.select("lstPick", 2));
    EXPECT_TRUE(f.select("lstPick", 0));
    EXPECT_EQ(f["lblHint"].caption, "Alpha");
    EXPECT_EQ(f["lstPick"].rows[1], (std::vector<std::string>{"b", ""}));
    EXPECT_TRUE(f.check("chkKeep", true));
    EXPECT_TRUE(f["chkKeep"].value.as_bool());
    EXPECT_TRUE(f.click("cmdOK"));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.accepted, "Johan");
    EXPECT_THROW(f["missing"], platform::HostError);
}

TEST(Forms, ListRowsStaySelectable) {
    // A bare Control exercises row bookkeeping without a form.
    Control c;
    c.kind = Kind::ListBox;
    c.add_row({"a"});
    c.add_row({"b"});
    c.add_row({"c"});
    c.add_row({"d"});
    c.list_index = 2;
    c.remove_row(0);  // the selection stays on its row
    EXPECT_EQ(c.list_index, 1);
    EXPECT_EQ(c.rows[1][0], "c");
    // Rows are now b, c, d with c selected at 1; removing d leaves the selection alone, and
    // removing c, the selected row itself, leaves list_index at 0 on the one row left.
    c.remove_row(2);
    c.remove_row(1);
    EXPECT_EQ(c.list_index, 0);
    // An index past the rows throws HostError rather than being ignored.
    EXPECT_THROW(c.remove_row(5), platform::HostError);
    c.clear_rows();
    EXPECT_EQ(c.list_index, -1);
}

TEST(Forms, ScriptedRendererPlaysStepsAndClosesAtTheEnd) {
    NameForm f;
    ScriptedRenderer r(
        {ScriptedRenderer::click("cmdOK"), ScriptedRenderer::type("txtName", "Ann"),
         ScriptedRenderer::inspect([](Form& form) { EXPECT_TRUE(form["cmdOK"].enabled); }),
         ScriptedRenderer::select("lstPick", 1)});
    r.show_modal(f);
    EXPECT_EQ(r.shown, 1);
    // refused holds the indexes of steps the form rejected: step 0 clicked OK while it was still
    // disabled.
    EXPECT_EQ(r.refused, std::vector<size_t>{0});
    EXPECT_FALSE(f.is_open());  // the close box
    EXPECT_EQ(f.accepted, "");

    // steps after the form closed are left for its next showing
    NameForm g;
    ScriptedRenderer s({ScriptedRenderer::type("txtName", "Bo"), ScriptedRenderer::click("cmdOK"),
                        ScriptedRenderer::type("txtName", "Cy"), ScriptedRenderer::click("cmdOK")});
    // The first click closes g, so the last two steps wait for the second show_modal, which loads
    // the form again.
    s.show_modal(g);
    EXPECT_EQ(g.accepted, "Bo");
    s.show_modal(g);
    EXPECT_EQ(g.accepted, "Cy");
    EXPECT_EQ(g.loads, 2);
}

TEST(Forms, TerminalRendererDrawsAndReadsCommands) {
    NameForm f;
    // One command per line: a verb, a control name and an argument, mirroring the form's click,
    // type, select and check actions.
    std::istringstream in(
        "click cmdOK\ntype txtName Eve\nselect lstPick 0\ncheck chkKeep on\nclick cmdOK\n");
    std::ostringstream out;
    TerminalRenderer(in, out).show_modal(f);
    EXPECT_EQ(f.accepted, "Eve");
    std::string text = out.str();
    EXPECT_NE(text.find("== Name =="), std::string::npos);
    EXPECT_NE(text.find("<OK> cmdOK (disabled)"), std::string::npos);
    EXPECT_NE(text.find("? click cmdOK"), std::string::npos);  // refused while disabled
    // A list row is drawn as a marker, its index and its columns, separated by tabs.
    EXPECT_NE(text.find(" > 0\ta\tAlpha"), std::string::npos);
    EXPECT_NE(text.find("[x] Keep chkKeep"), std::string::npos);
    // Invisible controls are not drawn at all.
    EXPECT_EQ(text.find("Hidden"), std::string::npos);

    NameForm g;
    std::istringstream eof("type txtName Zed\n");
    std::ostringstream out2;
    TerminalRenderer(eof, out2).show_modal(g);  // the end of input is the close box
    EXPECT_FALSE(g.is_open());
    EXPECT_EQ(g.accepted, "");
}

}  // namespace

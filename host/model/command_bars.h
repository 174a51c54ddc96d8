/*
 * Declares the button, bar and store types behind the host's command bars. BarStore owns its
 * BarImpl objects and each BarImpl owns its ButtonImpl objects through shared_ptr, while each
 * child points back with a raw pointer that detach() nulls. Every interface getter and setter goes
 * through live(), so a detached object throws. props() reads without that check and is what the
 * host's own code uses when it saves or lists bars.
 */
#pragma once
// The host's command bars: one store of bars per window kind (explorer, inspector,
// the Word editor), shared by every window of that kind and kept in the profile.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/mailapi/command_bars.h"

namespace mailhost {

namespace th = trimly::host;

class BarImpl;
class BarStore;

class ButtonImpl : public th::CommandBarButton, public std::enable_shared_from_this<ButtonImpl> {
  public:
    // These are the fields save() writes and load() reads back, except temporary, which is never
    // written and so comes back as false.
    struct Props {
        int type = th::msoControlButton;
        std::string caption, description, tooltip, tag, parameter, on_action;
        bool begin_group = false, visible = true, temporary = false;
        int face_id = 0, style = 0, state = th::msoButtonUp;
    };
    // bar is not owned; it is nulled by detach() or Delete().
    ButtonImpl(BarImpl* bar, Props p) : bar_(bar), p_(std::move(p)) {}

    int Type() const override { return live().type; }
    std::string Caption() const override { return live().caption; }
    void set_Caption(const std::string& v) override { live().caption = v; }
    std::string DescriptionText() const override { return live().description; }
    void set_DescriptionText(const std::string& v) override { live().description = v; }
    std::string TooltipText() const override { return live().tooltip; }
    void set_TooltipText(const std::string& v) override { live().tooltip = v; }
    std::string Tag() const override { return live().tag; }
    void set_Tag(const std::string& v) override { live().tag = v; }
    std::string Parameter() const override { return live().parameter; }
    void set_Parameter(const std::string& v) override { live().parameter = v; }
    std::string OnAction() const override { return live().on_action; }
    void set_OnAction(const std::string& v) override { live().on_action = v; }
    bool BeginGroup() const override { return live().begin_group; }
    void set_BeginGroup(bool v) override { live().begin_group = v; }
    bool Visible() const override { return live().visible; }
    void set_Visible(bool v) override { live().visible = v; }
    int FaceId() const override { return live().face_id; }
    void set_FaceId(int v) override { live().face_id = v; }
    int Style() const override { return live().style; }
    void set_Style(int v) override;
    int State() const override { return live().state; }
    void set_State(int v) override;
    void Delete() override;
    // advise does not go through live(), so it works on a detached button too.
    th::EventConnection advise(th::CommandBarButtonEvents* sink) override {
        return events_.advise(sink);
    }

    // True after Delete(), after the bar is deleted or detached, or after the store is destroyed.
    bool deleted() const { return bar_ == nullptr; }
    // Unlike the interface getters, this works on a detached button too.
    const Props& props() const { return p_; }
    const th::EventSource<th::CommandBarButtonEvents>& events() const { return events_; }
    void detach() { bar_ = nullptr; }

  private:
    Props& live() const;
    BarImpl* bar_;
    // Mutable so that live(), a const member, can return a writable reference.
    mutable Props p_;
    th::EventSource<th::CommandBarButtonEvents> events_;
};

class BarImpl : public th::CommandBar, public std::enable_shared_from_this<BarImpl> {
  public:
    struct Props {
        std::string name;
        bool builtin = false, visible = true, temporary = false;
        // Height 26 and row 1 are the starting values for a bar made in code or read without those
        // fields.
        long position = th::msoBarTop, left = 0, top = 0, height = 26, row_index = 1;
    };
    BarImpl(BarStore* store, Props p) : store_(store), p_(std::move(p)) {}

    std::string Name() const override { return live().name; }
    bool BuiltIn() const override { return live().builtin; }
    std::shared_ptr<th::CommandBarControls> Controls() override;
    std::shared_ptr<th::CommandBarButton> FindControl(const std::string& tag) override;
    void Delete() override;
    bool Visible() const override { return live().visible; }
    void set_Visible(bool v) override { live().visible = v; }
    long Height() const override { return live().height; }
    void set_Height(long v) override;
    long Left() const override { return live().left; }
    void set_Left(long v) override { live().left = v; }
    long Top() const override { return live().top; }
    void set_Top(long v) override { live().top = v; }
    long RowIndex() const override { return live().row_index; }
    void set_RowIndex(long v) override;
    long Position() const override { return live().position; }
    void set_Position(long v) override;

    // Returns the list itself: ControlsView::Add and ButtonImpl::Delete edit it directly.
    std::vector<std::shared_ptr<ButtonImpl>>& controls() { return controls_; }
    const Props& props() const { return p_; }
    // True once the store has removed this bar or been destroyed.
    bool deleted() const { return store_ == nullptr; }
    // Detaches every button, empties the list and nulls the store pointer.
    void detach();

  private:
    Props& live() const;
    BarStore* store_;
    mutable Props p_;
    std::vector<std::shared_ptr<ButtonImpl>> controls_;
};

// The bars of one window kind; the windows hand out CommandBars views of it.
class BarStore {
  public:
    // `file` keeps the customisations; built-in bars are made when it does not exist.
    BarStore(std::filesystem::path file, std::vector<std::string> builtin_bars);
    // Detaches every bar, and with them their buttons.
    ~BarStore();
    // Not copyable: bars and views hold raw pointers to this store.
    BarStore(const BarStore&) = delete;
    BarStore& operator=(const BarStore&) = delete;

    // The view keeps a raw pointer to this store and must not outlive it.
    std::shared_ptr<th::CommandBars> view();
    std::vector<std::shared_ptr<BarImpl>>& bars() { return bars_; }
    // Name match ignores ASCII case. Returns null when no bar matches.
    std::shared_ptr<BarImpl> find(const std::string& name) const;
    // Throws for an empty name or one already used.
    std::shared_ptr<BarImpl> add(const std::string& name, int position, bool temporary);
    // Does nothing for a bar not in this store.
    void remove(BarImpl* bar);

    // The first control with the tag on any bar, or null.
    std::shared_ptr<ButtonImpl> find_control(const std::string& tag) const;
    void save() const;

  private:
    void load();
    std::filesystem::path file_;
    // Names of the bars that load() adds when the file lacks them.
    std::vector<std::string> builtin_;
    std::vector<std::shared_ptr<BarImpl>> bars_;
};

}  // namespace mailhost

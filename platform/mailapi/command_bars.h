#pragma once
// Command bars of the host's windows: bars, their controls and buttons.
//
// Every window of one kind (explorers, inspectors, the Word editor) shares one store of
// bars, so a control added through one window is found by its tag in every other, and
// controls added without the temporary flag are kept from one start of the host to the
// next. Failing calls raise HostError.
#include <functional>
#include <memory>
#include <string>

#include "platform/mailapi/events.h"

namespace trimly::host {

inline constexpr int msoControlButton = 1;
inline constexpr int msoBarTop = 1;
inline constexpr int msoButtonIcon = 1;
inline constexpr int msoButtonCaption = 2;
inline constexpr int msoButtonIconAndCaption = 3;
inline constexpr int msoButtonDown = -1;
inline constexpr int msoButtonUp = 0;

class CommandBarButton;

class CommandBarButtonEvents {
  public:
    virtual ~CommandBarButtonEvents() = default;
    // Reaches every sink that holds a button with the clicked button's Tag.
    virtual void Click(const std::shared_ptr<CommandBarButton>& ctrl, bool& cancel_default) = 0;
};

class CommandBarButton {
  public:
    virtual ~CommandBarButton() = default;
    virtual int Type() const = 0;
    virtual std::string Caption() const = 0;
    virtual void set_Caption(const std::string& v) = 0;
    virtual std::string DescriptionText() const = 0;
    virtual void set_DescriptionText(const std::string& v) = 0;
    virtual std::string TooltipText() const = 0;
    virtual void set_TooltipText(const std::string& v) = 0;
    virtual std::string Tag() const = 0;
    virtual void set_Tag(const std::string& v) = 0;
    virtual std::string Parameter() const = 0;
    virtual void set_Parameter(const std::string& v) = 0;
    virtual std::string OnAction() const = 0;
    virtual void set_OnAction(const std::string& v) = 0;
    virtual bool BeginGroup() const = 0;
    virtual void set_BeginGroup(bool v) = 0;
    virtual bool Visible() const = 0;
    virtual void set_Visible(bool v) = 0;
    virtual int FaceId() const = 0;
    virtual void set_FaceId(int v) = 0;
    virtual int Style() const = 0;
    virtual void set_Style(int v) = 0;
    virtual int State() const = 0;
    virtual void set_State(int v) = 0;
    // Removes the control from its bar; later calls on this object raise HostError.
    virtual void Delete() = 0;

    virtual EventConnection advise(CommandBarButtonEvents* sink) = 0;
};

// The add-in's side of a button's Click, as a member declared WithEvents: while it is
// connected to a button, a click on any button with the same Tag calls the handler with
// the clicked button and the cancel-default flag. Keep it as a member of the object
// whose handler it calls; the host forgets it when it goes.
class ButtonClickConnection : public CommandBarButtonEvents {
  public:
    using Handler =
        std::function<void(const std::shared_ptr<CommandBarButton>& ctrl, bool& cancel_default)>;
    ButtonClickConnection() = default;
    explicit ButtonClickConnection(Handler handler) : handler_(std::move(handler)) {}
    ButtonClickConnection(const ButtonClickConnection&) = delete;
    ButtonClickConnection& operator=(const ButtonClickConnection&) = delete;

    void set_handler(Handler handler) { handler_ = std::move(handler); }
    // Connects to the button, letting go of an earlier one; an empty button only lets go.
    void connect(const std::shared_ptr<CommandBarButton>& button) {
        if (button && button == this->button() && connected()) return;
        connection_.reset();
        button_ = button;
        if (button) connection_ = button->advise(this);
    }
    void disconnect() { connect(nullptr); }
    std::shared_ptr<CommandBarButton> button() const { return button_.lock(); }
    bool connected() const { return connection_.connected(); }

    void Click(const std::shared_ptr<CommandBarButton>& ctrl, bool& cancel_default) override {
        if (handler_) handler_(ctrl, cancel_default);
    }

  private:
    Handler handler_;
    std::weak_ptr<CommandBarButton> button_;
    EventConnection connection_;
};

class CommandBarControls {
  public:
    virtual ~CommandBarControls() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<CommandBarButton> Item(long index) const = 0;  // from 1
    // Appends a control (type 1: button); `before` 0 appends, else inserts at that index.
    virtual std::shared_ptr<CommandBarButton> Add(int type = msoControlButton, int id = 0,
                                                  const std::string& parameter = {},
                                                  long before = 0, bool temporary = false) = 0;
};

class CommandBar {
  public:
    virtual ~CommandBar() = default;
    virtual std::string Name() const = 0;
    virtual bool BuiltIn() const = 0;
    virtual std::shared_ptr<CommandBarControls> Controls() = 0;
    // The first control carrying the tag, or empty.
    virtual std::shared_ptr<CommandBarButton> FindControl(const std::string& tag) = 0;
    virtual void Delete() = 0;  // built-in bars refuse
    virtual bool Visible() const = 0;
    virtual void set_Visible(bool v) = 0;
    virtual long Height() const = 0;
    virtual void set_Height(long v) = 0;
    virtual long Left() const = 0;
    virtual void set_Left(long v) = 0;
    virtual long Top() const = 0;
    virtual void set_Top(long v) = 0;
    virtual long RowIndex() const = 0;
    virtual void set_RowIndex(long v) = 0;
    virtual long Position() const = 0;
    virtual void set_Position(long v) = 0;
};

class CommandBars {
  public:
    virtual ~CommandBars() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<CommandBar> Item(long index) = 0;  // from 1
    // HostError 5 when no bar has that name.
    virtual std::shared_ptr<CommandBar> Item(const std::string& name) = 0;
    virtual std::shared_ptr<CommandBar> Add(const std::string& name, int position = msoBarTop,
                                            bool temporary = false) = 0;
};

}  // namespace trimly::host

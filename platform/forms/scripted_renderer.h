#pragma once
// Plays a script of the person's actions against forms, for tests. Each step may
// inspect the form as well; a step that the form refused is noted in `refused`. A
// modal showing plays steps until the form is hidden or unloaded; when the script runs
// out first the close box is pressed. A modeless showing plays nothing and returns:
// the test acts on the form later, as the person would. Every drawing of a form as
// text is kept in `transcript`, to see what a person would have been shown.
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/renderer.h"

namespace platform::forms {

class ScriptedRenderer : public Renderer {
  public:
    using Step = std::function<bool(Form&)>;
    explicit ScriptedRenderer(std::vector<Step> steps = {}, EventLoop* loop = nullptr)
        : Renderer(loop), steps_(std::move(steps)) {}

    void show_modal(Form& form) override;
    void show_modeless(Form& form) override;

    // Adds steps for later showings.
    void then(std::vector<Step> steps);
    bool finished() const { return next_ >= steps_.size(); }

    static Step click(std::string control_name);
    static Step type(std::string control_name, std::string text);
    static Step select(std::string control_name, int row);
    static Step toggle(std::string control_name, int row);
    static Step check(std::string control_name, bool on);
    static Step column_click(std::string control_name, int column);
    static Step double_click(std::string control_name);
    static Step close_box();
    static Step enter();
    static Step escape();
    static Step inspect(std::function<void(Form&)> look);
    // Lets the form's event loop run for that long (its timers fire on the way).
    Step wait(Millis how_long);

    std::vector<size_t> refused;  // indexes of refused steps
    int shown = 0;
    int shown_modeless = 0;
    std::string transcript;

  private:
    void record(const Form& form);
    std::vector<Step> steps_;
    size_t next_ = 0;
};

}  // namespace platform::forms

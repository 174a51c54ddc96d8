#pragma once
// The widgets of one form's controls on a parent widget: each control kind as its widget
// (list views and list boxes as tables, status controls as a bar with a line of text),
// captions with their '&' access keys, tool tips, enabled and visible states, tab order
// and geometry from the model; the person's actions go back to the model through the
// owner's act(). The forms' own windows and Trimview's main window both stand on it; an
// owner may draw a form's list view its own way.
#include <QRect>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/forms/form.h"

class QWidget;

namespace platform::forms::qt {

class FormWidgets {
  public:
    struct Hooks {
        // Runs the person's action on the model and then shows what it changed.
        std::function<void(const std::function<void()>&)> act;
        // A list view drawn by the owner: made once, brought up to date at every sync.
        std::function<QWidget*(const Control&, QWidget* parent)> make_list_view;
        std::function<void(const Control&, QWidget*)> sync_list_view;
        // False: the owner moves the widgets after they were made (a window that grows
        // its list), so a sync leaves their places alone.
        bool place_from_model = true;
        // A focused button takes Enter, as in the model's dialogs.
        bool buttons_take_enter = true;
    };

    FormWidgets(Form& form, QWidget* parent, Hooks hooks);
    ~FormWidgets();
    FormWidgets(const FormWidgets&) = delete;
    FormWidgets& operator=(const FormWidgets&) = delete;

    // Makes the widgets: at the model's places where the form gives them (frames first,
    // so the controls on them stay on top), else fields down the left and buttons
    // stacked at the right. Then the tab order, and labels with an access key pass it
    // to the control after them.
    void build();
    // Brings every widget up to date with the model.
    void sync();
    // After the form is gone, nothing is read from it again.
    void forget_form() { form_ = nullptr; }

    // The widget of a control, or null.
    QWidget* widget(const std::string& name) const;
    // Every control's widget, by the control's name.
    std::map<std::string, QWidget*> widgets() const;

  private:
    struct Bound;
    QWidget* make_widget(const Control& c);
    QWidget* make_table(const Control& c);
    void sync_control(const Control& c, Bound& b);
    void sync_table(const Control& c, Bound& b);
    void act(const std::function<void()>& action) const;

    Form* form_;
    QWidget* parent_;
    Hooks hooks_;
    std::map<std::string, std::unique_ptr<Bound>> bound_;
};

}  // namespace platform::forms::qt

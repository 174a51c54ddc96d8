#include "platform/forms/qt/qt_renderer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <algorithm>
#include <iostream>

#include "platform/forms/qt/form_widgets.h"
#include "platform/forms/qt/qt_convert.h"

namespace platform::forms::qt {

namespace {

// The window of one form: close box and Escape go to the model, which decides.
class FormDialog : public QDialog {
  public:
    std::function<void()> on_close_box;
    std::function<void()> on_escape;
    std::function<void()> on_activate;

  protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the model hides or unloads; the next refresh closes the window
        if (on_close_box) on_close_box();
    }
    void reject() override {
        if (on_escape) on_escape();
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate && on_activate) on_activate();
        return QDialog::event(e);
    }
};

}  // namespace

// ---- one form's window ----

class QtRenderer::Window : public FormView {
  public:
    Window(QtRenderer& renderer, Form& form) : renderer_(renderer), form_(&form) {
        dialog_ = std::make_unique<FormDialog>();
        dialog_->setObjectName(q(form.name));
        dialog_->on_close_box = [this] { act([this] { form_->close_box(); }); };
        dialog_->on_escape = [this] { act([this] { form_->press_escape(); }); };
        dialog_->on_activate = [this] {
            if (activations_++ > 0) act([this] { form_->activated(); });
        };
        FormWidgets::Hooks hooks;
        hooks.act = [this](const std::function<void()>& action) { act(action); };
        widgets_ = std::make_unique<FormWidgets>(form, dialog_.get(), std::move(hooks));
        widgets_->build();
        form.set_view(this);
        sync();
    }
    ~Window() override {
        if (form_) form_->set_view(nullptr);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Form* form() const { return form_; }
    QDialog* dialog() const { return dialog_.get(); }
    bool busy() const { return busy_ > 0; }
    bool wanted() const { return form_ && form_->is_open(); }
    // False once the form is destroyed; outlives the window.
    std::shared_ptr<bool> alive() const { return alive_; }

    void refresh() override {
        sync();
        if (dialog_) dialog_->repaint();
    }
    void form_gone() override {
        form_ = nullptr;
        widgets_->forget_form();
        *alive_ = false;
        if (dialog_) dialog_->hide();
        renderer_.prune();
    }

    void show(bool modal) {
        dialog_->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        sync();
        dialog_->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            dialog_->raise();
            dialog_->activateWindow();
        }
        focus_shown_.clear();
        sync_focus();
    }

    // Brings the widgets up to date with the model.
    void sync() {
        if (!form_ || !dialog_) return;
        syncing_ = true;
        dialog_->setWindowTitle(q(form_->caption));
        if (form_->width > 0 && form_->height > 0) {
            // The model's height counts the title bar, the window's does not.
            dialog_->setFixedSize(px(form_->width), std::max(px(form_->height) - 30, 40));
        }
        widgets_->sync();
        syncing_ = false;
        sync_focus();
    }

  private:
    // Runs the person's action on the model, then brings every window up to date.
    void act(const std::function<void()>& action) {
        if (!form_ || syncing_) return;
        ++busy_;
        try {
            action();
        } catch (const std::exception& e) {
            std::cerr << "forms: " << form_->name << ": " << e.what() << "\n";
        }
        --busy_;
        renderer_.refresh_all();
    }

    void sync_focus() {
        if (!form_ || !dialog_ || form_->focus() == focus_shown_) return;
        focus_shown_ = form_->focus();
        QWidget* w = widgets_->widget(focus_shown_);
        if (w && w->isVisible()) w->setFocus();
    }

    QtRenderer& renderer_;
    Form* form_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Before the dialog, so the widgets go before the styles they use.
    std::unique_ptr<FormWidgets> widgets_;
    std::unique_ptr<FormDialog> dialog_;
    bool syncing_ = false;
    int busy_ = 0;
    int activations_ = 0;
    std::string focus_shown_;
};

// ---- the renderer ----

QtRenderer::QtRenderer(EventLoop* loop) : Renderer(loop), context_(std::make_unique<QObject>()) {
    // Changes the model makes outside the person's actions (timers, a long run, the
    // host) reach the windows within a tenth of a second.
    auto* timer = new QTimer(context_.get());
    QObject::connect(timer, &QTimer::timeout, [this] { refresh_all(); });
    timer->start(100);
}

QtRenderer::~QtRenderer() {
    windows_.clear();
}

QtRenderer::Window* QtRenderer::window_for(Form& form) {
    for (auto& w : windows_)
        if (w->form() == &form && w->dialog()) return w.get();
    windows_.push_back(std::make_unique<Window>(*this, form));
    return windows_.back().get();
}

void QtRenderer::show_modeless(Form& form) {
    present(form, false);
    if (!form.is_open()) return;
    window_for(form)->show(false);
}

void QtRenderer::show_modal(Form& form) {
    present(form, true);
    if (!form.is_open()) return;
    Window* window = window_for(form);
    window->show(true);
    // A handler may destroy the form while we wait.
    const std::shared_ptr<bool> alive = window->alive();
    auto open = [&] { return *alive && form.is_open(); };
    if (loop_) {
        loop_->run_until([&] { return !open(); });
    } else {
        while (open()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (*alive) form.modal = false;
    refresh_all();
}

QWidget* QtRenderer::window_of(const Form& form) const {
    for (const auto& w : windows_)
        if (w->form() == &form && w->wanted()) return w->dialog();
    return nullptr;
}

void QtRenderer::refresh_all() {
    bool closing = false;
    for (auto& w : windows_) {
        if (w->wanted()) {
            w->sync();
        } else {
            if (w->dialog()) w->dialog()->hide();
            closing = true;
        }
    }
    if (closing) prune();
}

void QtRenderer::prune() {
    if (prune_pending_) return;
    prune_pending_ = true;
    // Later, from the event loop: a window may be in the middle of its own click.
    QTimer::singleShot(0, context_.get(), [this] {
        prune_pending_ = false;
        bool again = false;
        std::erase_if(windows_, [&](const std::unique_ptr<Window>& w) {
            if (w->wanted()) return false;
            if (w->busy()) {
                again = true;
                return false;
            }
            return true;
        });
        if (again) prune();
    });
}

}  // namespace platform::forms::qt

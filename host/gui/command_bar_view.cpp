#include "host/gui/command_bar_view.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "host/gui/faces.h"
#include "platform/forms/control.h"

namespace mailhost::gui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

Qt::ToolBarArea area_of(long position) {
    switch (position) {
        case kBarLeft:
            return Qt::LeftToolBarArea;
        case kBarRight:
            return Qt::RightToolBarArea;
        case kBarBottom:
            return Qt::BottomToolBarArea;
        default:
            // A floating bar docks at the top until the person pulls it off again.
            return Qt::TopToolBarArea;
    }
}

long position_of(Qt::ToolBarArea area) {
    switch (area) {
        case Qt::LeftToolBarArea:
            return kBarLeft;
        case Qt::RightToolBarArea:
            return kBarRight;
        case Qt::BottomToolBarArea:
            return kBarBottom;
        default:
            return th::msoBarTop;
    }
}

// What decides the bar's layout: which controls, in which order, shown or not, with
// their separators. Captions, faces and states change in place.
std::string layout_of(BarImpl& bar) {
    const auto& b = bar.props();
    std::string s = b.name + '\x1f' + (b.visible ? "1" : "0");
    for (const auto& c : bar.controls()) {
        const auto& p = c->props();
        s += '\x1e' + p.tag + '\x1f' + (p.visible ? "v" : "h") + (p.begin_group ? "g" : "");
    }
    return s;
}

Qt::ToolButtonStyle button_style(int style, bool has_icon) {
    switch (style) {
        case th::msoButtonIcon:
            return has_icon ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly;
        case th::msoButtonCaption:
            return Qt::ToolButtonTextOnly;
        case th::msoButtonIconAndCaption:
            return has_icon ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly;
        default:
            return has_icon ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly;
    }
}

}  // namespace

CommandBarView::CommandBarView(QMainWindow& window, ApplicationImpl& app, BarStore& store,
                               Hooks hooks)
    : QObject(&window), window_(window), app_(app), store_(&store), hooks_(std::move(hooks)) {
    refresh();
}

void CommandBarView::refresh() {
    if (clicking_) {
        // Only what can change in place: the controls of the bars as they stand.
        for (auto& [name, d] : drawn_)
            if (auto bar = store_->find(name)) update(*bar, d);
        return;
    }
    // Bars the model no longer has go.
    for (auto it = drawn_.begin(); it != drawn_.end();) {
        if (store_->find(it->first)) {
            ++it;
            continue;
        }
        if (it->second.toolbar) it->second.toolbar->deleteLater();
        for (auto& [tag, a] : it->second.actions) a->deleteLater();
        it = drawn_.erase(it);
    }
    for (const auto& bar : store_->bars()) {
        if (bar->props().name == "Menu Bar" && !hooks_.menus.contains("Menu Bar")) continue;
        Drawn& d = drawn_[bar->props().name];
        const std::string layout = layout_of(*bar);
        // A bar is laid out again only between clicks: the button pressed is still on
        // the stack while its click runs (and while a dialog it opened is up).
        if (layout != d.layout && !clicking_) {
            lay_out(*bar, d);
            d.layout = layout;
        }
        update(*bar, d);
        if (d.toolbar && d.placed_position != bar->props().position) place(*bar, d);
    }
}

void CommandBarView::lay_out(BarImpl& bar, Drawn& d) {
    const std::string& name = bar.props().name;
    for (auto& [tag, a] : d.actions) a->deleteLater();
    d.actions.clear();
    d.shown.clear();
    if (auto menu = hooks_.menus.find(name); menu != hooks_.menus.end()) {
        d.menu = menu->second;
        for (QAction* a : d.menu->actions())
            if (a->objectName().startsWith("bar:")) d.menu->removeAction(a);
    } else if (!d.toolbar) {
        d.toolbar = new QToolBar(q(name), &window_);
        d.toolbar->setObjectName(q("bar " + name));
        window_.addToolBar(Qt::TopToolBarArea, d.toolbar);
        d.placed_position = th::msoBarTop;
    }
    if (d.toolbar) {
        for (QAction* a : d.toolbar->actions()) d.toolbar->removeAction(a);
        if (auto lead = hooks_.leading.find(name); lead != hooks_.leading.end())
            for (QAction* a : lead->second) {
                d.toolbar->addAction(a);
                // The window's own commands say what they are beside their picture.
                if (auto* button = qobject_cast<QToolButton*>(d.toolbar->widgetForAction(a)))
                    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            }
    }
    bool first = true;
    for (const auto& control : bar.controls()) {
        const auto& p = control->props();
        if (p.begin_group && p.visible && !first) {
            auto* separator = new QAction(this);
            separator->setSeparator(true);
            separator->setObjectName("bar:");
            if (d.toolbar) d.toolbar->addAction(separator);
            if (d.menu) d.menu->addAction(separator);
            d.actions.emplace_back(std::string(), separator);
        }
        if (p.visible) first = false;
        auto* a = new QAction(this);
        a->setObjectName(q("bar:" + p.tag));
        const std::string tag = p.tag;
        connect(a, &QAction::triggered, this, [this, tag] { click(tag); });
        if (d.toolbar) d.toolbar->addAction(a);
        if (d.menu) d.menu->addAction(a);
        d.actions.emplace_back(tag, a);
        d.shown.emplace_back(control, a);
    }
    if (d.toolbar) d.toolbar->setVisible(bar.props().visible && !d.toolbar->actions().isEmpty());
}

void CommandBarView::update(BarImpl&, Drawn& d) {
    for (auto& [control, a] : d.shown) {
        if (control->deleted()) continue;
        const auto& p = control->props();
        const QIcon icon = face_icon(p.face_id);
        // The caption keeps its access key: Alt and the marked letter press the button.
        const QString text = q(p.caption.empty() ? p.tooltip : p.caption);
        if (a->text() != text) {
            a->setText(text);
            a->setShortcut(QKeySequence::mnemonic(text));
        }
        a->setToolTip(q(p.tooltip.empty() ? platform::forms::plain_caption(p.caption) : p.tooltip));
        a->setStatusTip(q(p.description));
        if (a->property("face").toInt() != p.face_id) {
            a->setIcon(icon);
            a->setProperty("face", p.face_id);
        }
        a->setCheckable(p.state == th::msoButtonDown);
        a->setChecked(p.state == th::msoButtonDown);
        a->setVisible(p.visible);
        if (d.toolbar)
            if (auto* button = qobject_cast<QToolButton*>(d.toolbar->widgetForAction(a)))
                button->setToolButtonStyle(button_style(p.style, !icon.isNull()));
    }
}

void CommandBarView::place(BarImpl& bar, Drawn& d) {
    window_.addToolBar(area_of(bar.props().position), d.toolbar);
    d.toolbar->setVisible(bar.props().visible && !d.toolbar->actions().isEmpty());
    d.placed_position = bar.props().position;
}

void CommandBarView::store_places() {
    for (auto& [name, d] : drawn_) {
        if (!d.toolbar) continue;
        auto bar = store_->find(name);
        if (!bar) continue;
        const long position =
            d.toolbar->isFloating() ? kBarFloating : position_of(window_.toolBarArea(d.toolbar));
        try {
            if (bar->Position() != position) bar->set_Position(position);
            if (position == kBarFloating) {
                bar->set_Left(d.toolbar->x());
                bar->set_Top(d.toolbar->y());
            }
            // Hidden by the person (the bars' context menu); a bar with nothing on it is
            // kept out of sight without changing what the model says.
            if (!d.toolbar->actions().isEmpty() && bar->Visible() == d.toolbar->isHidden())
                bar->set_Visible(!d.toolbar->isHidden());
        } catch (const platform::HostError& e) {
            if (hooks_.failed) hooks_.failed("The place of the bar " + name + ": " + e.description);
        }
        d.placed_position = bar->Position();
        d.layout = layout_of(*bar);
    }
}

QToolBar* CommandBarView::toolbar(const std::string& bar_name) const {
    auto it = drawn_.find(bar_name);
    return it == drawn_.end() ? nullptr : it->second.toolbar;
}

QAction* CommandBarView::action(const std::string& tag) const {
    for (const auto& [name, d] : drawn_)
        for (const auto& [t, a] : d.actions)
            if (t == tag && a->isVisible()) return a;
    return nullptr;
}

void CommandBarView::click(const std::string& tag) {
    // A click that comes while another one's dialog is up waits for nothing: it is
    // handed on as the person made it.
    const bool outer = !clicking_;
    clicking_ = true;
    try {
        if (hooks_.pressed) hooks_.pressed();
        app_.click(*store_, tag);
    } catch (const platform::HostError& e) {
        if (hooks_.failed) hooks_.failed(e.description);
    }
    if (outer) clicking_ = false;
    // The add-in may have turned the button on or off, or closed the window: the
    // windows catch up once the button's own click is over.
    if (outer && hooks_.clicked) QTimer::singleShot(0, this, hooks_.clicked);
}

}  // namespace mailhost::gui

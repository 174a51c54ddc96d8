// The windows: explorers over folders, inspectors over items, their collections and
// selection, and Word as the mail editor.
#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;

namespace {

// Count and Item read app_->explorers() on each call, so the collection follows explorers that
// open or close after it was made.
class ExplorersImpl : public th::Explorers {
  public:
    explicit ExplorersImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    long Count() const override { return static_cast<long>(app_->explorers().size()); }
    // Item(1) is explorers()[0]; an index of 0 or Count()+1 throws DISP_E_EXCEPTION.
    std::shared_ptr<th::Explorer> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        return app_->explorers()[static_cast<size_t>(index - 1)];
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

class InspectorsImpl : public th::Inspectors {
  public:
    explicit InspectorsImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    long Count() const override { return static_cast<long>(app_->inspectors().size()); }
    std::shared_ptr<th::Inspector> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        return app_->inspectors()[static_cast<size_t>(index - 1)];
    }
    // Registers the sink with the application's single inspectors event source, so every
    // Inspectors object advises the same one.
    th::EventConnection advise(th::InspectorsEvents* sink) override {
        return app_->inspectors_events.advise(sink);
    }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

// Owns a copy of the item list taken when Selection() was called. Later changes to the explorer's
// selection do not alter an object already handed out.
class SelectionImpl : public th::Selection {
  public:
    explicit SelectionImpl(std::vector<std::shared_ptr<ItemImpl>> items)
        : items_(std::move(items)) {}
    long Count() const override { return static_cast<long>(items_.size()); }
    std::shared_ptr<th::Item> Item(long index) override {
        if (index < 1 || index > Count())
            throw HostError(th::DISP_E_EXCEPTION, "Array index out of bounds.");
        return items_[static_cast<size_t>(index - 1)];
    }

  private:
    std::vector<std::shared_ptr<ItemImpl>> items_;
};

class WordApplicationImpl : public th::WordApplication {
  public:
    explicit WordApplicationImpl(std::shared_ptr<ApplicationImpl> app) : app_(std::move(app)) {}
    std::shared_ptr<th::CommandBars> CommandBars() override { return app_->word_bars().view(); }

  private:
    std::shared_ptr<ApplicationImpl> app_;
};

// Value reads the item's plain-text Body on each call, never its HTML.
class WordEditorImpl : public th::WordEditor {
  public:
    WordEditorImpl(std::shared_ptr<ApplicationImpl> app, std::shared_ptr<ItemImpl> item)
        : app_(std::move(app)), item_(std::move(item)) {}
    std::shared_ptr<th::WordApplication> Application() override {
        return std::make_shared<WordApplicationImpl>(app_);
    }
    std::string Value() const override { return item_->Body(); }

  private:
    std::shared_ptr<ApplicationImpl> app_;
    std::shared_ptr<ItemImpl> item_;
};

}  // namespace

std::shared_ptr<th::Explorers> make_explorers(std::shared_ptr<ApplicationImpl> app) {
    return std::make_shared<ExplorersImpl>(std::move(app));
}

std::shared_ptr<th::Inspectors> make_inspectors(std::shared_ptr<ApplicationImpl> app) {
    return std::make_shared<InspectorsImpl>(std::move(app));
}

// ---- InspectorImpl ----

InspectorImpl::InspectorImpl(std::shared_ptr<ApplicationImpl> app, std::shared_ptr<ItemImpl> item,
                             bool modal)
    : app_(std::move(app)), item_(std::move(item)), modal_(modal) {
    // Word edits only mail items, and only when the application uses Word as editor. Any other
    // item gets the HTML editor when it has an HTML body and plain text otherwise. The choice is
    // made once here, so a body changed later does not switch it.
    if (item_->Class() == th::olMail && app_->word_is_editor()) {
        editor_type_ = th::olEditorWord;
    } else {
        editor_type_ = item_->HTMLBody().empty() ? th::olEditorText : th::olEditorHTML;
    }
}

std::shared_ptr<th::CommandBars> InspectorImpl::CommandBars() {
    // A Word-edited mail window shows Word's own bars.
    return IsWordMail() ? app_->word_bars().view() : app_->inspector_bars().view();
}

std::shared_ptr<th::Item> InspectorImpl::CurrentItem() {
    return item_;
}

std::shared_ptr<th::WordEditor> InspectorImpl::WordEditor() {
    // Null unless the window is Word-edited, so callers must check before use.
    if (!IsWordMail()) return nullptr;
    return std::make_shared<WordEditorImpl>(app_, item_);
}

// The item is closed first so that save_mode applies to it before the window's Close event fires.
// A second call does nothing.
void InspectorImpl::Close(int save_mode) {
    if (closed_) return;
    item_->Close(save_mode);
    close_window();
}

void InspectorImpl::ShowModeless(const std::string& /*window_name*/) {
    if (closed_) throw HostError(platform::err::kObjectRequired, "The window has been closed.");
    // Only checks state. An open non-modal inspector returns with no effect; a closed one or a
    // modal one throws.
    if (modal_) throw HostError(401, "Can't show non-modal form when modal form is displayed");
}

// closed_ is set before Close fires, so a handler that closes the window again returns at once.
// The application forgets the inspector only after the handlers have run.
void InspectorImpl::close_window() {
    if (closed_) return;
    closed_ = true;
    events_.fire([](th::InspectorEvents& s) { s.Close(); });
    app_->forget_inspector(this);
}

// ---- ExplorerImpl ----

std::shared_ptr<th::CommandBars> ExplorerImpl::CommandBars() {
    return app_->explorer_bars().view();
}

// A null folder is allowed and selects a non-folder view; a non-null folder that is not a
// FolderImpl throws. Handlers see the requested folder and may cancel, which leaves the folder and
// selection unchanged. Otherwise the selection is cleared.
void ExplorerImpl::set_CurrentFolder(const std::shared_ptr<th::Folder>& folder) {
    auto target = std::dynamic_pointer_cast<FolderImpl>(folder);
    if (folder && !target) throw HostError(platform::err::kObjectRequired, "Object required");
    bool cancel = false;
    events_.fire([&](th::ExplorerEvents& s) { s.BeforeFolderSwitch(folder, cancel); });
    if (cancel) return;
    folder_ = target;
    selection_.clear();
}

void ExplorerImpl::show_non_folder_view() {
    set_CurrentFolder(nullptr);
}

std::shared_ptr<th::Selection> ExplorerImpl::Selection() {
    return std::make_shared<SelectionImpl>(selection_);
}

// Follows the same order as close_window: mark closed, fire Close, then let the application forget
// the explorer.
void ExplorerImpl::Close() {
    if (closed_) return;
    closed_ = true;
    events_.fire([](th::ExplorerEvents& s) { s.Close(); });
    app_->forget_explorer(this);
}

}  // namespace mailhost

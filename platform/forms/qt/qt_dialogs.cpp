/*
 * Implements the system ports for message boxes, open-file dialogs, folder browsing and the busy
 * pointer with Qt, each handed out as a new object by its make_qt_ factory. The dialogs run
 * modally and translate between the ports' requests and answers and Qt's own types. The busy
 * pointer keeps one flag so that Qt's override cursor is pushed and popped in pairs.
 */
#include "platform/forms/qt/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/forms/qt/qt_convert.h"

namespace platform::forms::qt {

namespace sys = platform::system;

namespace {

class QtMessageBox : public sys::MessageBoxPort {
  public:
    // Icon and button set come from separate bit fields of the style word; an unmatched field
    // value gives no icon, or an OK button alone.
    int show(std::string_view text, int style, std::string_view title) override {
        QMessageBox box;
        box.setWindowTitle(q(title));
        box.setText(q(text));
        switch (style & 0x70) {
            case sys::vbCritical:
                box.setIcon(QMessageBox::Critical);
                break;
            case sys::vbQuestion:
                box.setIcon(QMessageBox::Question);
                break;
            case sys::vbExclamation:
                box.setIcon(QMessageBox::Warning);
                break;
            case sys::vbInformation:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                break;
        }
        struct Choice {
            QMessageBox::StandardButton button;
            int answer;
        };
        std::vector<Choice> choices;
        switch (style & 7) {
            case sys::vbOKCancel:
                choices = {{QMessageBox::Ok, sys::vbOK}, {QMessageBox::Cancel, sys::vbCancel}};
                break;
            case sys::vbYesNoCancel:
                choices = {{QMessageBox::Yes, sys::vbYes},
                           {QMessageBox::No, sys::vbNo},
                           {QMessageBox::Cancel, sys::vbCancel}};
                break;
            case sys::vbYesNo:
                choices = {{QMessageBox::Yes, sys::vbYes}, {QMessageBox::No, sys::vbNo}};
                break;
            default:
                choices = {{QMessageBox::Ok, sys::vbOK}};
                break;
        }
        QMessageBox::StandardButtons buttons;
        for (const auto& c : choices) buttons |= c.button;
        box.setStandardButtons(buttons);
        // The style word's default button: 0, 256 or 512 for the first, second, third.
        const size_t default_index = static_cast<size_t>((style >> 8) & 3);
        // Clamped to the last button: style 512 with OK only gives index 2, which becomes 0, so
        // OK.
        box.setDefaultButton(choices[std::min(default_index, choices.size() - 1)].button);
        // exec returns the pressed standard button, which is matched back to the port's answer.
        const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
        for (const auto& c : choices)
            if (c.button == pressed) return c.answer;
        // The close box: Cancel where there is one, else the only button.
        return choices.size() == 1 ? choices[0].answer : choices.back().answer;
    }
};

class QtFileDialog : public sys::FileDialogPort {
  public:
    // Cancelling returns an empty list.
    std::vector<std::string> open_files(const sys::OpenFileRequest& r) override {
        QFileDialog dialog(nullptr, q(r.title), q(r.initial_folder));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Multi-select means existing files; otherwise must_exist chooses between one existing
        // file and any name.
        dialog.setFileMode(r.multi_select
                               ? QFileDialog::ExistingFiles
                               : (r.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
        // Shortcuts (links) are chosen as themselves.
        dialog.setOption(QFileDialog::DontResolveSymlinks, true);
        QStringList filters;
        for (const auto& f : r.filters) {
            QString pattern = q(f.pattern);
            // A filter named "Text" with pattern "*.txt;*.log" becomes "Text (*.txt *.log)", and
            // "*.*" becomes "*".
            pattern.replace(';', ' ');
            if (pattern == "*.*") pattern = "*";
            filters << q(f.name) + " (" + pattern + ")";
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // An out-of-range filter_index selects the first filter.
            dialog.selectNameFilter(filters.value(r.filter_index, filters.first()));
        }
        if (!r.default_extension.empty()) {
            QString ext = q(r.default_extension);
            // "*.txt" and "txt" both give the suffix "txt".
            ext.remove(QStringLiteral("*."));
            dialog.setDefaultSuffix(ext);
        }
        if (!r.file_name.empty()) dialog.selectFile(q(r.file_name));
        std::vector<std::string> out;
        if (dialog.exec() != QDialog::Accepted) return out;
        for (const auto& f : dialog.selectedFiles()) out.push_back(u8(f));
        return out;
    }
};

class QtFolderBrowser : public sys::FolderBrowserPort {
  public:
    std::optional<std::string> browse_folder(const sys::FolderRequest& r) override {
        QString chosen =
            QFileDialog::getExistingDirectory(nullptr, q(r.heading), q(r.initial_folder));
        // Qt returns an empty string on cancel, which is reported as no folder.
        if (chosen.isEmpty()) return std::nullopt;
        return u8(chosen);
    }
};

class QtBusyPointer : public sys::BusyPointerPort {
  public:
    // Restores the cursor if still busy, so destroying the port never leaves the hourglass
    // showing.
    ~QtBusyPointer() override { set_busy(false); }
    void set_busy(bool on) override {
        // Repeating the current state does nothing, which keeps Qt's stack of override cursors
        // balanced at one push per busy and one pop per idle.
        if (on == busy_) return;
        busy_ = on;
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }

  private:
    bool busy_ = false;
};

}  // namespace

std::unique_ptr<sys::MessageBoxPort> make_qt_message_box() {
    return std::make_unique<QtMessageBox>();
}
std::unique_ptr<sys::FileDialogPort> make_qt_file_dialog() {
    return std::make_unique<QtFileDialog>();
}
std::unique_ptr<sys::FolderBrowserPort> make_qt_folder_browser() {
    return std::make_unique<QtFolderBrowser>();
}
std::unique_ptr<sys::BusyPointerPort> make_qt_busy_pointer() {
    return std::make_unique<QtBusyPointer>();
}

}  // namespace platform::forms::qt

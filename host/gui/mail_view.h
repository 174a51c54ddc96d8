#pragma once
// A message body as the person reads it: text, or HTML drawn without fetching anything
// it points to (pictures on a server, files of this machine), so that opening a message
// tells nobody it was read and reads no file.
#include <QTextBrowser>

namespace mailhost::gui {

class MailView : public QTextBrowser {
  public:
    explicit MailView(QWidget* parent = nullptr) : QTextBrowser(parent) { setOpenLinks(false); }
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace mailhost::gui

#include "host/gui/faces.h"

#include <QFile>
#include <QString>
#include <map>

#include "platform/system/system.h"

namespace mailhost::gui {

QIcon face_icon(int face_id) {
    // Read once per number: the bars are redrawn whenever an add-in changes a button.
    static std::map<int, QIcon> loaded;
    if (face_id <= 0) return {};
    if (auto it = loaded.find(face_id); it != loaded.end()) return it->second;
    const QString path = QString::fromStdString(platform::system::data_folder()) +
                         QStringLiteral("/faces/%1.xpm").arg(face_id);
    QIcon icon;
    if (QFile::exists(path)) icon = QIcon(path);
    loaded.emplace(face_id, icon);
    return icon;
}

}  // namespace mailhost::gui

#pragma once
// The pictures of command-bar buttons: a face number as the add-ins set it (FaceId)
// drawn from our own set, installed with the data (faces/<number>.xpm).
#include <QIcon>

namespace mailhost::gui {

// Null when the set has no picture for the number.
QIcon face_icon(int face_id);

}  // namespace mailhost::gui

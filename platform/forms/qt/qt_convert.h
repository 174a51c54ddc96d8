#pragma once
// Between the form models' values (UTF-8 text, twips, alignments, loosely typed values)
// and Qt's: shared by the renderer and by programs that draw windows of their own.
#include <QString>
#include <Qt>
#include <string>
#include <string_view>

#include "platform/base/variant.h"
#include "platform/forms/control.h"

namespace platform::forms::qt {

inline QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string u8(const QString& s) {
    return s.toUtf8().toStdString();
}

inline int px(int twips) {
    return twips / kTwipsPerPixel;
}

inline Qt::Alignment alignment_of(Align a) {
    switch (a) {
        case Align::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Align::Center:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case Align::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// A value that reads as no Boolean shows unticked; one that reads as no number, as 0.
inline bool value_as_bool(const Variant& v) {
    try {
        return v.as_bool();
    } catch (const std::exception&) {
        return false;
    }
}

inline int value_as_int(const Variant& v) {
    try {
        return v.as_long();
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace platform::forms::qt

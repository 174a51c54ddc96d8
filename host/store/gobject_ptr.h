#pragma once
// Owning references to GObjects (GMime's objects among them).
//
// GMime ownership, as relied on here: constructors (g_mime_*_new, the parser's
// construct calls) return a reference the caller owns -> GRef::adopt. Getters
// (g_mime_message_get_mime_part, g_mime_multipart_get_part, g_mime_part_get_content,
// g_mime_message_part_get_message) return borrowed pointers -> GRef::share, which takes
// a reference of its own. Setters and g_mime_multipart_add take their own reference, so
// the caller's GRef still unrefs its one.
#include <glib-object.h>

#include <utility>

namespace mailhost {

template <class T>
class GRef {
  public:
    GRef() = default;
    static GRef adopt(T* p) { return GRef(p); }
    static GRef share(T* p) {
        if (p) g_object_ref(p);
        return GRef(p);
    }
    GRef(const GRef& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GRef() {
        if (p_) g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    explicit GRef(T* p) : p_(p) {}
    T* p_ = nullptr;
};

}  // namespace mailhost

/*
 * Connects the zip and unzip engine controls to a frmZipShell form. The two reset functions put
 * each control's members, addressed by number, back to fixed values before a job. The event sinks
 * turn the engines' callbacks into form updates: both kinds of status event share on_status, which
 * drives the two status bars and carries the Stop request back. Message events are given the
 * viewer's titles, and only some kinds are shown in a box.
 */
#include "viewer/logic/engine_binding.h"

#include <string>

#include "platform/base/text.h"
#include "platform/system/system.h"
#include "viewer/logic/frm_zip_shell.h"

namespace trimview {

using platform::Variant;
using namespace platform::zip;
namespace sys = platform::system;

namespace {

template <class Control>
void set_all(Control& c, std::initializer_list<int> ids, const Variant& v) {
    for (int id : ids) c.set(id, v);
}

// Either control's status event: the bar follows the event, and the answer carries
// the Stop button's request. The window is brought up to date, and the person's clicks
// (Stop) are let in, only a few times a second.
int on_status(frmZipShell& shell, int channel, std::string_view text, int percent) {
    // The action channel drives dstatocx2; every other channel drives dstatocx1.
    auto& bar = shell[channel == kStatusAction ? "dstatocx2" : "dstatocx1"];
    bar.value = std::int32_t{percent};
    if (bar.text != text) bar.text = std::string(text);
    // The bars' values change on every event, but they are repainted and pending clicks processed
    // only when progress_due allows it.
    if (shell.progress_due()) {
        shell.refresh();
        if (shell.ports().loop) shell.ports().loop->do_events();
    }
    // -1 asks the engine to stop once Stop has set CancelRequested.
    return shell.state().CancelRequested ? -1 : 0;
}

}  // namespace

void ResetUnzipEngine(UnzipControl& u) {
    u.set(unzip_member::kAction, std::int32_t{0});
    set_all(u, {5, 6, 7, 13, 14, 15}, true);
    set_all(u, {8, 9, 10, 11, 12, 18, 19, 20, 22, 35}, false);
    set_all(u, {1, 2, 4, 17, 21, 31, 32, 37}, "");
    set_all(u, {16, 24, 25, 26, 27, 28, 29, 30, 33, 38, 39, 40, 42, 43}, std::int32_t{0});
    // -1 selects no entry.
    u.set(unzip_member::kIndex, std::int32_t{-1});
    u.set(23, std::int32_t{2});
}

void ResetZipEngine(ZipControl& z) {
    z.set(zip_member::kAction, std::int32_t{0});
    set_all(z, {3, 4, 5, 36}, true);
    set_all(z,
            {6, 7, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 24, 26, 28, 29, 30, 32, 33, 34},
            false);
    set_all(z, {1, 2, 11, 20, 22, 25, 27, 31, 35, 42, 44}, "");
    // The zip reset leaves the level at 5 rather than the 0 used for the other numeric members.
    z.set(zip_member::kLevel, std::int32_t{5});
    set_all(z, {37, 41}, std::int32_t{0});
    z.set(38, std::int32_t{2});
}

int EngineEventSink::ZipEvents::status(int channel, std::string_view text, int percent) {
    return on_status(shell_, channel, text, percent);
}

int EngineEventSink::UnzipEvents::status(int channel, std::string_view text, int percent) {
    return on_status(shell_, channel, text, percent);
}

int EngineEventSink::ZipEvents::message(Message& m) {
    const std::string error = std::string(kViewerTitle) + " Error";
    const std::string warning = std::string(kViewerTitle) + " Warning";
    // Kinds 9 and 12 are shown in a box and answered with the person's choice; every other kind
    // only gets a title and is answered with kAnswerNone.
    switch (m.kind) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 11:
            m.title = error;
            return kAnswerNone;
        case 9:
            m.title = error;
            return shell_.ports().box.show(m.prompt, m.style, m.title);
        case 12:
            m.title = warning;
            return shell_.ports().box.show(m.prompt, m.style, m.title);
        case 8:
        case 13:
            m.title = warning;
            return kAnswerNone;
        default:
            m.title = kViewerTitle;
            return kAnswerNone;
    }
}

int EngineEventSink::UnzipEvents::message(Message& m) {
    switch (m.kind) {
        case kMessageOverwrite:
            // Overwrite questions go to the form, which keeps the person's answer across entries.
            return shell_.OverwritePrompt(m);
        case 9:
            return shell_.ports().box.show(m.prompt, m.style, kViewerTitle);
        case 12:
            m.title = kViewerTitle;
            return shell_.ports().box.show(m.prompt, m.style, m.title);
        case 13:
            m.title = kViewerTitle;
            // This one heading, once trimmed, is replaced by a shorter text; the message itself is
            // not shown.
            if (platform::trim(m.prompt) == "DynaZip UnZIP Error:") m.prompt = "UnZIP Error:";
            return kAnswerNone;
        default:
            m.title = kViewerTitle;
            return kAnswerNone;
    }
}

}  // namespace trimview

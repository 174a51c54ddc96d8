// The shared library as its callers meet it: registered, then created by ProgID.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "eventlog/quillmark.h"
#include "eventlog/system_log.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "tests/eventlog/log_receiver.h"
#include "tests/support/testing.h"

namespace {

namespace com = platform::com;
namespace reg = platform::registry;
using testing_support::IsolatedEnvironment;
using testing_support::ScopedEnv;

// The built library that is both inspected and registered below.
std::string library() {
    return (testing_support::build_dir() / "lib/libquillmark.so").string();
}

TEST(QuillmarkLibrary, ExportsOnlyItsFactoryAndRegistration) {
    std::string command = "nm -D --defined-only '" + library() + "'";
    // pclose runs on every exit, including an ASSERT that returns early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string l(line);
        // The symbol name is the text after the last space; the next line strips the trailing
        // newline.
        std::string name = l.substr(l.find_last_of(' ') + 1);
        name.erase(name.find_last_not_of("\n") + 1);
        // Only defined symbol kinds count: text, weak, data, BSS, weak object and unique global.
        if (l.find(" T ") != std::string::npos || l.find(" W ") != std::string::npos ||
            l.find(" D ") != std::string::npos || l.find(" B ") != std::string::npos ||
            l.find(" V ") != std::string::npos || l.find(" u ") != std::string::npos)
            names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"DllCreateInstance", "DllRegisterServer",
                                            "DllUnregisterServer"}));
}

TEST(QuillmarkLibrary, RegisteredClassesAreCreatedByProgIdAndWork) {
    IsolatedEnvironment env;
    // Before registration the ProgID is unknown and creation throws.
    EXPECT_THROW(com::create<quillmark::IAppEventLog>(quillmark::kAppEventLogProgId),
                 platform::HostError);

    com::register_server(library());
    EXPECT_EQ(reg::read_string(reg::HKEY_CLASSES_ROOT,
                               std::string(quillmark::kAppEventLogProgId) + "\\CLSID", "")
                  .empty(),
              false);
    // Follows the ProgID to its CLSID, then to its TypeLib, then to the 1.0 version's description.
    std::string clsid = reg::read_string(
        reg::HKEY_CLASSES_ROOT, std::string(quillmark::kRegisterSourceProgId) + "\\CLSID", "");
    std::string typelib =
        reg::read_string(reg::HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\TypeLib", "");
    EXPECT_EQ(reg::read_string(reg::HKEY_CLASSES_ROOT, "TypeLib\\" + typelib + "\\1.0", ""),
              "Tern Hill NT Event Logs");

    // The event then goes through the library's own writer to this listener.
    ScopedEnv journal_env{quillmark::kJournalSocketVariable, (env / "journal.sock").string()};
    quillmark_test::LogReceiver journal(env / "journal.sock");
    auto log = com::create<quillmark::IAppEventLog>(quillmark::kAppEventLogProgId);
    log->EventText({"ZipFiles Error#: 5 Description: x"});
    log->EventCategory(0);
    ASSERT_TRUE(log->WriteEventLog("", "Trimly", quillmark::kEventError, 1))
        << log->LastEventErrDescription();
    auto got = journal.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(quillmark_test::field(quillmark_test::parse_journal(*got), "MESSAGE"),
              "ZipFiles Error#: 5 Description: x");

    auto source = com::create<quillmark::IRegisterSource>(quillmark::kRegisterSourceProgId);
    std::string folder = "/opt/trimly";
    // folder is passed by reference and comes back with a trailing slash added.
    EXPECT_TRUE(source->RegisterEventSource("Quillres.DLL", folder, "Trimly"))
        << source->LastRegErrDescription();
    EXPECT_EQ(folder, "/opt/trimly/");
    // Each class answers for its own interface only.
    EXPECT_FALSE(
        com::query<quillmark::IRegisterSource>(com::create_object(quillmark::kAppEventLogProgId)));

    com::unregister_server(library());
    // Once unregistered, the ProgID no longer creates anything.
    EXPECT_THROW(com::create_object(quillmark::kRegisterSourceProgId), platform::HostError);
}

}  // namespace

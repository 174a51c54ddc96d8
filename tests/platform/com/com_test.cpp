/*
 * Exercises the activation layer against the test class library. Self-registration writes class
 * keys into the registry, creation goes by ProgID or by class identifier alone, and a missing,
 * broken or never-registered class surfaces as the cannot-create error number. Each test builds
 * its own IsolatedEnvironment through the fixture and registers what it needs itself.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/platform/com/test_interface.h"
#include "tests/support/testing.h"

using namespace platform;
namespace reg = platform::registry;

namespace {

class ComTest : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;
    // Path of the test class library under the build directory; registration is expected to store
    // it in canonical form.
    std::string library = (testing_support::build_dir() / "lib/libtest_com_object.so").string();
};

// Returns the HostError number raised by create_object, or 0 if creation succeeds, so tests can
// compare error codes directly.
long error_number(std::string_view prog_id) {
    try {
        com::create_object(prog_id);
    } catch (const HostError& e) {
        return e.number;
    }
    return 0;
}

TEST_F(ComTest, SelfRegistrationThenCreationByProgId) {
    EXPECT_EQ(error_number("TernHillTest.Greeter"), err::kCannotCreateObject);
    com::register_server(library);
    // Registration stores the canonical library path as the default value of the class's
    // InprocServer32 key.
    EXPECT_EQ(reg::read_string(reg::HKEY_CLASSES_ROOT,
                               "CLSID\\{5A1F0C2E-0000-4000-8000-00000000C0DE}\\InprocServer32", ""),
              std::filesystem::canonical(library).string());
    // The ProgID is given in lower case here, so this creation only succeeds if lookup ignores
    // case.
    auto greeter = com::create<test_com::IGreeter>("ternhilltest.greeter");
    EXPECT_EQ(greeter->greet("Trimly"), "Hello, Trimly");
    com::unregister_server(library);
    EXPECT_EQ(error_number("TernHillTest.Greeter"), err::kCannotCreateObject);
}

TEST_F(ComTest, ClassCreatedByItsIdentifierAlone) {
    const char* clsid = "{5A1F0C2E-0000-4000-8000-00000000C0DE}";
    EXPECT_THROW(com::create_object_by_clsid(clsid), HostError);
    com::register_server(library);
    // A class known only by its identifier: no ProgID key to go through.
    reg::Key root;
    reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, "", root);
    // With the ProgID tree deleted only the CLSID key is left, so success below shows
    // create_by_clsid does not go through the ProgID.
    reg::RegDeleteTree(root, "TernHillTest.Greeter");
    EXPECT_EQ(com::create_by_clsid<test_com::IGreeter>(clsid)->greet("you"), "Hello, you");
    try {
        com::create_object_by_clsid("{00000000-0000-0000-0000-00000000BEEF}");
        ADD_FAILURE() << "an unregistered class was created";
    } catch (const HostError& e) {
        EXPECT_EQ(e.number, err::kCannotCreateObject);
    }
}

TEST_F(ComTest, BrokenRegistrationsFailWithCannotCreate) {
    com::register_class({"Missing.Library", "{00000000-0000-0000-0000-000000000001}", "x",
                         (env / "nowhere.so").string()});
    // A library that loads but is no class library: the test binary's own libc.
    com::register_class({"No.Factory", "{00000000-0000-0000-0000-000000000002}", "x", "libm.so.6"});
    // A library path that does not exist, a library with no factory, an unknown id and the empty
    // id must all give the same error number.
    for (const char* id : {"Missing.Library", "No.Factory", "Never.Registered", ""})
        EXPECT_EQ(error_number(id), err::kCannotCreateObject) << id;
    EXPECT_THROW(com::register_server((env / "nowhere.so").string()), HostError);
}

}  // namespace

// The self-extractor factory through class activation, and the sh packages it builds,
// checked with zip tools and run the way a recipient runs them.
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/com.h"
#include "platform/sfx/sfx_factory.h"
#include "tests/platform/sfx/sfx_fixture.h"

namespace {

using namespace sfx_test;
using platform::sfx::FrontEnd;
using platform::sfx::ISfxFactory;
using testing_support::run_command;
using testing_support::shell_quote;

// Returns the words appended after the destination: nothing for an empty password, otherwise "
// /password " plus the quoted password, e.g. "s3" becomes " /password 's3'"-style text. The
// leading blank lets callers concatenate it directly onto the destination argument.
std::string password_word(const std::string& password) {
    return password.empty() ? "" : " /password " + shell_quote(password);
}

// Each parameter's archive is written, then packaged with the POSIX shell front end. SetFrontEnd
// must come before make_package, and the ASSERT stops the test when packaging returns a nonzero
// code.
class ShellPackage : public ::testing::TestWithParam<ArchiveCase> {
  protected:
    void SetUp() override {
        factory = registered_factory();
        factory->SetFrontEnd(FrontEnd::kPosixShell);
        write_archive(GetParam(), archive);
        ASSERT_EQ(make_package(*factory, env / "p.adx", archive, package), 0);
    }
    // Declared before archive and package, because members are initialized in declaration order
    // and both paths are built from env.
    testing_support::IsolatedEnvironment env;
    std::shared_ptr<ISfxFactory> factory;
    fs::path archive = env / "combined.zip";
    fs::path package = env / "combined.exe";
};

TEST_P(ShellPackage, OpensAsTheArchiveItHolds) {
    const ArchiveCase& c = GetParam();
    // The unzip password option is left out entirely when the case has no password.
    std::string pw = c.password.empty() ? "" : " -P " + shell_quote(c.password);
    auto unzip = run_command("unzip -t" + pw + " " + shell_quote(package));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
    // unzip reports "extra bytes" when the offsets inside the zip do not account for data in front
    // of it. Its absence shows the package shifted the offsets past the prepended front end.
    EXPECT_EQ(unzip.output.find("extra bytes"), std::string::npos) << unzip.output;
    // 7z always gets -p, even with an empty password, so it never stops to ask for one.
    auto seven = run_command("7z t -p" + shell_quote(c.password) + " " + shell_quote(package));
    EXPECT_EQ(seven.status, 0) << seven.output;
    EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
    // The original archive read through libzip is the reference. The package must list the same
    // entry names in the same order and carry the case's archive comment.
    ZipListing direct = read_with_libzip(archive, c.password);
    ZipListing packaged = read_with_libzip(package, c.password);
    EXPECT_TRUE(packaged.opened);
    EXPECT_EQ(packaged.names, direct.names);
    EXPECT_EQ(packaged.comment, c.comment);
}

TEST_P(ShellPackage, ExtractsEveryFileByteForByteWithEitherTool) {
    const ArchiveCase& c = GetParam();
    // TRIMLY_SFX_TOOL selects which extractor the shell package uses, so every case is checked
    // once with each.
    for (const char* tool : {"python3", "unzip"}) {
        // The destination folder name contains blanks and the tool name, so each run gets its own
        // folder and the script's quoting is exercised.
        fs::path out = env / (std::string("out with blanks ") + tool);
        auto r =
            run_command("TRIMLY_SFX_TOOL=" + std::string(tool) + " sh " + shell_quote(package) +
                        " /auto " + shell_quote(out) + password_word(c.password));
        EXPECT_EQ(r.status, 0) << tool << "\n" << r.output;
        EXPECT_EQ(tree(out), expected_tree(c)) << tool;
    }
}

TEST_P(ShellPackage, ListsItsEntriesWithoutExtracting) {
    // /list must print one line per entry as the byte size, two blanks, then the name. For
    // example, a 5-byte "a.txt" gives "5  a.txt\n".
    auto r = run_command("sh " + shell_quote(package) + " /list");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const auto& [name, bytes] : GetParam().files)
        EXPECT_NE(r.output.find(std::to_string(bytes.size()) + "  " + name + "\n"),
                  std::string::npos)
            << r.output;
}

// Test names come from the case names, which gtest requires to be alphanumeric or underscores.
INSTANTIATE_TEST_SUITE_P(Archives, ShellPackage, ::testing::ValuesIn(archive_cases()),
                         [](const auto& c) { return std::string(c.param.name); });

class ShellPackageRefuses : public ::testing::Test {
  protected:
    // Builds the package at env/a.exe from the given case and creates the empty work folder. The
    // tests then prove that nothing appears in that folder.
    void package_case(const ArchiveCase& c) {
        auto factory = registered_factory();
        factory->SetFrontEnd(FrontEnd::kPosixShell);
        write_archive(c, env / "a.zip");
        ASSERT_EQ(make_package(*factory, env / "a.adx", env / "a.zip", package), 0);
        fs::create_directories(work);
    }
    // The package run from `work` as `sh PACKAGE /auto out` with each extraction tool:
    // refused every time, said so, nothing written there.
    void expect_refused_by_both_tools() {
        for (const char* tool : {"python3", "unzip"}) {
            // The destination is the relative "out" run from inside work, so anything the package
            // writes lands under work, where tree(work) sees it.
            auto r = run_command("cd " + shell_quote(work) + " && TRIMLY_SFX_TOOL=" + tool +
                                 " sh " + shell_quote(package) + " /auto out");
            EXPECT_NE(r.status, 0) << tool << "\n" << r.output;
            EXPECT_NE(r.output.find("Nothing was extracted"), std::string::npos) << r.output;
            EXPECT_TRUE(tree(work).empty()) << tool;
        }
    }
    testing_support::IsolatedEnvironment env;
    fs::path package = env / "a.exe";
    fs::path work = env / "work";
};

TEST_F(ShellPackageRefuses, AWrongOrMissingPasswordAndWritesNothing) {
    // The second archive case must carry a password, and the assertion stops the test if it does
    // not.
    ArchiveCase c = archive_cases()[1];
    ASSERT_FALSE(c.password.empty());
    package_case(c);
    // What the person is told: a wrong password fails the check of every entry; a
    // missing one is asked for before anything is checked.
    struct Given {
        std::string words;
        const char* told;
        const char* not_told;
    };
    // Each row holds the extra words, a message that must appear, and a message that must not. A
    // wrong password must report that nothing was extracted, and a missing one must only ask for
    // /password.
    const Given cases[] = {{" /password wrong", "Nothing was extracted.", "give it with /password"},
                           {"", "give it with /password", "Nothing was extracted."}};
    for (const char* tool : {"python3", "unzip"}) {
        for (const Given& given : cases) {
            // out lies inside work, so the emptiness check on work also covers the destination.
            fs::path out = work / "out";
            auto r = run_command("TRIMLY_SFX_TOOL=" + std::string(tool) + " sh " +
                                 shell_quote(package) + " /auto " + shell_quote(out) + given.words);
            // The high byte of the status is compared, so the package must exit with exactly 1,
            // not just any failure.
            EXPECT_EQ(r.status >> 8, 1) << tool << given.words;
            EXPECT_NE(r.output.find(given.told), std::string::npos) << tool << given.words << "\n"
                                                                    << r.output;
            EXPECT_EQ(r.output.find(given.not_told), std::string::npos)
                << tool << given.words << "\n"
                << r.output;
            EXPECT_TRUE(tree(work).empty()) << tool << given.words;
        }
    }
}

// Reuses the refusal fixture's helpers and adds a string parameter, the entry name under test.
class ShellPackageEscapingName : public ShellPackageRefuses,
                                 public ::testing::WithParamInterface<std::string> {};

TEST_P(ShellPackageEscapingName, WritesNothingAnywhere) {
    // Records whether /x already existed. The root is then checked only when this test could be
    // the one that created /x.
    const bool root_x_existed = fs::exists("/x");
    package_case(escaping_case(GetParam()));
    expect_refused_by_both_tools();
    // A stray x is looked for both in the environment folder and at the filesystem root.
    EXPECT_FALSE(fs::exists(env / "x"));
    if (!root_x_existed) {
        EXPECT_FALSE(fs::exists("/x"));
    }
}

// Names are built from the parameter and its index, since the raw entry names hold characters that
// gtest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(Names, ShellPackageEscapingName, ::testing::ValuesIn(escaping_names()),
                         [](const auto& p) { return escaping_case_name(p.param, p.index); });

// A device name of Windows (refused by the Windows stub) is an ordinary file name here.
TEST_F(ShellPackageRefuses, NothingButNamesThatLeaveTheFolderSoADeviceNameIsAPlainFile) {
    // The expected tree shows that escaping_case adds inside.txt beside the named entry. Here both
    // must extract with status 0.
    package_case(escaping_case("CON"));
    for (const char* tool : {"python3", "unzip"}) {
        const fs::path out = work / tool;
        auto r = run_command("TRIMLY_SFX_TOOL=" + std::string(tool) + " sh " +
                             shell_quote(package) + " /auto " + shell_quote(out));
        EXPECT_EQ(r.status, 0) << tool << "\n" << r.output;
        EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{"CON", "escaped\n"},
                                                                 {"inside.txt", "fine\n"}}))
            << tool;
    }
}

TEST_F(ShellPackageRefuses, ALinkEntryAndWritesNothing) {
    // The archive is written first and the link entry "sub" pointing to "../.." is added
    // afterwards. The package is then built by hand, because package_case would rewrite the zip.
    write_archive(escaping_case("inside2.txt"), env / "l.zip");
    add_link_entry(env / "l.zip", "sub", "../..");
    auto factory = registered_factory();
    factory->SetFrontEnd(FrontEnd::kPosixShell);
    ASSERT_EQ(make_package(*factory, env / "l.adx", env / "l.zip", package), 0);
    fs::create_directories(work);
    expect_refused_by_both_tools();
}

// A folder of the destination that is a link (made there before, by anyone who could)
// leads no entry outside: the package is refused before anything is written.
TEST_F(ShellPackageRefuses, ADestinationFolderThatIsALink) {
    // This archive needs no password and puts one file under sub and one at the top.
    package_case({"Below", {{"sub/x", "inside\n"}, {"top.txt", "top\n"}}, {}, "", ""});
    const fs::path outside = env / "outside";
    for (const char* tool : {"python3", "unzip"}) {
        // Both folders are recreated for each tool, so the second run starts from the same state
        // as the first.
        fs::remove_all(work);
        fs::remove_all(outside);
        fs::create_directories(work / "dest");
        fs::create_directories(outside);
        // dest/sub becomes a link to outside, so extracting sub/x through it would write outside
        // the destination.
        fs::create_directory_symlink(outside, work / "dest" / "sub");
        auto r = run_command("TRIMLY_SFX_TOOL=" + std::string(tool) + " sh " +
                             shell_quote(package) + " /auto " + shell_quote(work / "dest"));
        EXPECT_NE(r.status, 0) << tool << "\n" << r.output;
        EXPECT_NE(r.output.find("Nothing was extracted"), std::string::npos) << r.output;
        EXPECT_TRUE(tree(outside).empty()) << tool;
        // top.txt does not go through the link. Its absence shows the refusal happens before any
        // entry is written, not only for the entry that would escape.
        EXPECT_FALSE(fs::exists(work / "dest" / "top.txt")) << tool;
        // The package must leave the existing link in place rather than replace or follow it.
        EXPECT_TRUE(fs::is_symlink(work / "dest" / "sub")) << tool;
    }
}

// The questions on the terminal: the chosen item, named like an option, is extracted
// into the folder typed, and nothing else is.
TEST_F(ShellPackageRefuses, NothingButTheChosenItemNamedLikeAnOption) {
    // The entry names look like options to the extraction tools, which tests that they are passed
    // as names.
    package_case({"Options",
                  {{"-d", "dash d\n"}, {"-name", "dash name\n"}, {"keep.txt", "k\n"}},
                  {},
                  "",
                  ""});
    for (const char* tool : {"python3", "unzip"}) {
        fs::remove_all(work);
        fs::create_directories(work);
        // The piped answers pick item 2 and type the folder "chosen". The expected tree shows item
        // 2 is "-name", the second entry. Nothing is passed as an argument, so the package asks on
        // its input.
        auto r = run_command("cd " + shell_quote(work) + " && printf '2\\nchosen\\n' | " +
                             "TRIMLY_SFX_TOOL=" + tool + " sh " + shell_quote(package));
        EXPECT_EQ(r.status, 0) << tool << "\n" << r.output;
        // In the tree map a key ending in "/" with an empty value is a folder. Neither "-d" nor
        // keep.txt may appear.
        EXPECT_EQ(tree(work), (std::map<std::string, std::string>{{"chosen/", ""},
                                                                  {"chosen/-name", "dash name\n"}}))
            << tool << "\n"
            << r.output;
    }
}

// ---- the factory's codes

struct CodeCase {
    std::string name;
    // Prepares the folder and makes the calls; returns the code of interest.
    std::function<std::int16_t(ISfxFactory&, const fs::path& dir)> run;
    // The code run must return this value for the case to pass.
    std::int16_t expected;
};

// Returns the text form that the factory's string parameters take.
std::string path_in(const fs::path& dir, const char* name) {
    return (dir / name).string();
}

// A script that describes a package of the plain archive, before BuildPackage.
std::string described(ISfxFactory& f, const fs::path& dir) {
    std::string s = path_in(dir, "s.adx");
    // Every described case starts from the first archive case. Text 100 holds the archive path and
    // text 101 the package path, which the cases below then alter one at a time.
    write_archive(archive_cases()[0], dir / "a.zip");
    f.OpenScript(s);
    f.SetScriptText(s, 100, path_in(dir, "a.zip"));
    f.SetScriptText(s, 101, path_in(dir, "a.exe"));
    return s;
}

// Each case starts in a fresh folder and breaks one thing after described() or without it, and the
// code of the last call is compared.
std::vector<CodeCase> code_cases() {
    using platform::sfx::FactoryCode;
    return {
        {"SetWithoutOpening",
         [](ISfxFactory& f, const fs::path& d) {
             // The script is never opened, so setting text on it must be refused.
             return f.SetScriptText(path_in(d, "s.adx"), 100, "x");
         },
         platform::sfx::kScriptMissing},
        {"BuildWithoutScript",
         [](ISfxFactory& f, const fs::path& d) { return f.BuildPackage(path_in(d, "s.adx"), 0); },
         platform::sfx::kScriptMissing},
        {"OpenInMissingFolder",
         [](ISfxFactory& f, const fs::path& d) { return f.OpenScript(path_in(d, "no/s.adx")); },
         platform::sfx::kCannotOpenScript},
        {"ScriptOfAnotherKind",
         [](ISfxFactory& f, const fs::path& d) {
             // A file exists but in another format, so opening it as a script is refused rather
             // than overwritten.
             testing_support::write_file(d / "s.adx", "[Script]\nName=x\n");
             return f.OpenScript(path_in(d, "s.adx"));
         },
         platform::sfx::kScriptUnusable},
        {"NoPackagePath",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             f.SetScriptText(s, 101, "");
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kInvalidPaths},
        {"PackageFolderMissing",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             f.SetScriptText(s, 101, path_in(d, "missing/a.exe"));
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kInvalidPaths},
        {"PackageIsTheArchive",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             f.SetScriptText(s, 101, path_in(d, "a.zip"));
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kInvalidPaths},
        {"ArchiveMissing",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             f.SetScriptText(s, 100, path_in(d, "gone.zip"));
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kEmbeddedFileMissing},
        {"ArchiveNotAZip",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             // The archive is replaced after the script names it, so the path stays valid while
             // the content is not a zip.
             testing_support::write_file(d / "a.zip", "just text, no archive");
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kZipOffsetsFailed},
        {"ArchiveWithBytesInFront",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             std::string zip = testing_support::read_file(d / "a.zip");
             // Seven bytes in front of the zip leave its internal offsets pointing short of their
             // records, and locating them must fail.
             testing_support::write_file(d / "a.zip", "garbage" + zip);
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kZipOffsetsFailed},
        {"ArchiveWithoutEntries",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             // A 22-byte end-of-central-directory record with every count and size zero is a valid
             // zip with no entries, so the failure is the lack of items.
             testing_support::write_file(d / "a.zip",
                                         std::string("PK\x05\x06", 4) + std::string(18, '\0'));
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kNoItems},
        {"UnknownPackageType",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             // Number 0 is set to 7, which the expected code shows the factory does not accept as
             // a package type.
             f.SetScriptNumber(s, 0, 7);
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kPackageTypeUnknown},
        {"IconMissing",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             // The icon value is a quoted "path;0" pair naming a file that was never created.
             f.SetScriptText(s, 103, "\"" + path_in(d, "Trimly.ico") + ";0\"");
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kIconCannotBeOpened},
        {"IconNotAnIcon",
         [](ISfxFactory& f, const fs::path& d) {
             std::string s = described(f, d);
             // The icon file exists but holds a GIF header, so it opens and then fails its format
             // check.
             testing_support::write_file(d / "Trimly.ico", "GIF89a");
             f.SetScriptText(s, 103, "\"" + path_in(d, "Trimly.ico") + ";0\"");
             return f.BuildPackage(s, 0);
         },
         platform::sfx::kIconFormatWrong},
    };
}

class FactoryCode : public ::testing::TestWithParam<CodeCase> {};

// Each failure must also leave no package and no file with ".part" in its name in the folder.
TEST_P(FactoryCode, ReportedAndNoPackageLeft) {
    testing_support::IsolatedEnvironment env;
    auto factory = registered_factory();
    EXPECT_EQ(GetParam().run(*factory, env.dir().path()), GetParam().expected);
    EXPECT_FALSE(fs::exists(env / "a.exe"));
    for (const auto& e : fs::directory_iterator(env.dir().path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, FactoryCode, ::testing::ValuesIn(code_cases()),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Factory, MissingStubGivesFrontEndMissingAndNoPackage) {
    testing_support::IsolatedEnvironment env;
    // The factory installed alone, without the stubs beside it.
    fs::create_directories(env / "alone");
    // Only the library is copied into its own folder and registered there, so the stub files it
    // looks for are absent.
    fs::copy_file(factory_library(), env / "alone/libtrimlysfx.so");
    platform::com::register_server((env / "alone/libtrimlysfx.so").string());
    auto factory = platform::com::create_by_clsid<ISfxFactory>(platform::sfx::kFactoryClassId);
    write_archive(archive_cases()[0], env / "a.zip");
    // The code must be the same for both front ends and leave no package each time.
    for (FrontEnd kind : {FrontEnd::kWindows, FrontEnd::kPosixShell}) {
        factory->SetFrontEnd(kind);
        EXPECT_EQ(make_package(*factory, env / "a.adx", env / "a.zip", env / "a.exe"),
                  platform::sfx::kFrontEndMissing);
        EXPECT_FALSE(fs::exists(env / "a.exe"));
    }
}

TEST(Factory, ScriptSurvivesReopeningByAnotherObject) {
    testing_support::IsolatedEnvironment env;
    write_archive(archive_cases()[2], env / "a.zip");
    std::string s = (env / "a.adx").string();
    {
        // The first object lives only in this scope, so it is released before the second one opens
        // the script, which must therefore come from the saved file.
        auto first = registered_factory();
        ASSERT_EQ(first->OpenScript(s), 0);
        ASSERT_EQ(first->SetScriptText(s, 100, (env / "a.zip").string()), 0);
        ASSERT_EQ(first->SetScriptText(s, 101, (env / "a.exe").string()), 0);
    }
    auto second = registered_factory();
    second->SetFrontEnd(FrontEnd::kPosixShell);
    ASSERT_EQ(second->OpenScript(s), 0);
    ASSERT_EQ(second->BuildPackage(s, 0), 0);
    // The second object never set the archive or package path, so a readable package shows both
    // were reloaded.
    EXPECT_TRUE(read_with_libzip(env / "a.exe", "").opened);
}

TEST(Factory, WindowsPackageStartsWithTheProgramAndStillOpensAsAZip) {
    testing_support::IsolatedEnvironment env;
    fs::path stub = testing_support::build_dir() / "bin/trimly-sfx-win64.exe";
    // A missing stub is a failure when CI is set in the environment and a skip otherwise.
    if (!fs::exists(stub)) {
        if (std::getenv("CI")) FAIL() << "the Windows stub was not built (mingw-w64 missing)";
        GTEST_SKIP() << "mingw-w64 is not installed: no Windows stub to package";
    }
    auto factory = registered_factory();
    write_archive(archive_cases()[0], env / "a.zip");
    ASSERT_EQ(make_package(*factory, env / "a.adx", env / "a.zip", env / "a.exe"), 0);
    std::string package = testing_support::read_file(env / "a.exe");
    // The package must start with the executable's "MZ" signature.
    EXPECT_EQ(package.substr(0, 2), "MZ");
    // The package's first bytes must be exactly the stub file, with the archive after it.
    EXPECT_EQ(package.compare(0, fs::file_size(stub), testing_support::read_file(stub)), 0);
    auto unzip = run_command("unzip -t " + shell_quote(env / "a.exe"));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_EQ(unzip.output.find("extra bytes"), std::string::npos) << unzip.output;
    // The sender's paths stay at home: only the dialog texts travel.
    EXPECT_EQ(package.find((env / "a.zip").string()), std::string::npos);
}

}  // namespace

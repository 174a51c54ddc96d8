/*
 * Checks name splitting, the substring rule of extension lists, and the stationery-picture test,
 * including when the message body is fetched.
 */
#include "addin/compression/file_names.h"

#include <gtest/gtest.h>

namespace {

using namespace trimly;

TEST(FileNames, NameAndExtension) {
    struct Case {
        const char* name;
        const char* base;
        const char* ext;
    };
    // A name without a dot is its own extension, a trailing dot gives an empty extension, and a
    // leading dot gives an empty base.
    for (const auto& c : {Case{"archive.tar.gz", "archive.tar", "gz"},
                          Case{"README", "README", "README"}, Case{"REPORT.ZIP", "REPORT", "ZIP"},
                          Case{"trailing.", "trailing", ""}, Case{".profile", "", "profile"}}) {
        EXPECT_EQ(NameWithoutExtension(c.name), c.base) << c.name;
        EXPECT_EQ(ExtensionOf(c.name), c.ext) << c.name;
    }
}

TEST(FileNames, ExtensionListedIsAPlainSubstringTest) {
    const std::string exclude = ".zip:.exe:.cab:.vcf:.vcs:.ics:.xnk:.url";
    struct Case {
        const char* name;
        const char* list;
        bool listed;
    };
    // The lower-cased ".ext" is searched as plain text in the list, so a short extension matches
    // the start of a longer one: ".vb" is found in ".vbs".
    for (const auto& c : {
             Case{"REPORT.ZIP", exclude.c_str(), true},  // the name is lower-cased
             Case{"report.zip", ".ZIP:.EXE", false},     // the list is not
             Case{"x.c", kFallbackLevel1List, true},     // start of ".chm"
             Case{"x.vb", ".vbs", true},
             Case{"setup.exe", kStartupLevel1List, true},
             Case{"notes.txt", kFallbackLevel1List, false},
             Case{"README", ".readme:.txt", true},  // no dot: the whole name counts
             Case{"trailing.", ".zip", true},       // "." alone occurs in any list
             Case{"a.doc", "", false},
         })
        EXPECT_EQ(ExtensionListed(c.name, c.list), c.listed) << c.name << " in " << c.list;
}

TEST(FileNames, StationeryPictures) {
    const std::string referenced = "<img src=\"cid:logo.bmp\"><p>hello</p>";
    struct Case {
        const char* name;
        bool html;
        std::string body;
        bool stationery;
        bool body_read;
    };
    const Case cases[] = {
        {"back.GIF", true, "", true, false},
        {"x.jpg", true, "", true, false},
        {"x.xbm", true, "", true, false},
        {"back.gif", false, "", false, false},  // plain-text items have none
        {"logo.bmp", true, referenced, true, true},
        {"LOGO.BMP", true, referenced, true, true},  // case-insensitive search
        {"logo.bmp", true, "<p>no picture here</p>", false, true},
        {"logo.bmp", true, "logo.bmp is mentioned but src=elsewhere", false, true},
        {"Outlook.bmp", true, "", true, true},
        {"report.doc", true, referenced, false, false},
    };
    for (const auto& c : cases) {
        bool read = false;
        // Records whether the body was fetched: never for the gif, jpg and xbm names, non-HTML
        // items or report.doc, always for a bmp name in an HTML item.
        auto body = [&] {
            read = true;
            return c.body;
        };
        EXPECT_EQ(IsStationeryImage(c.name, c.html, body), c.stationery) << c.name << " " << c.body;
        EXPECT_EQ(read, c.body_read) << c.name;
    }
}

// Only a reference near enough to src= counts: with 300 characters before the name inside the src
// value it is not found, with 200 it is.
TEST(FileNames, AReferenceTooLongIsNoReference) {
    std::string body = "src=\"" + std::string(300, 'x') + "logo.bmp\"";
    EXPECT_FALSE(IsStationeryImage("logo.bmp", true, [&] { return body; }));
    body = "src=\"" + std::string(200, 'x') + "logo.bmp\"";
    EXPECT_TRUE(IsStationeryImage("logo.bmp", true, [&] { return body; }));
}

}  // namespace

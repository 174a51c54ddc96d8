/*
 * Builds the zip archives the self-extractor tests feed to a package, and reads back what comes
 * out. The archives are made with libzip from ArchiveCase values: the fixed table of
 * archive_cases, or one harmless file beside a hostile name. add_link_entry then reopens an
 * archive that write_archive has already written. registered_factory and make_package turn an
 * archive into a package through the factory library of the build. After extraction, tree of the
 * output folder is compared with expected_tree of the case, and read_with_libzip checks that the
 * package still opens as a zip whose entries all read to their end.
 */
#include "tests/platform/sfx/sfx_fixture.h"

#include <zip.h>
#include <array>

#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "platform/com/com.h"

namespace sfx_test {

namespace {

// The same seed always gives the same bytes, so a failing case can be run again as it was. Masking
// with 0xff keeps the low byte of each draw, and bytes like these barely compress.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// One sentence repeated and cut to exactly n bytes, so the data deflates well, unlike
// random_bytes.
std::string text_bytes(size_t n) {
    std::string s;
    while (s.size() < n) s += "Trimly packs attachments for the road. ";
    s.resize(n);
    return s;
}

}  // namespace

std::vector<ArchiveCase> archive_cases() {
    std::vector<ArchiveCase> cases;
    // 120000 bytes of text beside 70000 random bytes, so one archive holds both data that deflates
    // well and data that does not.
    cases.push_back({"Plain",
                     {{"report.txt", text_bytes(120000)}, {"photo.bin", random_bytes(70000, 1)}},
                     {},
                     "",
                     ""});
    // The password holds a space, so it has to be passed on a command line as one argument.
    cases.push_back({"Password",
                     {{"secret.txt", text_bytes(5000)}, {"data.bin", random_bytes(30000, 2)}},
                     {},
                     "s3cret pw",
                     ""});
    cases.push_back({"Comment",
                     {{"notes.txt", "a short note\n"}},
                     {},
                     "",
                     "Created by Tern Hill Trimly 2.2.2321"});
    // "empty folder/" holds no file: only its own folder entry makes it, and only `folders` puts
    // it in expected_tree.
    cases.push_back({"Folders",
                     {{"docs/a.txt", "first\n"}, {"docs/deep/er/b.txt", text_bytes(3000)}},
                     {"docs/", "docs/deep/", "docs/deep/er/", "empty folder/"},
                     "",
                     ""});
    // A 0-byte entry beside a 1-byte entry.
    cases.push_back({"EmptyFile", {{"empty.dat", ""}, {"one.txt", "1"}}, {}, "", ""});
    cases.push_back({"Utf8Names",
                     {{"Grüße aus Köln.txt", "Grüße\n"}, {"日本語/ファイル.txt", "こんにちは\n"}},
                     {"日本語/"},
                     "",
                     ""});
    return cases;
}

// The hostile name sits beside "inside.txt", so a stub that writes entries one by one would leave
// inside.txt behind before it reached the bad name.
ArchiveCase escaping_case(const std::string& bad_name) {
    return {"Escaping", {{"inside.txt", "fine\n"}, {bad_name, "escaped\n"}}, {}, "", ""};
}

// Eleven names, and "docs\\x" is among them, so a backslash is refused even where it would stay
// inside the folder.
std::vector<std::string> escaping_names() {
    return {"../x", "/x",  "C:\\x", "..\\x", "a/../../x", "docs\\..\\..\\x",
            ".",    "./x", "a\nb",  "a\rb",  "docs\\x"};
}

// Every character that is not a letter or digit becomes '_', so names can collide, and the index
// keeps them apart: "../x" at index 0 gives "Name____x_0" and "..\\x" at index 3 gives
// "Name____x_3". Bytes of UTF-8 text also become '_' here.
std::string escaping_case_name(const std::string& bad_name, size_t index) {
    std::string n;
    for (char ch : bad_name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return "Name_" + n + "_" + std::to_string(index);
}

// Folder entries are added first and then the files, in the name order of the map. The ASSERT
// macros return from this void function at the first failure, so a test must not expect a usable
// file after one.
void write_archive(const ArchiveCase& c, const fs::path& path) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr) << error;
    for (const auto& folder : c.folders) {
        ASSERT_GE(zip_dir_add(z, folder.c_str(), ZIP_FL_ENC_UTF_8), 0);
    }
    for (const auto& [name, bytes] : c.files) {
        // The last argument 0 tells libzip not to free the buffer. It is read only at zip_close,
        // and `c` outlives that call.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        // libzip takes over the source only when the add succeeds. On failure it is freed here
        // before the assertion returns.
        if (index < 0) zip_source_free(src);
        ASSERT_GE(index, 0) << zip_strerror(z);
        // Encryption is set entry by entry, by the index zip_file_add returned, so every file
        // shares the case's password and folder entries stay unencrypted.
        if (!c.password.empty()) {
            ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(index),
                                              ZIP_EM_TRAD_PKWARE, c.password.c_str()),
                      0);
        }
    }
    if (!c.comment.empty()) {
        ASSERT_EQ(zip_set_archive_comment(z, c.comment.data(),
                                          static_cast<zip_uint16_t>(c.comment.size())),
                  0);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// The archive is opened without ZIP_CREATE, so it must already exist. write_archive has to run
// first.
void add_link_entry(const fs::path& path, const std::string& name, const std::string& target) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(z, nullptr) << error;
    // libzip reads the buffers at zip_close: they live until then.
    const std::array<std::pair<std::string, std::string>, 2> entries{
        {{name, target}, {name + "/x", std::string("x\n")}}};
    for (const auto& [entry, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        zip_int64_t index = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) zip_source_free(src);
        ASSERT_GE(index, 0) << zip_strerror(z);
        if (entry == name) {
            // 0120777 in octal is the Unix symbolic-link file type with permissions 0777. Unix zip
            // tools keep the mode in the upper 16 bits of the external attributes, hence the shift
            // by 16.
            ASSERT_EQ(zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0,
                                                       ZIP_OPSYS_UNIX, 0120777u << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // A folder that was never created gives an empty map, so "nothing extracted" compares equal to
    // an empty expectation.
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // generic_string keeps '/' as the separator, so the keys match the entry names of the
        // archive.
        std::string rel = fs::relative(e.path(), folder).generic_string();
        if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = testing_support::read_file(e.path());
    }
    return out;
}

std::map<std::string, std::string> expected_tree(const ArchiveCase& c) {
    std::map<std::string, std::string> out;
    for (const auto& f : c.folders) out[f] = "";
    for (const auto& [name, bytes] : c.files) {
        // Every parent of a file counts as a folder, even one the archive never names:
        // "docs/deep/er/b.txt" adds "docs/", "docs/deep/" and "docs/deep/er/". The map drops the
        // repeats.
        out[name] = bytes;
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            out[name.substr(0, slash + 1)] = "";
    }
    return out;
}

fs::path factory_library() {
    return testing_support::build_dir() / "bin/libtrimlysfx.so";
}

std::shared_ptr<platform::sfx::ISfxFactory> registered_factory() {
    // The server has to be registered before create_by_clsid can find the class id.
    platform::com::register_server(factory_library().string());
    return platform::com::create_by_clsid<platform::sfx::ISfxFactory>(
        platform::sfx::kFactoryClassId);
}

std::int16_t make_package(platform::sfx::ISfxFactory& f, const fs::path& script,
                          const fs::path& archive, const fs::path& package) {
    const std::string s = script.string();
    // All six calls run while the braced list is built, left to right, before the loop checks any
    // code. A failed OpenScript therefore does not stop the calls after it, and only the first
    // non-zero code is returned.
    for (std::int16_t code :
         {f.OpenScript(s), f.SetScriptNumber(s, 0, 0), f.SetScriptText(s, 100, archive.string()),
          f.SetScriptText(s, 101, package.string()),
          f.SetScriptText(s, 72701, "Trimly Self-Extractor"),
          f.SetScriptText(s, 72731, "Pick \"items\" 'now'\nplease")})
        if (code != 0) return code;
    return f.BuildPackage(s, 0);
}

ZipListing read_with_libzip(const fs::path& package, const std::string& password) {
    ZipListing out;
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive for consistency while opening it, so a package
    // whose zip part is damaged or misplaced fails here.
    zip_t* z = zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) return out;
    out.opened = true;
    if (!password.empty()) zip_set_default_password(z, password.c_str());
    int length = 0;
    const char* comment = zip_get_archive_comment(z, &length, ZIP_FL_ENC_RAW);
    // The comment is taken with its length rather than as a C string, because ZIP_FL_ENC_RAW
    // returns the bytes unchanged.
    if (comment) out.comment.assign(comment, static_cast<size_t>(length));
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        out.names.push_back(name ? name : "");
        // Reading every entry to its end checks its data and CRC.
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f) {
            // A single entry that cannot be opened or read marks the whole listing as not opened.
            // The loop still goes on, so `names` stays complete.
            out.opened = false;
            continue;
        }
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
        }
        if (n < 0) out.opened = false;
        zip_fclose(f);
    }
    // The archive was only read, so it is discarded rather than closed.
    zip_discard(z);
    return out;
}

}  // namespace sfx_test

#pragma once
// Test support for self-extracting packages: archives made with libzip from a table of
// cases, the factory registered from the build, and a folder compared file by file.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sfx/sfx_factory.h"
#include "tests/support/testing.h"

namespace sfx_test {

namespace fs = std::filesystem;

// What an archive holds: files (name → bytes) and folders, a password, a comment.
struct ArchiveCase {
    std::string name;  // for the test's name
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
    std::string password;
    std::string comment;
};

// Plain, encrypted, commented, folders, a 0-byte file, UTF-8 names.
std::vector<ArchiveCase> archive_cases();
// Entries whose names try to leave the folder, with one harmless entry.
ArchiveCase escaping_case(const std::string& bad_name);
// Names that leave the folder on one system or another (absolute, a drive, "..", either
// separator), the folder itself, and control characters: every stub refuses a package
// that holds one.
std::vector<std::string> escaping_names();
// A name of the table as a test's name.
std::string escaping_case_name(const std::string& bad_name, size_t index);

// Adds to the archive at `path` an entry that is a symbolic link to `target`, as zip
// writes one on Unix, then a file below it.
void add_link_entry(const fs::path& path, const std::string& name, const std::string& target);

// Writes the case's archive with libzip (deflate; traditional PKWARE encryption when
// it has a password).
void write_archive(const ArchiveCase& c, const fs::path& path);

// Every regular file below `folder`, relative name → bytes; folders end with '/'.
std::map<std::string, std::string> tree(const fs::path& folder);
// The tree the case's archive extracts to.
std::map<std::string, std::string> expected_tree(const ArchiveCase& c);

// The factory library of the build, registered in the isolated environment.
fs::path factory_library();
std::shared_ptr<platform::sfx::ISfxFactory> registered_factory();

// Describes and builds a package with a factory; the last code (BuildPackage's), or
// the first non-zero code of the description.
std::int16_t make_package(platform::sfx::ISfxFactory& factory, const fs::path& script,
                          const fs::path& archive, const fs::path& package);

// Entry names and the archive comment as libzip reads them from a package.
struct ZipListing {
    std::vector<std::string> names;
    std::string comment;
    bool opened = false;
};
ZipListing read_with_libzip(const fs::path& package, const std::string& password);

}  // namespace sfx_test

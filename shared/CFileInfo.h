#pragma once
// CFileInfo: one file on disk described the way the add-in and the viewer look at it
// (names, folder, extension, sizes, three time stamps, attribute word, shell type and
// icon), with setters that write time stamps and attributes back.
//
// Properties read as Name() and write as Name(value). Setters never report failure:
// a change that cannot be made leaves the file and the object as they were.
//
// How the Windows notions land on Linux:
// - Paths use '/'. FullPathName resolves relative paths against the current folder and
//   folds "." and ".." without asking the file system; the file need not exist. The
//   root "/" plays the drive root; there is no share root.
// - Names are matched exactly (Linux names are case-sensitive), so the name given is the
//   stored name. A symbolic link is described by what it points to (a dangling one by
//   the link itself) and carries FILE_ATTRIBUTE_REPARSE_POINT.
// - Linux keeps no 8.3 names: ShortName is the upper-cased FileName, ShortPathName the
//   full path (the only short path that still opens the file), ShortPath its folder.
// - Sizes of a folder are 0. CompressedFileSize is what the data occupies on disk
//   (allocated blocks), never more than the size: a sparse or compressed file shows
//   less, an ordinary file its size.
// - CreationTime is the file system's birth time; where it keeps none, the last write
//   time. Creation time cannot be set on Linux: that setter does nothing.
// - The attribute word: read-only when the owner may not write (or the file is
//   immutable), hidden for a name starting with '.', system for devices, pipes and
//   sockets, directory, compressed and encrypted as the file system flags them,
//   normal when nothing else applies. Linux has no archive or temporary bit; they
//   always read false. Only read-only can be written: it takes away every write bit,
//   clearing it gives the owner write access back.
// - TypeName and hIcon come from HKEY_CLASSES_ROOT as the shell read them: ".ext"
//   names a class, the class's default value is the description and its DefaultIcon
//   the icon. hIcon is an icon name (freedesktop naming: "application-zip", "folder",
//   "text-x-generic"), owned by the object like any string. DisplayName is FileName.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/variant.h"

namespace shared {

using platform::LocalTime;

inline constexpr std::int32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::int32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::int32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr std::int32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::int32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::int32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::int32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr std::int32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr std::int32_t FILE_ATTRIBUTE_COMPRESSED = 0x800;
inline constexpr std::int32_t FILE_ATTRIBUTE_ENCRYPTED = 0x4000;

// The date a new object's time stamps hold: the date-time value zero.
inline constexpr LocalTime kDateZero =
    std::chrono::local_days{std::chrono::year{1899} / 12 / 30} + std::chrono::seconds{0};

class CFileInfo {
  public:
    CFileInfo() = default;

    const std::string& FullPathName() const { return FullPathName_; }
    // Resolves the text to an absolute path and refreshes; text that does not resolve
    // (empty, longer than a path may be) changes nothing.
    void FullPathName(std::string_view path);

    const std::string& FileName() const { return FileName_; }
    const std::string& FilePath() const { return FilePath_; }  // ends in '/'
    const std::string& FileExtension() const { return FileExtension_; }
    const std::string& ShortPathName() const { return ShortPathName_; }
    const std::string& ShortName() const { return ShortName_; }
    const std::string& ShortPath() const { return ShortPath_; }
    const std::string& DisplayName() const { return DisplayName_; }
    const std::string& TypeName() const { return TypeName_; }

    bool FileExists() const { return FileExists_; }
    bool PathExists() const { return PathExists_; }

    std::int32_t FileSize() const { return FileSize_; }
    std::int32_t FileSizeHigh() const { return FileSizeHigh_; }
    std::int32_t CompressedFileSize() const { return CompressedFileSize_; }
    std::int32_t CompressedFileSizeHigh() const { return CompressedFileSizeHigh_; }

    LocalTime CreationTime() const { return CreationTime_; }
    LocalTime LastAccessTime() const { return LastAccessTime_; }
    LocalTime ModifyTime() const { return ModifyTime_; }
    // Each sets only its own stamp on the file (local time, whole seconds).
    void CreationTime(LocalTime value);
    void LastAccessTime(LocalTime value);
    void ModifyTime(LocalTime value);

    std::int32_t Attributes() const { return Attributes_; }
    void Attributes(std::int32_t value);

    bool attrReadOnly() const { return (Attributes_ & FILE_ATTRIBUTE_READONLY) != 0; }
    bool attrHidden() const { return (Attributes_ & FILE_ATTRIBUTE_HIDDEN) != 0; }
    bool attrSystem() const { return (Attributes_ & FILE_ATTRIBUTE_SYSTEM) != 0; }
    bool attrArchive() const { return (Attributes_ & FILE_ATTRIBUTE_ARCHIVE) != 0; }
    bool attrTemporary() const { return (Attributes_ & FILE_ATTRIBUTE_TEMPORARY) != 0; }
    bool attrCompressed() const { return (Attributes_ & FILE_ATTRIBUTE_COMPRESSED) != 0; }
    void attrReadOnly(bool on) { set_bit(FILE_ATTRIBUTE_READONLY, on); }
    void attrHidden(bool on) { set_bit(FILE_ATTRIBUTE_HIDDEN, on); }
    void attrSystem(bool on) { set_bit(FILE_ATTRIBUTE_SYSTEM, on); }
    void attrArchive(bool on) { set_bit(FILE_ATTRIBUTE_ARCHIVE, on); }
    void attrTemporary(bool) {}
    void attrCompressed(bool) {}

    // The icon name; empty when there is none.
    const std::string& hIcon() const { return hIcon_; }

    // Reads everything again; a file that is not found only clears FileExists.
    void Refresh();

    // Long date, a blank, long time, in the user's locale.
    static std::string FormatFileDate(LocalTime value);
    // "1,023 bytes", "1.50KB (1,536 bytes)", "0.98MB (1,024,000 bytes)", ...
    static std::string FormatFileSize(std::int32_t size);

  private:
    enum class Stamp { Creation, LastAccess, LastWrite };
    void set_bit(std::int32_t bit, bool on);
    bool WriteAttributes(std::int32_t value);
    bool WriteFileTime(Stamp which, LocalTime value);
    void write_time(Stamp which, LocalTime value);

    std::string FullPathName_;
    std::string FileName_;
    std::string FilePath_;
    std::string FileExtension_;
    std::string ShortPathName_;
    std::string ShortName_;
    std::string ShortPath_;
    std::string DisplayName_;
    std::string TypeName_;
    bool FileExists_ = false;
    bool PathExists_ = false;
    std::int32_t FileSize_ = 0;
    std::int32_t FileSizeHigh_ = 0;
    std::int32_t CompressedFileSize_ = 0;
    std::int32_t CompressedFileSizeHigh_ = 0;
    LocalTime CreationTime_ = kDateZero;
    LocalTime LastAccessTime_ = kDateZero;
    LocalTime ModifyTime_ = kDateZero;
    std::int32_t Attributes_ = 0;
    std::string hIcon_;
};

// Steps of the class, open to the tests.
namespace detail {
// Text before the first NUL (empty when it is the first character); without a NUL,
// the text with blanks around it removed.
std::string TrimAtNull(std::string_view text);
// The folder path with every folder checked to exist as one; empty when one does not.
// The root is "/"; a trailing '/' is dropped.
std::string LongFolderPath(const std::string& path);
// The absolute form of a path, "." and ".." folded; empty when it cannot be had.
std::string GetFullPathName(std::string_view path);
// Local calendar time and seconds since the epoch, both ways.
LocalTime DateFromFileTime(std::int64_t seconds);
bool FileTimeFromDate(LocalTime value, std::int64_t& seconds);
}  // namespace detail

}  // namespace shared

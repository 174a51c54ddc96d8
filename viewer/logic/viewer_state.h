#pragma once
// What the viewer holds for the life of the process: the open archive, the extract-to
// history, the temporary folder, the preferences and the switches of its jobs.
#include <array>
#include <cstdint>
#include <string>

namespace trimview {

inline constexpr const char* kNoZipFile = "No ZIP File Selected";
inline constexpr int kRecentFolderSlots = 10;

struct ViewerState {
    std::string archive_path = kNoZipFile;  // IDE_ZIPFILENAME
    std::string ExtractToFolder;
    std::array<std::string, kRecentFolderSlots> RecentFolders;
    std::string TempFolder;  // where opened entries are copied; private to the user
    std::string DefaultViewer;
    std::int32_t WarnOverwrite = 1;
    std::int32_t WarnOverwriteRO = 0;
    std::int32_t LF2CRLF = 0;
    std::int32_t AppendPath = 0;
    std::int32_t Gridlines = 0;
    bool ConfirmDelete = true;
    bool UsePassword = false;
    bool CancelRequested = false;
    int OverwriteAnswer = -1;
    std::int16_t CompressionLevel = 5;
    bool SavePaths = false;
    bool DeleteOriginals = false;
    bool UseTempFolder = true;
    std::array<std::string, 2> saved_status;  // SaveStatus
    // The code page of entry names without the UTF-8 flag; empty: guessed per archive.
    std::string NameCodePage;
};

}  // namespace trimview

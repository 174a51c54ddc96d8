#pragma once
// What a file manager asks of Trimview without its window: extract archives where they
// lie or into a chosen folder, or add files to an archive. A progress line shows on a
// terminal; questions (replacing a file, a password) are asked there, and answered
// with the safe default where nobody can answer.
#include <optional>
#include <string>
#include <vector>

namespace trimview {

//   --extract-here ARCHIVE...      each into its own folder beside it (or beside it,
//                                  when all its entries are in one folder already)
//   --extract-to FOLDER ARCHIVE... each into FOLDER, stored folders kept
//   --add-to ARCHIVE FILE...       files, and folders with their contents
// The exit status (0: all done; 1: something was not; 2: the command line is wrong),
// or nothing when the arguments name no action (the window opens).
std::optional<int> RunFileAction(const std::vector<std::string>& args);

}  // namespace trimview

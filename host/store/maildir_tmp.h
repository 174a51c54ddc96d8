#pragma once
// What writers killed mid-write left in a Maildir's tmp/. A message is written in
// tmp/ and renamed into cur/ or new/ once complete, so a file in tmp/ is only ever
// valid while the process that writes it lives.
#include <filesystem>
#include <string_view>

namespace mailhost {

// The pid of the process of this machine that made a Maildir name, from its
// "P<pid>" part ("<sec>.M<usec>P<pid>Q<n>.<host>" and the like); 0 when the name
// is not of this machine or names no process.
long maildir_writer_pid(std::string_view name, std::string_view this_host);

// Removes from `maildir`/tmp the files of writers of this machine that no longer run.
// Files of other machines and of running processes stay (the Maildir rule for files
// older than 36 hours is for the delivering programs). Returns how many were removed.
int remove_dead_writers_files(const std::filesystem::path& maildir);

// Removes from `dir` the half-written copies ".<file>.<unique>" that a settings or record
// file is written to before it takes its name, of writers of this machine that no longer
// run. Returns how many were removed.
int remove_dead_writers_copies(const std::filesystem::path& dir);

}  // namespace mailhost

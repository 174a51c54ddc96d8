#pragma once
// A message's attachment count found by scanning its bytes for header blocks and part
// boundaries, without building the message: what a first listing of a folder needs.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mailhost {

struct StructureScan {
    enum class Verdict {
        Counted,      // `attachments` is what the full read counts
        NotAMessage,  // the full read refuses the bytes too
        Undecided,    // something the scan is not sure of: ask the full read
    };
    Verdict verdict = Verdict::Undecided;
    long attachments = 0;
    size_t header_end = 0;  // Counted: the top header block's length, its empty line too
};

// Counts as the full read does (every leaf but the first plain and the first HTML text
// that is neither named nor an attachment, and every embedded message), for the messages
// it is sure of: well-formed header blocks, plain content fields and boundary lines. What
// another parser may read otherwise (a line that is no header field, comments or odd
// syntax in a content field, repeated content fields, embedded messages and digests, a
// missing blank line) is Undecided.
StructureScan scan_structure(std::string_view bytes);

// Messages below this size are read into memory and scanned; larger ones, few in a
// folder, are left to GMime's parser, which leaves their contents in the file.
inline constexpr std::uint64_t kScanBelow = 1024 * 1024;

}  // namespace mailhost

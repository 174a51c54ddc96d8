#pragma once

namespace platform {

// Has the C library read the local time zone once, at a program's start: without TZ,
// glibc looks at /etc/localtime again in every mktime(), and libzip calls mktime for
// each entry when it opens an archive (a stat per entry, tens of thousands for a large
// archive). A TZ the person set is kept; a zone changed while the program runs shows
// after its restart.
void read_time_zone_once();

}  // namespace platform

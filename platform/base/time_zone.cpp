#include "platform/base/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace platform {

void read_time_zone_once() {
    // ":" + the file glibc reads without TZ: the same zone, remembered after the first
    // read. Qt reads this value as the system's zone too.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

}  // namespace platform

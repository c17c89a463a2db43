#pragma once
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// The nice value of the background channels (reachability, video, SIP client
// output). It keeps them well below the window thread and the event channel:
// when they all want the processor at once, a background thread gets about a
// tenth of what a normal one gets. It is not the floor (19) on purpose: there a
// thread gets about 1.5 % of a core beside one busy normal program, less than
// one camera stream needs (about 3 %), so a desk whose machine is busy with
// anything else would see its video stall and record a fraction of the frames.
constexpr int BackgroundNice = 10;

// Lowers the calling thread to the background channels' priority; a failure
// leaves the thread as it was.
inline void setCurrentThreadIdle() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), BackgroundNice);
}

} // namespace platform

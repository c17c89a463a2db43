#pragma once
// Root reads and writes any file whatever its mode. While an object of this
// class lives, the calling thread lacks the two capabilities that allow it,
// so a file's mode bits apply to it as they do to the desk's user.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class ObeyFileModes {
public:
    ObeyFileModes() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ObeyFileModes() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    ObeyFileModes(const ObeyFileModes&) = delete;
    ObeyFileModes& operator=(const ObeyFileModes&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

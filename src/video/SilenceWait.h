#pragma once
#include <algorithm>
#include <chrono>

namespace video {

// How long the video client waits for data before it counts a silence. A door
// phone's stream brings pictures at a steady pace, so a wait of a few picture
// intervals already tells a stall; the wait is never longer than the longest
// one (before the pace is known) and never shorter than a floor that a busy
// network or machine does not reach between two pictures.
class SilenceWait {
public:
    using Clock = std::chrono::steady_clock;

    SilenceWait(int longestMs, int floorMs) : longestMs_(longestMs), floorMs_(std::min(floorMs, longestMs)) {}

    // A picture arrived at t.
    void picture(Clock::time_point t) {
        if (havePicture_) {
            const double ms = std::chrono::duration<double, std::milli>(t - last_).count();
            // A gap as long as the wait itself was a stall or a reconnection,
            // not the stream's pace.
            if (ms > 0 && ms < longestMs_)
                intervalMs_ = intervalMs_ < 0 ? ms : intervalMs_ * 0.875 + ms * 0.125;
        }
        last_ = t;
        havePicture_ = true;
    }

    int waitMs() const {
        if (intervalMs_ < 0) return longestMs_;
        const double wait = intervalMs_ * PicturesMissed;
        return static_cast<int>(
            std::clamp(wait, static_cast<double>(floorMs_), static_cast<double>(longestMs_)));
    }

    // Pictures that may be missing in a row before the stream counts as silent.
    static constexpr double PicturesMissed = 4.0;

private:
    int longestMs_;
    int floorMs_;
    double intervalMs_ = -1; // smoothed picture interval; -1 until known
    Clock::time_point last_{};
    bool havePicture_ = false;
};

} // namespace video

// What four door phones that send pictures just under the 8 MiB bound cost
// while each records a whole call (100 frames) and after the files are written.
// Prints the figures; fails when the recordings take memory without bound.
#include "VideoFixtures.h"
#include "support/TestEnv.h"
#include "video/AviRecorder.h"
#include "video/MjpegClient.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// VmRSS / VmHWM of this process in KiB.
long statusKiB(const std::string& field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Streams one picture over and over to every client until the client goes.
class HostileDoorPhone {
public:
    explicit HostileDoorPhone(std::string part) : part_(std::move(part)) {
        uint16_t port = 0;
        listen_ = testenv::listenLoopback(&port);
        port_ = std::to_string(port);
        acceptor_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listen_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) streams_.emplace_back([this, fd] { stream(fd); });
            }
        });
    }
    ~HostileDoorPhone() {
        stop_ = true;
        acceptor_.join();
        for (auto& t : streams_)
            t.join();
        ::close(listen_);
    }
    const std::string& port() const { return port_; }

private:
    void stream(int fd) {
        char buf[4096];
        (void)::recv(fd, buf, sizeof buf, 0); // the request
        std::string out = vfix::StreamHead;
        while (!stop_) {
            out += part_;
            size_t at = 0;
            while (at < out.size() && !stop_) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const ssize_t n = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                at += static_cast<size_t>(n);
            }
            out.clear();
        }
        ::close(fd);
    }

    std::string part_;
    int listen_ = -1;
    std::string port_;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> streams_; // only the acceptor touches this until it is joined
};

} // namespace

TEST(RecordMemory, FourPanelsRecordingHostilePicturesStayBounded) {
    constexpr int Panels = 4;
#if defined(__SANITIZE_ADDRESS__)
    // Under the address checker the figures say nothing (below): the path is
    // run with a tenth of a call.
    constexpr int Frames = AviCollection::Capacity / 10;
#else
    constexpr int Frames = AviCollection::Capacity;
#endif
    const std::string hostile = vfix::padJpeg(vfix::makeJpeg(640, 480), 8 * 1024 * 1024 - 4096);
    ASSERT_GT(hostile.size(), 8u * 1024 * 1024 - 4100);
    HostileDoorPhone device(vfix::part(hostile));
    const std::string dir = testenv::makeTempDir("avi");

    const long before = statusKiB("VmRSS");
    std::atomic<int> ended{0}; // before the clients, which report into it until they are joined
    std::vector<std::unique_ptr<MjpegClient>> clients;
    for (int i = 0; i < Panels; ++i) {
        auto c = std::make_unique<MjpegClient>();
        c->address = "127.0.0.1";
        c->port = device.port();
        c->stateChanged = [&ended](ChannelState s) {
            if (s == ChannelState::Down) ++ended;
        };
        c->beginRecording();
        c->start();
        clients.push_back(std::move(c));
    }
    // A whole call: every recording full. Each picture becomes a sample on a
    // video thread of background priority, so on a busy machine this takes
    // minutes; the bound only stops a hang.
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
            for (auto& c : clients)
                if (c->recordedCount() < Frames) return false;
            return true;
        },
        600000));
    const long recording = statusKiB("VmRSS");

    // The calls end: each recording becomes a file, as the window has it done.
    std::vector<std::thread> recorders;
    std::vector<std::string> counts; // frames of each recording, as ffprobe prints them
    for (auto& c : clients) {
        auto frames = c->endRecording();
        ASSERT_TRUE(frames);
        auto rec = std::make_shared<AviRecorder>();
        counts.push_back(std::to_string(frames->Count) + "\n");
        rec->frames = std::move(*frames);
        rec->folder = dir;
        rec->caption = "Gate";
        recorders.emplace_back([rec] { rec->run(); });
    }
    for (auto& t : recorders)
        t.join();
    const long peak = statusKiB("VmHWM");
    // Video goes on after the call (as it does in a panel); the recordings' memory is back.
    const long after = statusKiB("VmRSS");
    for (auto& c : clients)
        c->requestStop();
    ASSERT_TRUE(testenv::waitUntil([&] { return ended == Panels; }, 20000));
    const long stopped = statusKiB("VmRSS");

    std::printf("four panels recording %zu-byte pictures, RSS in MiB: before %ld, recording (all full) %ld, "
                "peak %ld, after the files are written %ld, video stopped %ld\n",
                hostile.size(), before / 1024, recording / 1024, peak / 1024, after / 1024, stopped / 1024);
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        written.push_back(vfix::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 '" +
                                    e.path().string() + "'"));
    std::sort(written.begin(), written.end());
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(written, counts) << "every recording is a file of all its frames";
    for (const std::string& c : counts)
        EXPECT_GE(std::stoi(c), Frames);
#if defined(__SANITIZE_ADDRESS__)
    // The address checker keeps freed memory aside and adds its own: the
    // figures say nothing there, the recordings' path is still run.
    return;
#endif
    // Each client holds a few pictures in passing (receive buffer, the picture
    // being parsed, the one shown): that is the device's bound, not the
    // recording's. 100 frames kept as received would be 800 MiB a panel.
    EXPECT_LT(peak - before, 512L * 1024) << "recordings held pictures as large as the device sent them";
    EXPECT_LT(after - before, 256L * 1024) << "memory not given back after the recordings";
}

// Latency and CPU of live video at the picture sizes door phones send. For each
// size, four simulator processes stream at 25 fps into four panels on the
// window thread. For each picture it measures the time from the receive that
// brought the frame's last byte to the moment the window thread shows it. The
// baseline, measured in the same run, is four bare reader threads that receive
// the same streams and only count bytes, with the same hand-off to the window
// thread per receive that ends a frame.
// The panels' CPU is also set against decoding the pictures they showed, and
// nothing else, at the same pace: at the DCT scale the clients use, with the
// clients' resize, and whole at the full size. At the end the sizes are set
// side by side: what each costs against 640 x 480 and against its full-size
// decode, all from this run.
// Usage: bench_panel_latency [seconds a size] [WxH,WxH,...]   (loopback only)
// Default: 10 s at 640x480,1280x720,1920x1080,2560x1440; CI runs it with 2.
#include "BenchSupport.h"
#include "doorphone/GuardPanel.h"
#include "platform/Dispatch.h"
#include "platform/Net.h"
#include "video/JpegDecoder.h"
#include "video/MjpegClient.h"

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <turbojpeg.h>
#include <vector>

namespace {

using bench::Clock;
using bench::Stats;

// Pictures a panel keeps for decoding alone (20 s of its stream).
constexpr size_t MaxKeptPerPanel = 500;

// The baseline reader: receives one stream, and hands a step to the window
// thread for every receive that ends a part (it sees the trailer).
void bareReader(const std::string& address, uint16_t port, QObject* receiver, std::atomic<bool>& stop,
                std::mutex& m, Stats& stats) {
    int fd = platform::tcpConnect(address, std::to_string(port), 3000);
    if (fd < 0) return;
    const std::string request = "GET /video.mjpg HTTP/1.1\r\nUser-Agent: 1\r\nHost: " + address + "\r\n\r\n";
    platform::sendAll(fd, request.data(), request.size());
    std::vector<char> buf(50001);
    const platform::Receiver window(receiver);
    while (!stop) {
        if (platform::waitReadable(fd, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        const auto t = Clock::now();
        if (memmem(buf.data(), static_cast<size_t>(n), "--tojekonec", 11)) {
            window.postAndWait(
                [t, &m, &stats] {
                    std::lock_guard l(m);
                    stats.ms.push_back(bench::millis(Clock::now() - t));
                },
                stop);
        }
    }
    ::close(fd);
}

// What one picture size cost, measured over `seconds`.
struct SizeFigures {
    std::string size;
    int seconds = 0;
    long decoded = 0;      // pictures the panels' clients decoded while measuring
    double cores = 0;      // the process's CPU while measuring, in cores
    double panelsEach = 0; // that CPU a picture decoded, in seconds
    double scaledEach = 0; // a bare decode at the clients' DCT scale
    double stepEach = 0;   // the clients' decode and resize
    double fullEach = 0;   // a bare decode at the picture's full size
    double latencyX = 0;   // median latency, panels over bare readers
};

enum class DecodeAlone { Scaled, ClientStep, Full };

// The pictures decoded alone, and nothing else (no receive, parse, hand-off or
// display): four threads, each taking its panel's pictures at the stream's 25
// a second. The CPU a picture, or nothing when a picture failed.
std::optional<double> decodeAlone(const std::vector<std::vector<MjpegClient::JpegBytes>>& shown,
                                  DecodeAlone how) {
    std::atomic<long> count{0}, failed{0};
    const double cpu0 = bench::cpuSeconds();
    std::vector<std::thread> decoders;
    for (const auto& pictures : shown)
        decoders.emplace_back([&pictures, &count, &failed, how] {
            video::JpegDecoder decoder;
            QImage picture;
            std::vector<uint8_t> pixels;
            auto next = Clock::now();
            for (const auto& jpeg : pictures) {
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(40);
                bool ok = false;
                if (how == DecodeAlone::ClientStep) {
                    ok = MjpegClient::decodePicture(decoder, jpeg->data(), jpeg->size(), picture);
                } else if (const auto full = decoder.header(jpeg->data(), jpeg->size())) {
                    const auto s = how == DecodeAlone::Full
                                       ? *full
                                       : video::JpegDecoder::scaledNear(
                                             *full, {MjpegClient::PanelWidth, MjpegClient::PanelHeight});
                    pixels.resize(static_cast<size_t>(s.width) * 4 * static_cast<size_t>(s.height));
                    ok = decoder.decode(jpeg->data(), jpeg->size(), pixels.data(), s, s.width * 4, TJPF_BGRX);
                }
                ++(ok ? count : failed);
            }
        });
    for (auto& t : decoders)
        t.join();
    if (failed != 0 || count == 0) return std::nullopt;
    return (bench::cpuSeconds() - cpu0) / static_cast<double>(count);
}

std::optional<SizeFigures> measureSize(const std::string& size, int seconds, uint16_t basePort) {
    SizeFigures f;
    f.size = size;
    f.seconds = seconds;
    std::printf("== %s, four streams\n", size.c_str());
    bench::Simulators sims;
    for (int n = 1; n <= 4; ++n)
        if (!sims.start("127.0.0." + std::to_string(n), static_cast<uint16_t>(basePort + n), size)) {
            std::fprintf(stderr, "cannot start the simulator %s\n", VN_SIM_PROGRAM);
            return std::nullopt;
        }
    bench::runFor(500);

    // Baseline: bare readers.
    Stats bare;
    std::mutex m;
    {
        QObject receiver;
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        const double cpu0 = bench::cpuSeconds();
        for (int n = 1; n <= 4; ++n)
            readers.emplace_back(bareReader, "127.0.0." + std::to_string(n),
                                 static_cast<uint16_t>(basePort + n), &receiver, std::ref(stop), std::ref(m),
                                 std::ref(bare));
        bench::runFor(seconds * 1000);
        const double cpu = bench::cpuSeconds() - cpu0;
        stop = true;
        bench::runFor(200);
        for (auto& t : readers)
            t.join();
        std::printf("baseline (bare readers): %zu frames, median %.3f ms, p95 %.3f ms, CPU %.3f cores\n",
                    bare.size(), bare.percentile(0.5), bare.percentile(0.95), cpu / seconds);
    }

    // The panels.
    Stats ours;
    std::map<const void*, Clock::time_point> lastByte;
    bool measuring = false; // window thread only
    // The pictures each panel showed while measuring (window thread only).
    std::vector<std::vector<MjpegClient::JpegBytes>> shown(4);
    long decodedWhileMeasuring = 0; // under m
    std::vector<std::unique_ptr<GuardPanel>> panels;
    for (int n = 1; n <= 4; ++n) {
        auto p = std::make_unique<GuardPanel>();
        p->setDeviceName("YOX" + std::to_string(n));
        p->setAddress("127.0.0." + std::to_string(n));
        p->setPort(std::to_string(basePort + n));
        p->setMonitored(true);
        p->testHooks().echo = [](const std::string&, int) { return true; };
        p->testHooks().frameReceived =
            [&m, &lastByte, &decodedWhileMeasuring](const MjpegClient::JpegBytes& jpeg, Clock::time_point t) {
                std::lock_guard l(m);
                lastByte[jpeg.get()] = t;
                ++decodedWhileMeasuring;
            };
        p->testHooks().pictureShown =
            [&m, &lastByte, &ours, &measuring,
             &kept = shown[static_cast<size_t>(n - 1)]](const MjpegClient::JpegBytes& jpeg) {
                const auto now = Clock::now();
                if (measuring && kept.size() < MaxKeptPerPanel) kept.push_back(jpeg);
                std::lock_guard l(m);
                auto it = lastByte.find(jpeg.get());
                if (it == lastByte.end()) return;
                ours.ms.push_back(bench::millis(now - it->second));
                lastByte.erase(it);
            };
        p->show();
        p->restart();
        panels.push_back(std::move(p));
    }
    bench::runFor(2500); // ping, events and video come up
    {
        std::lock_guard l(m);
        ours.ms.clear();
        decodedWhileMeasuring = 0;
    }
    measuring = true;
    const double cpu0 = bench::cpuSeconds();
    const double window0 = bench::cpuSeconds(RUSAGE_THREAD);
    bench::runFor(seconds * 1000);
    const double cpu = bench::cpuSeconds() - cpu0;
    const double windowCpu = bench::cpuSeconds(RUSAGE_THREAD) - window0;
    measuring = false;
    {
        std::lock_guard l(m);
        f.decoded = decodedWhileMeasuring;
    }
    f.cores = cpu / seconds;
    f.latencyX = bare.percentile(0.5) > 0 ? ours.percentile(0.5) / bare.percentile(0.5) : 0.0;
    std::printf("panels: %zu frames, median %.3f ms, p95 %.3f ms, CPU %.3f cores (window thread %.3f)\n",
                ours.size(), ours.percentile(0.5), ours.percentile(0.95), f.cores, windowCpu / seconds);
    std::printf("ratio panels/baseline: median latency %.2fx\n", f.latencyX);
    panels.clear();
    bench::runFor(300);

    const auto scaled = decodeAlone(shown, DecodeAlone::Scaled);
    const auto step = decodeAlone(shown, DecodeAlone::ClientStep);
    const auto full = decodeAlone(shown, DecodeAlone::Full);
    if (!scaled || !step || !full || f.decoded == 0) {
        std::printf("decoding alone failed (%ld pictures decoded by the panels)\n", f.decoded);
        return std::nullopt;
    }
    f.panelsEach = cpu / static_cast<double>(f.decoded);
    f.scaledEach = *scaled;
    f.stepEach = *step;
    f.fullEach = *full;
    std::printf("CPU a picture: panels %.3f ms (%ld pictures), bare decode at the clients' scale %.3f ms, "
                "decode and resize %.3f ms, full-size decode %.3f ms\n",
                f.panelsEach * 1e3, f.decoded, f.scaledEach * 1e3, f.stepEach * 1e3, f.fullEach * 1e3);
    std::printf("ratio panels/bare decode: CPU %.2fx (target: at most 1.5x)\n", f.panelsEach / f.scaledEach);
    std::printf("ratio panels/decode and resize: CPU %.2fx\n", f.panelsEach / f.stepEach);
    std::printf("ratio panels/full-size decode: CPU %.2fx\n", f.panelsEach / f.fullEach);
    return f;
}

std::vector<std::string> sizesFrom(const std::string& list) {
    std::vector<std::string> sizes;
    std::stringstream in(list);
    for (std::string s; std::getline(in, s, ',');)
        if (!s.empty()) sizes.push_back(s);
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    const auto sizes = sizesFrom(argc > 2 ? argv[2] : "640x480,1280x720,1920x1080,2560x1440");
    std::printf("load average at start: %s\n", bench::loadAverage().c_str());
    std::vector<SizeFigures> figures;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Ports of their own for each size: nothing waits for the last size's to be free.
        const auto f = measureSize(sizes[i], seconds, static_cast<uint16_t>(18080 + 10 * i));
        if (!f) return 1;
        figures.push_back(*f);
    }

    // The sizes side by side, against the first (640 x 480 by default).
    const SizeFigures& base = figures.front();
    std::printf("== CPU by picture size, four streams; every figure from this run\n");
    std::printf("%-10s %9s %7s %9s %10s %9s %13s %14s\n", "size", "pictures", "cores", "x cores",
                "ms/picture", "x picture", "full decode", "x full decode");
    for (const SizeFigures& f : figures)
        std::printf("%-10s %7.1f/s %7.3f %8.2fx %10.3f %8.2fx %10.3f ms %13.2fx\n", f.size.c_str(),
                    static_cast<double>(f.decoded) / f.seconds, f.cores, f.cores / base.cores,
                    f.panelsEach * 1e3, f.panelsEach / base.panelsEach, f.fullEach * 1e3,
                    f.panelsEach / f.fullEach);
    std::printf("(x cores, x picture: against %s; x full decode: the panels' CPU a picture against a bare "
                "full-size decode of the same pictures)\n",
                base.size.c_str());
    for (const SizeFigures& f : figures)
        if (&f != &base)
            std::printf("ratio %s/%s: CPU a picture %.2fx (target: at most 2x)\n", f.size.c_str(),
                        base.size.c_str(), f.panelsEach / base.panelsEach);
    std::printf("load average at end: %s\n", bench::loadAverage().c_str());
    return 0;
}

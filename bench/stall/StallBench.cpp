// The window thread's longest stall, measured by an event-loop latency probe,
// with four panels streaming live video from simulated door phones:
//   idle      nothing done (the floor: the loop's own jitter and the pictures)
//   lock      a lock click on a door phone that dropped off the network (an
//             nftables black hole; needs root inside scripts/in-netns.sh)
//   restart   the four panels restarted as Save does, then up again
//   language  the console's three windows switched to Czech and back to English
// Usage: bench_stall [repeats]   (loopback only; short by default)
#include "Blackhole.h"
#include "app/LanguageModule.h"
#include "app/LogMailDialog.h"
#include "app/MainWindow.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "doorphone-sim/Simulator.h"
#include "doorphone/GuardPanel.h"
#include "lingo/LingoEngine.h"
#include "support/StallProbe.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int AllChannels = 2 | 4 | 8;

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < until)
        runFor(5);
    return done();
}

// The longest stall from action until done() holds (or boundMs passed).
double stallOf(const std::function<void()>& action, const std::function<bool()>& done, int boundMs,
               bool* finished = nullptr) {
    testenv::StallProbe probe;
    probe.start();
    runFor(20);
    // The action runs from the loop, as a click does.
    QTimer::singleShot(0, action);
    runFor(1);
    const bool ok = runUntil(done, boundMs);
    if (finished) *finished = ok;
    probe.stop();
    return probe.longestMs();
}

void report(const char* scenario, const std::vector<double>& ms) {
    if (ms.empty()) return;
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    std::printf("%-8s runs %zu  longest stall: median %.1f ms, max %.1f ms\n", scenario, s.size(),
                s[s.size() / 2], s.back());
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The windows' settings store makes its default folders: in a home of our own.
    char homeTemplate[] = "/tmp/vn-bench-stall-XXXXXX";
    const std::string home = ::mkdtemp(homeTemplate) ? homeTemplate : "/tmp";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    if (::chdir(VN_ASSETS_DIR) != 0) std::fprintf(stderr, "no assets folder %s\n", VN_ASSETS_DIR);

    std::vector<std::unique_ptr<doorphonesim::Simulator>> sims;
    std::vector<std::unique_ptr<GuardPanel>> panels;
    for (int n = 1; n <= 4; ++n) {
        doorphonesim::Config c;
        c.fps = 25;
        sims.push_back(std::make_unique<doorphonesim::Simulator>(c));
        if (!sims.back()->start()) {
            std::fprintf(stderr, "cannot start a simulated door phone\n");
            return 1;
        }
        auto p = std::make_unique<GuardPanel>();
        p->setDeviceName("YOX" + std::to_string(n));
        p->setAddress("127.0.0.1");
        p->setPort(std::to_string(sims.back()->port()));
        p->setMonitored(true);
        p->testHooks().echo = [](const std::string&, int) { return true; };
        p->show();
        p->restart();
        panels.push_back(std::move(p));
    }
    const auto allUp = [&] {
        for (const auto& p : panels)
            if ((p->deviceState() & AllChannels) != AllChannels || p->lastPictureBytes().empty())
                return false;
        return true;
    };
    if (!runUntil(allUp, 20000)) {
        std::fprintf(stderr, "the four panels did not come up\n");
        return 1;
    }

    std::vector<double> idle, lock, restart;
    for (int r = 0; r < repeats; ++r) {
        const auto until = Clock::now() + std::chrono::seconds(2);
        idle.push_back(stallOf([] {}, [&] { return Clock::now() >= until; }, 5000));
    }
    report("idle", idle);

    if (const std::string why = Blackhole::unavailableReason(); !why.empty()) {
        std::printf("lock     skipped: %s\n", why.c_str());
    } else {
        Blackhole cable("127.0.0.41");
        GuardPanel away;
        away.setDeviceName("YOX5");
        away.setAddress("127.0.0.41");
        away.setPort("80");
        for (int r = 0; r < repeats && cable.active(); ++r) {
            bool finished = false;
            lock.push_back(stallOf([&] { away.lock1ButtonClick(); },
                                   [&] { return !away.lockCommandRunning(); }, 10000, &finished));
            if (!finished) std::printf("lock     the command did not end within 10 s\n");
        }
        report("lock", lock);
    }

    for (int r = 0; r < repeats; ++r) {
        std::vector<int> starts;
        bool finished = false;
        restart.push_back(stallOf(
            [&] {
                starts.clear();
                for (auto& p : panels) {
                    starts.push_back(p->videoStarts());
                    p->restart();
                }
            },
            [&] {
                for (size_t i = 0; i < panels.size(); ++i)
                    if (starts.size() != panels.size() || panels[i]->videoStarts() == starts[i]) return false;
                return allUp();
            },
            20000, &finished));
        if (!finished) std::printf("restart  the panels did not come up again within 20 s\n");
    }
    report("restart", restart);

    // The console's windows as the console makes them; every text of theirs
    // is translated on the window thread.
    std::vector<double> language;
    {
        LanguageModule languages;
        languages.engine()->firstActivation();
        MainWindow window(languages);
        window.show();
        SettingsStore store(home);
        SettingsDialog dialog(store, languages, &window);
        LogMailDialog mail(languages, store, &dialog);
        for (int r = 0; r < repeats; ++r)
            for (const char* name : {"Čeština", "EN"}) {
                const QString wanted = QString::fromUtf8(name);
                language.push_back(stallOf([&] { languages.engine()->translate(wanted); },
                                           [&] { return languages.engine()->currentLanguage() == wanted; },
                                           5000));
            }
    }
    report("language", language);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}

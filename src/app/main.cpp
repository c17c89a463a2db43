// VELNORA Manager: a desk console for up to four IP door phones.
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "platform/Folders.h"
#include "platform/Sound.h"
#include "platform/Worker.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
int g_signalPipe[2] = {-1, -1};
void onTerminate(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
// How long a second start waits for the running console to answer.
constexpr int HandOverTimeoutMs = 10000;

// The pictures and sounds are loaded by bare name from the current folder: the
// build tree's assets folder when run from there, else the installed copy
// beside the program (a menu entry or autostart starts it in the home folder).
void enterAssetsFolder() {
    char here[4096];
    const std::string current = ::getcwd(here, sizeof here) ? here : "";
    const std::string folder =
        platform::installedAssetsFolder(current, platform::executableFolder(), "title_bar.png");
    if (!folder.empty() && ::chdir(folder.c_str()) != 0)
        std::fprintf(stderr, "VELNORA Manager: cannot enter %s\n", folder.c_str());
}
} // namespace

int main(int argc, char** argv) {
    // --help, --version and a wrong argument are answered before any window
    // system is needed.
    const auto commandLine = app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!commandLine.run) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.error.c_str(), stderr);
        return commandLine.exitCode;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("VELNORA Manager");
    QApplication::setApplicationDisplayName("VELNORA Manager");
    QApplication::setQuitOnLastWindowClosed(true);
    // Ties the windows to the menu entry (its name and icon in task bars).
    QGuiApplication::setDesktopFileName("velnora-manager");
    enterAssetsFolder();

    // One console per user: a second start shows the running one and ends
    // here, before it writes anything to the log or starts a SIP client.
    std::unique_ptr<SingleInstance> instance;
    if (!platform::ensureCommonAppDataFolder().empty()) {
        const std::string dataFolder = ensureDataFolder();
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        instance = std::make_unique<SingleInstance>(
            QString::fromStdString(dataFolder),
            QString::fromLocal8Bit(runtime && *runtime == '/' ? runtime : ""));
        QString problem;
        switch (instance->claim(HandOverTimeoutMs, &problem)) {
        case SingleInstance::Role::HandedOver:
            std::fprintf(stderr, "VELNORA Manager is already running: it was brought to the front.\n");
            return 0;
        case SingleInstance::Role::Unanswered:
            std::fprintf(stderr,
                         "VELNORA Manager is already running but does not answer; not starting another.\n");
            return 1;
        case SingleInstance::Role::First:
            if (!problem.isEmpty()) std::fprintf(stderr, "VELNORA Manager: %s.\n", qPrintable(problem));
            break;
        }
    }

    // The console makes and connects every part; the window shows them.
    auto console = std::make_unique<Console>();
    MainWindow& window = console->window();
    window.show();
    // The connection ends with the window, before the console goes.
    if (instance)
        QObject::connect(instance.get(), &SingleInstance::showRequested, &window, &MainWindow::showOnRequest);

    // SIGTERM and SIGINT close the window as its close button does, so the
    // log gets its stop entries, the channels are stopped and recordings are
    // written, and end the loop, as the tray's Quit does.
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::pipe2(g_signalPipe, O_CLOEXEC) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            window.quitApplication();
        });
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }

    int rc = app.exec();

    signalNotifier.reset();
    console.reset();
    // Channels the panels handed off while stopping end and are joined here,
    // before the program's static objects go; each ends within seconds of
    // its stop (a connect in progress is the longest).
    platform::drainRetired(std::chrono::seconds(10));
    platform::SoundPlayer::instance().shutdown();
    return rc;
}

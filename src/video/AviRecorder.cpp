#include "video/AviRecorder.h"

#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/Worker.h"
#include "video/AviFrame.h"
#include "video/AviWriter.h"
#include "video/JpegDecoder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

// Trimming is glibc's own allocator's. Under the address and thread checkers
// malloc is theirs and glibc's allocator is never set up; malloc_trim would set
// it up on first use, and two recorders ending at once set it up twice, which
// glibc later stops the program for ("malloc assertion failure in
// __malloc_arena_thread_freeres") when those threads end.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VN_ALLOCATOR_REPLACED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VN_ALLOCATOR_REPLACED 1
#endif
#if defined(__GLIBC__) && !defined(VN_ALLOCATOR_REPLACED)
#define VN_TRIM_AFTER_RECORDING 1
#else
#define VN_TRIM_AFTER_RECORDING 0
#endif

namespace {

// Recorders between start (or run) and their last line.
std::mutex g_runningLock;
std::condition_variable g_runningChanged;
std::vector<const AviRecorder*> g_running;

// The codes the recorder reports, as the Windows AVI services name them.
constexpr int32_t AVIERR_FILEWRITE = static_cast<int32_t>(0x8004406Eu);

std::string openErrorName(int err) {
    // Every reason the file cannot be created is a file-open failure to the
    // reader of the log, except running out of memory.
    return err == ENOMEM ? "AVIERR_MEMORY" : "AVIERR_FILEOPEN";
}

// The workers of started recorders. A recorder's worker hands itself to the
// reaper thread when its file is written; those still writing when the
// program ends are ended with it, as the window only waits for them a while
// (waitForAll). Never destroyed for that reason.
std::mutex& workersLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_map<const AviRecorder*, std::unique_ptr<platform::Worker>>& workers() {
    static auto* w = new std::unordered_map<const AviRecorder*, std::unique_ptr<platform::Worker>>;
    return *w;
}

} // namespace

void AviRecorder::start(const std::shared_ptr<AviRecorder>& self) {
    // Counted before the thread exists, so that whoever waits for the
    // recorders right after starting one also waits for this one.
    self->enter();
    // A worker that cannot start (no thread or no memory to be had) takes the
    // recorder out of the count again, and the caller learns why.
    struct UndoUnlessStarted {
        const std::shared_ptr<AviRecorder>& self;
        bool started = false;
        ~UndoUnlessStarted() {
            if (started) return;
            {
                std::lock_guard l(workersLock());
                workers().erase(self.get());
            }
            self->leave();
        }
    } undo{self};
    auto worker = std::make_unique<platform::Worker>();
    platform::Worker* w = worker.get();
    {
        std::lock_guard l(workersLock());
        workers()[self.get()] = std::move(worker);
    }
    // The job lets go of its worker only once start() has returned.
    std::promise<void> started;
    std::shared_future<void> startedDone = started.get_future().share();
    w->start([self, startedDone](std::stop_token) {
        try {
            self->runCounted();
        } catch (...) {
            self->log("AVICompressor: ERROR recording not written");
            self->leave();
        }
        startedDone.wait();
        std::unique_ptr<platform::Worker> mine;
        {
            std::lock_guard l(workersLock());
            auto it = workers().find(self.get());
            mine = std::move(it->second);
            workers().erase(it);
        }
        platform::retire(std::move(mine));
    });
    undo.started = true;
    started.set_value();
}

int AviRecorder::runningCount() {
    std::lock_guard l(g_runningLock);
    return static_cast<int>(g_running.size());
}

std::vector<std::string> AviRecorder::waitForAll(int timeoutMs) {
    std::unique_lock l(g_runningLock);
    g_runningChanged.wait_for(l, std::chrono::milliseconds(timeoutMs), [] { return g_running.empty(); });
    std::vector<std::string> left;
    for (const AviRecorder* c : g_running)
        left.push_back(c->fileLabel_);
    return left;
}

void AviRecorder::enter() {
    std::tm local{};
    const std::time_t stamp = now ? now() : std::time(nullptr);
    ::localtime_r(&stamp, &local);
    std::lock_guard l(g_runningLock);
    fileLabel_ = buildFileName(folder, caption, local);
    g_running.push_back(this);
}

void AviRecorder::leave() {
    std::lock_guard l(g_runningLock);
    g_running.erase(std::remove(g_running.begin(), g_running.end(), this), g_running.end());
    g_runningChanged.notify_all();
}

void AviRecorder::setFileLabel(const std::string& name) {
    std::lock_guard l(g_runningLock);
    fileLabel_ = name;
}

void AviRecorder::log(const std::string& text) {
    if (!logLine) return;
    if (!receiver) {
        logLine(text);
        return;
    }
    receiver.post([sink = logLine, text] { sink(text); });
}

void AviRecorder::run() {
    enter();
    runCounted();
}

void AviRecorder::runCounted() {
    log("AVICompressor: start thread");
    writeFile();
    // The frames are ours; let them go before the last line.
    frames = AviCollection{};
#if VN_TRIM_AFTER_RECORDING
    // The allocator keeps freed memory of worker threads for reuse; after a
    // recording it goes back to the system.
    ::malloc_trim(0);
#endif
    // Posted before the count drops, so that a window that waited for the
    // recorders finds every line of theirs already queued.
    log("AVICompressor: stop thread");
    leave();
}

int AviRecorder::createUnique(const std::string& base, std::string& chosen, int& err) {
    constexpr int MaxTries = 1000; // "_1000" fits the suffix room
    for (int n = 1; n <= MaxTries; ++n) {
        chosen = n == 1 ? base : withSuffix(base, n);
        const int fd = platform::createPrivateFile(chosen);
        if (fd >= 0) return fd;
        err = errno;
        if (err != EEXIST) break;
    }
    return -1;
}

void AviRecorder::writeFile() {
    const std::time_t stamp = now ? now() : std::time(nullptr);
    std::tm local{};
    ::localtime_r(&stamp, &local);
    const std::string base = buildFileName(folder, caption, local);

    int err = 0;
    const int fd = createUnique(base, fileName, err);
    if (fd >= 0) setFileLabel(fileName);
    if (fd < 0) {
        fileName = base; // the line names the file that was asked for
        log("AVICompressor: ERROR unable to create Temp AVI file. Location= \"" + fileName +
            "\" Error= " + openErrorName(err));
        return;
    }
    video::AviWriter writer(fd);
    if (!writer.begin()) {
        log("AVICompressor: ERROR unable to create AVI stream, Error= " + std::to_string(AVIERR_FILEWRITE));
        ::close(fd);
        return;
    }

    video::JpegDecoder decoder;
    std::vector<uint8_t> frame(video::AviWriter::FrameBytes, 0); // black until a frame decodes
    std::vector<uint8_t> scratch;
    const int count = std::min<int>(frames.Count, static_cast<int>(frames.AVIStream.size()));
    for (int i = 0; i < count; ++i) {
        const auto& jpeg = frames.AVIStream[static_cast<size_t>(i)];
        bool decoded = false;
        if (frames.isSample(static_cast<size_t>(i)) && jpeg.size() == frame.size()) {
            frame = jpeg; // made while recording
            decoded = true;
        } else {
            try {
                decoded = video::jpegToAviFrame(decoder, jpeg.data(), jpeg.size(), frame, scratch);
            } catch (const std::bad_alloc&) {
                decoded = false;
            }
        }
        if (!decoded) {
            char line[96];
            std::snprintf(line, sizeof line, "AVICompressor: ERROR corrupted JPEG stream number of %d", i);
            log(line);
            // The position keeps the last good picture (black before the first),
            // so later frames stay at their own time.
        }
        if (!writer.writeFrame(frame.data()))
            log("AVICompressor: ERROR unable to write Bitmap[" + std::to_string(i) +
                "] to the Stream, Error= " + std::to_string(AVIERR_FILEWRITE));
    }
    const bool closed = writer.finish();
    const bool synced = ::close(fd) == 0;
    if (closed && synced)
        log("Save AVI to " + fileName);
    else
        log("AVICompressor: ERROR unable to close AVI file, Error= " + std::to_string(AVIERR_FILEWRITE));
}

#pragma once
// The live video of one door phone: an HTTP MJPEG client on a worker thread
// that shows each picture in the panel and keeps the frames of a recording.
#include "common/SharedTypes.h"
#include "platform/Dispatch.h"
#include "platform/Worker.h"
#include "video/AviCollection.h"
#include "video/ChannelState.h"
#include "video/JpegDecoder.h"
#include "video/SilenceWait.h"

#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace video {
class MjpegParser;
struct MjpegEvent;
} // namespace video

struct VideoTimings {
    int connectTimeoutMs = 3000; // a Linux SYN retry would otherwise take two minutes
    // A wait without data this long is a silence; once the stream's pace is
    // known, four picture intervals are, but never less than silenceFloorMs.
    int silenceMs = 2000;
    int silenceFloorMs = 700;
    // Pause after a "Server Error" reply: steps x stepMs. Short, as the panel's
    // own attempts back off: video must be back soon after the device is well.
    int serverErrorSteps = 10;
    int serverErrorStepMs = 100;
    int endPauseMs = 100; // before the final "0"
};

class MjpegClient {
public:
    using JpegBytes = std::shared_ptr<const std::vector<uint8_t>>;
    // The decoded picture and the bytes it came from (JPEG data and the
    // 15-byte trailer), which the panel keeps for snapshots.
    using PictureSink = std::function<void(const QImage& picture, const JpegBytes& jpeg)>;
    // Called on the worker thread for each picture about to be handed over, with
    // the time the receive that brought its last byte returned.
    using FrameHook =
        std::function<void(const JpegBytes& jpeg, std::chrono::steady_clock::time_point lastByte)>;
    using StateSink = std::function<void(ChannelState)>;

    static constexpr size_t ReceiveSize = 50001;
    // The panel's camera image; pictures are handed over at exactly this size.
    static constexpr int PanelWidth = 384;
    static constexpr int PanelHeight = 288;

    MjpegClient();
    ~MjpegClient(); // requests the stop and joins
    MjpegClient(const MjpegClient&) = delete;
    MjpegClient& operator=(const MjpegClient&) = delete;

    // Configuration, set before start().
    std::string address;  // also the Host header
    std::string port;     // decimal
    std::string password; // Basic authorization token, or empty for none
    PictureSink pictureReady;
    TextSink logLine;
    StateSink stateChanged;      // Up on each new connection's request, Down once at the end
    platform::Receiver receiver; // when set, sinks run on its thread; otherwise directly
    VideoTimings timings;
    FrameHook frameReceived; // optional; for latency figures

    // Runs the client on its worker at idle priority.
    void start();
    // Asks the run to end: nothing but the final Down is delivered from now on.
    void requestStop() { worker_.requestStop(); }
    void stopAndJoin() { worker_.stopAndJoin(); }
    // True once the run has ended (asked to, or given up by itself).
    bool finished() const { return worker_.finished(); }

    // Empties the slots, count 0, not full, recording on.
    void beginRecording();
    // When recording with at least one frame: recording off and the frames
    // handed over (moved, so the client may record again at once). Otherwise
    // nothing changes and nothing is returned.
    std::optional<AviCollection> endRecording();
    bool isRecording();
    int recordedCount();
    // Recording off and whatever it held dropped (a recording that has nothing to hand over).
    void cancelRecording();

    // Decodes one picture for the panel: at the DCT scale near the camera
    // image's size (JpegDecoder::scaledNear: a 1920 x 1080 picture at 1/4),
    // then resized here to exactly that size, as QImage::Format_RGB32, so
    // that the window thread shows it as it is (no conversion or scale per
    // paint on that thread). false when it does not decode.
    static bool decodePicture(video::JpegDecoder& decoder, const uint8_t* data, size_t size, QImage& out);

    // The request as sent, without the final empty line.
    std::string request() const;

private:
    void run(std::stop_token stop);
    void log(const std::string& text);
    void report(ChannelState state, bool waitTaken);
    bool deliverPicture(const QImage& picture, const JpegBytes& jpeg);
    // Bytes received, or 0 for a silence (or a closed connection); -1 on a stop.
    long receive(int fd, uint8_t* buffer);
    void handleChunk(const uint8_t* data, size_t size, video::MjpegParser& parser,
                     video::JpegDecoder& decoder, std::chrono::steady_clock::time_point received,
                     std::stop_token stop);
    void handlePicture(video::MjpegEvent& event, video::JpegDecoder& decoder,
                       std::chrono::steady_clock::time_point received);

    // Set once a stop is requested; shared with the calls posted to the
    // window thread, which may run after this client is gone.
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);

    // Recording state, shared with the panel: touched only under recordLock_.
    std::mutex recordLock_;
    video::SilenceWait silence_{2000, 2000}; // the worker's own; set up at the run's start
    bool recording_ = false;
    bool full_ = false;
    AviCollection frames_;

    platform::Worker worker_; // last: joined before the fields it uses go
};

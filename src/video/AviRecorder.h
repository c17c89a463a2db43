#pragma once
#include "platform/Dispatch.h"
// Turns the frames of one finished recording into an AVI file, on a worker
// thread of its own that ends when the file is written.
#include "common/SharedTypes.h"
#include "video/AviCollection.h"
#include "video/AviFileName.h"

#include <QObject>
#include <QPointer>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The file name calls (safeFileName, buildFileName, ...) come from AviFileName.
class AviRecorder : public video::AviFileName {
public:
    // Inputs, set before start.
    AviCollection frames; // the recorder's own frames
    std::string folder;   // recordings folder
    std::string caption;  // the panel's displayed name; "Guard" when empty
    TextSink logLine;
    platform::Receiver receiver; // when set, log lines run on its thread
    std::function<std::time_t()> now = [] { return std::time(nullptr); }; // the file name's stamp

    // The full name of the file being written, once chosen.
    std::string fileName;

    // Runs the recorder on a worker of its own, which keeps the object alive
    // until the file is written and is then joined off the caller's thread.
    static void start(const std::shared_ptr<AviRecorder>& self);
    // The whole run on the calling thread.
    void run();

    // Creates a visitor's picture file (owner only) named base, never
    // replacing one: an existing name gets "_2", "_3", ... A folder removed
    // since it was checked is made again. The descriptor, with chosen the name
    // taken; else -1, with chosen the last name tried and err why.
    static int createUnique(const std::string& base, std::string& chosen, int& err);

    // Recorders running now, in the whole process; a recorder counts from start.
    static int runningCount();
    // Waits until every recorder has finished or timeoutMs has passed, and
    // returns the files of those still running (the name each is writing, or
    // the name it is about to take).
    static std::vector<std::string> waitForAll(int timeoutMs);

private:
    void log(const std::string& text);
    void writeFile();
    void runCounted();
    void enter();
    void leave();
    void setFileLabel(const std::string& name);

    std::string fileLabel_; // under the running lock
};

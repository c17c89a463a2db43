#pragma once
#include "common/SharedTypes.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <string>

// The desk's one log: each entry goes to the log file in the data folder and
// is announced once as a line for the screen. Parts that take a text sink get
// sink(); the main window shows what lineLogged says.
class Logger : public QObject {
    Q_OBJECT
public:
    // folder: the data folder with a trailing '/'.
    explicit Logger(std::string folder, QObject* parent = nullptr);

    const std::string& folder() const { return folder_; }
    std::string fileName() const;

    // Window thread: the file line, then lineLogged. Never fails towards its caller.
    void log(const std::string& text);
    // Any thread: the file line only (the language engine's notes, the port check's).
    bool writeFile(const std::string& text);
    // log() as a text sink; empty calls after the logger is gone are never made
    // because its owner clears the sinks it handed out first.
    TextSink sink();

signals:
    // "date-time: text", as the on-screen log shows it.
    void lineLogged(const QString& line);
    // Once a run, on the window thread: the log file cannot be written, and why.
    void fileFailed(const QString& reason);
    // On the window thread, each time it changes: whether the log file takes
    // the lines (a full disk that got room again), and why not.
    void writeStateChanged(bool writable, const QString& reason);

private:
    std::string folder_;
    std::atomic<bool> failureTold_{false};
    std::atomic<bool> failing_{false};
};

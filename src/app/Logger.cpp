#include "app/Logger.h"

#include "app/EventLog.h"

#include <QMetaObject>

Logger::Logger(std::string folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

std::string Logger::fileName() const {
    return folder_ + LogFileName;
}

// A failed write is told once (fileFailed) and never reaches the caller: the
// writing reports its failures as values, so nothing here throws but running
// out of memory, which no caller could answer either.
void Logger::log(const std::string& text) {
    writeFile(text);
    emit lineLogged(QString::fromStdString(logDateTimeText() + ": " + escapeControlCharacters(text)));
}

bool Logger::writeFile(const std::string& text) {
    std::string failure;
    if (writeToLogFile(folder_, text, &failure)) {
        if (failing_.exchange(false))
            QMetaObject::invokeMethod(
                this, [this] { emit writeStateChanged(true, {}); }, Qt::QueuedConnection);
        return true;
    }
    const QString reason = QString::fromLocal8Bit(failure.c_str());
    if (!failing_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this, reason] { emit writeStateChanged(false, reason); }, Qt::QueuedConnection);
    // Said once a run, from whichever thread found it, on the logger's thread.
    if (!failureTold_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this, reason] { emit fileFailed(reason); }, Qt::QueuedConnection);
    return false;
}

TextSink Logger::sink() {
    return [this](const std::string& text) { log(text); };
}

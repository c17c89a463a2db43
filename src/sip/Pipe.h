#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// One anonymous pipe, both ends owned. Reads never wait: they take only the
// bytes already in the pipe. Both ends are close-on-exec; a child gets an end
// only through ConsoleApp's standard handles, so no unrelated child started
// by another thread keeps the pipe open.
//
// Failures are values: a call that cannot do its work returns nothing
// (std::nullopt), never throws.
class Pipe {
public:
    // size 0 = the system's default; otherwise the capacity is set to at least size bytes.
    explicit Pipe(std::size_t size = 0);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // False when the system gave no pipe (out of descriptors).
    bool isOpen() const { return readHandle_ >= 0; }
    int readHandle() const { return readHandle_; }
    int writeHandle() const { return writeHandle_; }

    // Bytes waiting in the pipe, without reading them.
    std::optional<std::size_t> available() const;
    // Reads at most the bytes waiting and at most size: the count read (0 when nothing waits).
    std::optional<std::size_t> read(void* buffer, std::size_t size);
    // The bytes waiting, but no more than count when count > 0.
    std::optional<std::vector<uint8_t>> readBytes(std::size_t count = 0);
    // Moves the bytes waiting (no more than count when count > 0) into the end
    // of the string, in pieces of at most 4096 bytes. The count moved.
    std::optional<std::size_t> copyToString(std::string& out, std::size_t count = 0);
    // The same into the stream at its position.
    std::optional<std::size_t> copyToStream(std::ostream& stream, std::size_t count = 0);
    // Writes count bytes of the stream (0 = to its end) in pieces of at most 4096 bytes.
    std::optional<std::size_t> copyFromStream(std::istream& stream, std::size_t count = 0);

    // Writes and returns the bytes written. With a non-blocking write end a
    // full pipe takes fewer bytes (possibly 0) instead of waiting. Nothing
    // when the write end is closed or the write fails.
    std::optional<std::size_t> write(const void* buffer, std::size_t size);
    void setWriteNonBlocking(bool on);
    void closeWriteHandle();

private:
    int readHandle_ = -1;
    int writeHandle_ = -1;
};

/*
 * Tests the AVI output: AviWriter's bytes field by field, jpegToAviFrame's scaling to 320x240
 * bottom-up BGR, and AviRecorder runs with their files, log lines, file names and threads. Most
 * tests build an AviCollection from generated JPEGs and run a recorder on this thread with a fixed
 * clock through record(). They then read the file back raw through sample(), or through ffprobe
 * and ffmpeg to see that other decoders accept it. The thread tests use the static start,
 * waitForAll and runningCount calls and check that the count falls back to zero.
 */
#include "VideoFixtures.h"
#include "support/TestEnv.h"
#include "video/AviFrame.h"
#include "video/AviRecorder.h"
#include "video/AviWriter.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <mutex>
#include <unistd.h>

using video::AviWriter;

namespace {

// Little-endian, read from the highest byte down, so the result does not depend on the host's byte
// order: bytes 38 00 00 00 give 56.
uint32_t u32(const std::string& f, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(f[at + static_cast<size_t>(i)]);
    return v;
}
uint16_t u16(const std::string& f, size_t at) {
    // Little-endian 16-bit value, low byte first.
    return static_cast<uint16_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8);
}

// One sample's pixels as the file holds them (bottom row first, BGR).
std::string sample(const std::string& file, int i) {
    // The movi list header (LIST, size, "movi") takes 12 bytes. Each sample is an 8-byte chunk
    // header plus FrameBytes pixels, and the last 8 skips sample i's own header. For example,
    // sample 2 starts at MoviListAt + 12 + 2 * 230408 + 8.
    const size_t at = AviWriter::MoviListAt + 12 + static_cast<size_t>(i) * (8 + AviWriter::FrameBytes) + 8;
    return file.substr(at, AviWriter::FrameBytes);
}

AviCollection collection(const std::vector<std::string>& jpegs) {
    AviCollection c;
    for (const auto& j : jpegs) {
        // Each stored frame is the JPEG followed by vfix::Trailer.
        const std::string framed = j + vfix::Trailer;
        c.AVIStream.emplace_back(framed.begin(), framed.end());
    }
    // Count is set apart from AVIStream and must equal the number of frames pushed.
    c.Count = static_cast<int>(jpegs.size());
    return c;
}

struct Recorded {
    std::vector<std::string> lines;
    std::string file;
};

// A recorder run on this thread, at a fixed time: 3 March 2017 14:05:09 local.
Recorded record(AviCollection frames, const std::string& dir, const std::string& guard = "Gate") {
    auto rec = std::make_shared<AviRecorder>();
    Recorded r;
    rec->frames = std::move(frames);
    rec->folder = dir;
    rec->caption = guard;
    // Captures r by reference, which is sound because run() finishes on this thread before record
    // returns.
    rec->logLine = [&r](const std::string& s) { r.lines.push_back(s); };
    rec->now = [] {
        std::tm t{};
        // tm_year counts from 1900 and tm_mon from 0, so 117 and 2 mean 2017 and March. tm_isdst
        // of -1 lets mktime settle daylight time, so the local stamp reads 14:05:09 in any zone.
        t.tm_year = 117;
        t.tm_mon = 2;
        t.tm_mday = 3;
        t.tm_hour = 14;
        t.tm_min = 5;
        t.tm_sec = 9;
        t.tm_isdst = -1;
        return std::mktime(&t);
    };
    // run() is called directly instead of start(), so the file is written when it returns.
    rec->run();
    r.file = rec->fileName;
    return r;
}

std::string ffprobe(const std::string& file) {
    // -count_frames makes ffprobe decode every frame, so nb_read_frames is what a player can
    // actually read. The output has one key=value line per field.
    return vfix::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames -of default=nw=1 '" +
                     file + "'");
}

// The first frame as ffmpeg decodes it, top row first, RGB.
std::string firstFrameRgb(const std::string& file) {
    // The file name goes in single quotes for the shell.
    return vfix::run("ffmpeg -v error -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

bool near(int a, int b) {
    // A margin of 12 absorbs JPEG and scaling error in one colour channel.
    return std::abs(a - b) <= 12;
}

} // namespace

TEST(AviWriter, HeaderFieldsSizesAndIndex) {
    const std::string dir = testenv::makeTempDir();
    const std::string path = dir + "/w.avi";
    // O_EXCL makes sure the writer starts from a new, empty file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    AviWriter w(fd);
    ASSERT_TRUE(w.begin());
    std::vector<uint8_t> px(AviWriter::FrameBytes);
    for (int i = 0; i < 3; ++i) {
        std::memset(px.data(), 10 * (i + 1), px.size());
        ASSERT_TRUE(w.writeFrame(px.data()));
    }
    ASSERT_TRUE(w.finish());
    ::close(fd);
    const std::string f = testenv::readFile(path);

    const size_t moviData = AviWriter::MoviListAt + 12;
    const size_t idx = moviData + 3 * (8 + AviWriter::FrameBytes);
    // Expected size: the headers up to movi, 12 for the movi list header, 3 samples of 8 + 230400
    // bytes, then 8 for idx1's header and 16 per entry.
    ASSERT_EQ(f.size(), idx + 8 + 3 * 16);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    // The RIFF size leaves out the 8 bytes of "RIFF" and the size field itself.
    EXPECT_EQ(u32(f, 4), f.size() - 8);
    EXPECT_EQ(f.substr(8, 4), "AVI ");
    EXPECT_EQ(f.substr(12, 4) + f.substr(20, 4), "LISThdrl");
    // avih
    EXPECT_EQ(f.substr(24, 4), "avih");
    EXPECT_EQ(u32(f, 28), 56u);
    // 1000000 / 6 is 166666.67, stored as 166667.
    EXPECT_EQ(u32(f, 32), 166667u); // microseconds per frame at 6 fps
    EXPECT_EQ(u32(f, 44), 0x10u);   // has an index
    EXPECT_EQ(u32(f, 48), 3u);      // frames
    EXPECT_EQ(u32(f, 56), 1u);      // streams
    EXPECT_EQ(u32(f, 64), 320u);
    EXPECT_EQ(u32(f, 68), 240u);
    // strh
    EXPECT_EQ(f.substr(88, 4) + f.substr(96, 4), "LISTstrl");
    EXPECT_EQ(f.substr(100, 4), "strh");
    EXPECT_EQ(f.substr(108, 4), "vids");
    EXPECT_EQ(u32(f, 112), 0u); // no handler
    EXPECT_EQ(u32(f, 128), 1u); // scale
    EXPECT_EQ(u32(f, 132), 6u); // rate
    EXPECT_EQ(u32(f, 136), 0u); // start
    EXPECT_EQ(u32(f, 140), 3u); // length
    EXPECT_EQ(u32(f, 148), 10000u);
    EXPECT_EQ(u32(f, 152), 0u);
    // The 16-bit frame rectangle ends at 319 and 239, the last column and row of 320x240.
    EXPECT_EQ(u16(f, 160), 319);
    EXPECT_EQ(u16(f, 162), 239);
    // strf: the bitmap header
    EXPECT_EQ(f.substr(164, 4), "strf");
    EXPECT_EQ(u32(f, 168), 40u);
    EXPECT_EQ(u32(f, 172), 40u);
    EXPECT_EQ(u32(f, 176), 320u);
    EXPECT_EQ(u32(f, 180), 240u);
    EXPECT_EQ(u16(f, 184), 1);
    EXPECT_EQ(u16(f, 186), 24);
    EXPECT_EQ(u32(f, 188), 0u);
    // The image size is 320 * 240 * 3 = 230400 bytes, the same as FrameBytes.
    EXPECT_EQ(u32(f, 192), 230400u);
    // Size 6 covers "Guard" and its terminating zero byte.
    EXPECT_EQ(f.substr(212, 14), std::string("strn\x06\0\0\0Guard\0", 14));
    // movi and its samples
    EXPECT_EQ(f.substr(AviWriter::MoviListAt, 4), "LIST");
    // The movi list size counts from the "movi" fourcc up to idx1.
    EXPECT_EQ(u32(f, AviWriter::MoviListAt + 4), idx - (AviWriter::MoviListAt + 8));
    EXPECT_EQ(f.substr(AviWriter::MoviListAt + 8, 4), "movi");
    for (int i = 0; i < 3; ++i) {
        const size_t at = moviData + static_cast<size_t>(i) * (8 + AviWriter::FrameBytes);
        EXPECT_EQ(f.substr(at, 4), "00db");
        EXPECT_EQ(u32(f, at + 4), 230400u);
        EXPECT_EQ(sample(f, i), std::string(AviWriter::FrameBytes, static_cast<char>(10 * (i + 1))));
        // idx1: key frame, offset from the "movi" fourcc
        const size_t e = idx + 8 + 16 * static_cast<size_t>(i);
        EXPECT_EQ(f.substr(e, 4), "00db");
        EXPECT_EQ(u32(f, e + 4), 0x10u);
        // idx1 offsets are relative to the "movi" fourcc at MoviListAt + 8, so the first sample's
        // header is at offset 4.
        EXPECT_EQ(u32(f, e + 8), at - (AviWriter::MoviListAt + 8));
        EXPECT_EQ(u32(f, e + 12), 230400u);
    }
    EXPECT_EQ(f.substr(idx, 4), "idx1");
    // 3 entries of 16 bytes each give 48.
    EXPECT_EQ(u32(f, idx + 4), 48u);
}

TEST(AviFrame, AnySizeBecomes320x240BottomUpBgr) {
    video::JpegDecoder d;
    std::vector<uint8_t> out, scratch;
    // Top half red, bottom half blue; in the sample the bottom row comes first.
    for (auto [w, h] :
         std::vector<std::pair<int, int>>{{320, 240}, {640, 480}, {160, 120}, {1280, 720}, {352, 288}}) {
        const std::string j = vfix::makeJpeg(w, h);
        ASSERT_TRUE(
            video::jpegToAviFrame(d, reinterpret_cast<const uint8_t*>(j.data()), j.size(), out, scratch));
        ASSERT_EQ(out.size(), AviWriter::FrameBytes);
        // The offset is (row * 320 + column) * 3. Stored row 10 lies near the picture's bottom
        // because rows are stored bottom-up, and column 160 is the middle.
        const uint8_t* firstStored = &out[(10 * 320 + 160) * 3];        // near the picture's bottom
        const uint8_t* lastStored = &out[((239 - 10) * 320 + 160) * 3]; // near its top
        // In BGR, byte 0 is blue and byte 2 is red.
        EXPECT_TRUE(near(firstStored[0], 255) && near(firstStored[2], 0)) << w << "x" << h; // blue
        EXPECT_TRUE(near(lastStored[2], 255) && near(lastStored[0], 0)) << w << "x" << h;   // red
    }
    const std::string junk = "\xFF\xD8 not a picture";
    std::vector<uint8_t> keep = out;
    EXPECT_FALSE(
        video::jpegToAviFrame(d, reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), out, scratch));
    // A failed decode must leave out unchanged.
    EXPECT_EQ(out, keep);
}

TEST(AviRecorder, WritesAFilePlayersRead) {
    const std::string dir = testenv::makeTempDir();
    std::vector<std::string> jpegs(5, vfix::makeJpeg(640, 480));
    const Recorded r = record(collection(jpegs), dir);
    // The file name is the caption, an underscore, the local date, and the time with dashes,
    // ending in upper-case .AVI.
    const std::string name = dir + "/Gate_2017-03-03 14-05-09.AVI";
    EXPECT_EQ(r.file, name);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // The mode is checked as 0600 exactly, whatever the umask.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a visitor's pictures are the desk user's alone";
    EXPECT_EQ(r.lines, (std::vector<std::string>{"AVICompressor: start thread", "Save AVI to " + name,
                                                 "AVICompressor: stop thread"}));
    EXPECT_EQ(ffprobe(name), "codec_name=rawvideo\nwidth=320\nheight=240\npix_fmt=bgr24\nr_frame_rate=6/1\n"
                             "nb_read_frames=5\n");
    // Rows are stored bottom-up, so a player shows red at the top.
    const std::string rgb = firstFrameRgb(name);
    ASSERT_EQ(rgb.size(), 320u * 240 * 3);
    // ffmpeg's output is top row first in RGB, so byte 0 is the top-left red value. The last row
    // starts at 239 * 320 * 3.
    EXPECT_TRUE(near(static_cast<uint8_t>(rgb[0]), 255) && near(static_cast<uint8_t>(rgb[2]), 0));
    const size_t bottom = (239u * 320) * 3;
    EXPECT_TRUE(near(static_cast<uint8_t>(rgb[bottom]), 0) &&
                near(static_cast<uint8_t>(rgb[bottom + 2]), 255));
}

TEST(AviRecorder, OneFrameGivesOneSample) {
    const std::string dir = testenv::makeTempDir();
    const Recorded r = record(collection({vfix::makeJpeg(320, 240)}), dir);
    EXPECT_NE(ffprobe(r.file).find("nb_read_frames=1\n"), std::string::npos);
}

TEST(AviRecorder, CorruptFrameKeepsItsPositionWithThePreviousPicture) {
    const std::string dir = testenv::makeTempDir();
    std::vector<std::string> jpegs = {vfix::makeJpeg(640, 480, 0xFF0000, 0x0000FF),
                                      vfix::makeJpeg(640, 480, 0x00FF00, 0x00FF00), "\xFF\xD8garbage",
                                      vfix::makeJpeg(640, 480, 0xFFFFFF, 0xFFFFFF),
                                      vfix::makeJpeg(640, 480, 0x000000, 0x000000)};
    const Recorded r = record(collection(jpegs), dir, "");
    EXPECT_EQ(r.file, dir + "/Guard_2017-03-03 14-05-09.AVI"); // an empty name is "Guard"
    // Frames are numbered from 0 in the log, so "number of 2" is the third frame, the garbage one.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"AVICompressor: start thread",
                                                 "AVICompressor: ERROR corrupted JPEG stream number of 2",
                                                 "Save AVI to " + r.file, "AVICompressor: stop thread"}));
    EXPECT_NE(ffprobe(r.file).find("nb_read_frames=5\n"), std::string::npos);
    const std::string f = testenv::readFile(r.file);
    // The bad sample repeats the green picture before it. Sample 3 is white, so its blue byte is
    // near 255, and sample 4 is black, near 0.
    EXPECT_EQ(sample(f, 2), sample(f, 1));
    EXPECT_NE(sample(f, 3), sample(f, 1));
    EXPECT_TRUE(near(static_cast<uint8_t>(sample(f, 3)[0]), 255));
    EXPECT_TRUE(near(static_cast<uint8_t>(sample(f, 4)[0]), 0));
}

TEST(AviRecorder, FirstFrameCorruptIsBlack) {
    const std::string dir = testenv::makeTempDir();
    const Recorded r = record(collection({"junk", vfix::makeJpeg(320, 240, 0xFFFFFF, 0xFFFFFF)}), dir);
    const std::string f = testenv::readFile(r.file);
    // With no earlier picture, a corrupt first frame is stored as all zero bytes.
    EXPECT_EQ(sample(f, 0), std::string(AviWriter::FrameBytes, '\0'));
    EXPECT_NE(ffprobe(r.file).find("nb_read_frames=2\n"), std::string::npos);
}

TEST(AviRecorder, NeverOverwritesAndNeverLeavesTheFolder) {
    const std::string dir = testenv::makeTempDir();
    const std::string first = dir + "/Gate_2017-03-03 14-05-09.AVI";
    testenv::writeFile(first, "an earlier recording");
    const Recorded r2 = record(collection({vfix::makeJpeg(320, 240)}), dir);
    const Recorded r3 = record(collection({vfix::makeJpeg(320, 240)}), dir);
    EXPECT_EQ(testenv::readFile(first), "an earlier recording");
    // The existing file stays. Later runs in the same second get _2, then _3, inserted before the
    // extension.
    EXPECT_EQ(r2.file, dir + "/Gate_2017-03-03 14-05-09_2.AVI");
    EXPECT_EQ(r3.file, dir + "/Gate_2017-03-03 14-05-09_3.AVI");
    EXPECT_EQ(r3.lines.at(1), "Save AVI to " + r3.file);

    // A device-reported name with separators and control characters stays one file in the folder.
    const Recorded evil = record(collection({vfix::makeJpeg(320, 240)}), dir,
                                 "../..\\x\n\x1b"
                                 "Door");
    // Slashes, backslashes and control characters are dropped while dots stay, so
    // "../..\\x\n\x1bDoor" becomes "....xDoor" inside dir.
    EXPECT_EQ(evil.file, dir + "/....xDoor_2017-03-03 14-05-09.AVI");
    EXPECT_TRUE(std::filesystem::exists(evil.file));
}

TEST(AviRecorder, FileNames) {
    std::tm t{};
    t.tm_year = 117;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 9;
    struct Case {
        std::string dir, guard, name;
    };
    // Backslashes in the folder become forward slashes. A caption made only of removed characters
    // falls back to "Guard", like an empty one. In the last case, dropping \x01 would join
    // \xC2\x9B into a C1 control, so that pair goes as well.
    for (const Case& c : std::vector<Case>{
             {"/rec", " Gate ", "/rec/ Gate _2017-03-03 04-05-09.AVI"}, // the caption's blanks stay
             {"C:\\rec\\cam", "Gate", "C:/rec/cam/Gate_2017-03-03 04-05-09.AVI"},
             {"/rec", "", "/rec/Guard_2017-03-03 04-05-09.AVI"},
             {"/rec", "/\\\t", "/rec/Guard_2017-03-03 04-05-09.AVI"},
             {"/rec", "Brána", "/rec/Brána_2017-03-03 04-05-09.AVI"}, // bytes above 0x7F are kept
             // C1 controls (U+0080 .. U+009F) go too: U+009B starts a terminal sequence
             {"/rec", "Gate\xC2\x9B\xC2\x85", "/rec/Gate_2017-03-03 04-05-09.AVI"},
             {"/rec", "x\xC2\x01\x9Bz", "/rec/xz_2017-03-03 04-05-09.AVI"}, // nor made by a removal
         })
        EXPECT_EQ(AviRecorder::buildFileName(c.dir, c.guard, t), c.name) << c.guard;
    // The suffix goes before the dot of the file name, not the dot in the folder name.
    EXPECT_EQ(AviRecorder::withSuffix("/a.b/Gate_x.AVI", 2), "/a.b/Gate_x_2.AVI");
}

// A device may report a name of any length: the file name keeps its stamp and
// room for the suffix within the 255 bytes a file name may have, and a name is
// never cut inside a UTF-8 character.
TEST(AviRecorder, LongDeviceNamesAreShortenedToFitTheFileNameLimit) {
    std::tm t{};
    t.tm_year = 117;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    const std::string tail = "_2017-03-03 14-05-09.AVI";
    // 255 minus 5 bytes kept for a suffix such as "_1000", minus the 24-byte tail, leaves 226.
    const size_t room = 255 - 5 - tail.size(); // 226 bytes for the name
    struct Case {
        std::string guard, name;
    };
    auto times = [](const std::string& s, size_t n) {
        std::string r;
        for (size_t i = 0; i < n; ++i)
            r += s;
        return r;
    };
    // For the 3-byte case, 226 / 3 gives 75 characters with 1 byte left unused. For the 4-byte
    // case, (226 - 2) / 4 gives 56.
    for (const Case& c : std::vector<Case>{
             {std::string(room, 'a'), std::string(room, 'a')},      // fits exactly
             {std::string(room + 1, 'a'), std::string(room, 'a')},  // one byte too long
             {std::string(1000, 'b'), std::string(room, 'b')},      // far too long
             {times("\xC3\xA1", 200), times("\xC3\xA1", room / 2)}, // 2-byte letters, 226 = 113 x 2
             {"x" + times("\xC3\xA1", 200), "x" + times("\xC3\xA1", (room - 1) / 2)}, // would cut inside one
             {times("\xE9\x96\x80", 100), times("\xE9\x96\x80", room / 3)}, // 3-byte: 75 fit, 1 byte left
             {"ab" + times("\xF0\x9F\x9A\xAA", 80),
              "ab" + times("\xF0\x9F\x9A\xAA", (room - 2) / 4)}, // 4-byte
             {std::string(300, '/') + "Gate", "Gate"},           // separators go before the length counts
         }) {
        const std::string full = AviRecorder::buildFileName("/rec", c.guard, t);
        EXPECT_EQ(full, "/rec/" + c.name + tail) << c.guard.size();
        const std::string file = full.substr(5);
        // Suffix 1000 gives "_1000", the 5 bytes kept free.
        EXPECT_LE(AviRecorder::withSuffix(file, 1000).size(), 255u) << c.guard.size();
    }

    // Real files: the first and a second of the same second (suffix) are made.
    const std::string dir = testenv::makeTempDir();
    const std::string longName = times("Vchod \xC4\x8D. ", 40); // 400 bytes
    const Recorded r1 = record(collection({vfix::makeJpeg(320, 240)}), dir, longName);
    const Recorded r2 = record(collection({vfix::makeJpeg(320, 240)}), dir, longName);
    ASSERT_TRUE(std::filesystem::exists(r1.file)) << r1.lines.at(1);
    ASSERT_TRUE(std::filesystem::exists(r2.file)) << r2.lines.at(1);
    EXPECT_EQ(r1.lines.at(1), "Save AVI to " + r1.file);
    // The second run in the same second gets suffix 2 on the already shortened name.
    EXPECT_EQ(r2.file, AviRecorder::withSuffix(r1.file, 2));
    const std::string base = std::filesystem::path(r1.file).filename().string();
    EXPECT_LE(base.size(), 255u);
    EXPECT_EQ(base.substr(base.size() - tail.size()), tail);
    // Invalid UTF-8 would change on the round trip through QString, so equality shows the cut fell
    // on a character boundary.
    EXPECT_EQ(QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())).toUtf8().toStdString(),
              base)
        << "valid UTF-8";
}

// A folder removed since it was checked (deleted by hand) is made again,
// owner only, and the call is recorded.
TEST(AviRecorder, ARemovedFolderIsMadeAgainAndTheCallRecorded) {
    // Neither "removed" nor "Record" exists, so the recorder must create both levels.
    const std::string dir = testenv::makeTempDir() + "/removed/Record";
    const Recorded r = record(collection({vfix::makeJpeg(320, 240)}), dir);
    EXPECT_EQ(r.file, dir + "/Gate_2017-03-03 14-05-09.AVI");
    struct stat st {};
    // On failure the last log line is shown, since it holds any error.
    ASSERT_EQ(::stat(r.file.c_str(), &st), 0) << (r.lines.empty() ? "" : r.lines.back());
    EXPECT_GT(st.st_size, 0);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AviRecorder, AFolderThatCannotBeMadeLogsTheOpenErrorWithTheFullName) {
    const std::string base = testenv::makeTempDir();
    testenv::writeFile(base + "/file", "x");
    // A regular file in the middle of the path makes folder creation fail. The log line names the
    // full file path that was tried.
    const std::string dir = base + "/file/Record";
    const Recorded r = record(collection({vfix::makeJpeg(320, 240)}), dir);
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"AVICompressor: start thread",
                                        "AVICompressor: ERROR unable to create Temp AVI file. Location= \"" +
                                            dir + "/Gate_2017-03-03 14-05-09.AVI\" Error= AVIERR_FILEOPEN",
                                        "AVICompressor: stop thread"}));
}

TEST(AviRecorder, WaitingForTheRecordersNamesTheFilesOfThoseStillRunning) {
    const std::string dir = testenv::makeTempDir();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    auto rec = std::make_shared<AviRecorder>();
    rec->frames = collection({vfix::makeJpeg(320, 240)});
    rec->folder = dir;
    rec->caption = "Gate";
    rec->now = [] { return std::time_t{1488549909}; };
    // This runs on the recorder's thread. It blocks at the first line until release is set, which
    // keeps the recorder running.
    rec->logLine = [&](const std::string& s) { // runs on the recorder's thread: hold it at its first line
        std::unique_lock l(m);
        if (s == "AVICompressor: start thread") cv.wait(l, [&] { return release; });
    };
    AviRecorder::start(rec);
    // Gives up after about 100 ms and returns the file names of recorders still running. The name
    // is already set while the recorder waits in its first log line.
    const std::vector<std::string> left = AviRecorder::waitForAll(100);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(dir + "/Gate_", 0), 0u) << left[0];
    EXPECT_EQ(left[0].substr(left[0].size() - 4), ".AVI");
    {
        std::lock_guard l(m);
        // Set under the mutex so the wait's predicate sees it after notify_all.
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(AviRecorder::waitForAll(20000).empty());
    EXPECT_EQ(AviRecorder::runningCount(), 0);
    EXPECT_NE(ffprobe(rec->fileName).find("nb_read_frames=1\n"), std::string::npos);
}

TEST(AviRecorder, ConcurrentRecordersOnTheirOwnThreads) {
    const std::string dir = testenv::makeTempDir();
    std::mutex m;
    std::vector<std::string> lines;
    std::atomic<int> stopped{0};
    QObject receiver;
    for (int i = 0; i < 3; ++i) {
        auto rec = std::make_shared<AviRecorder>();
        rec->frames = collection({vfix::makeJpeg(640, 480), vfix::makeJpeg(320, 240)});
        rec->folder = dir;
        rec->caption = "Gate";
        rec->now = [] { return std::time_t{1488549909}; };
        // The log lines are delivered on this thread, so lines is only touched here.
        rec->receiver = &receiver; // log lines arrive on this (the window) thread
        rec->logLine = [&](const std::string& s) {
            lines.push_back(s);
            if (s == "AVICompressor: stop thread") ++stopped;
        };
        AviRecorder::start(rec);
    }
    EXPECT_TRUE(AviRecorder::waitForAll(20000).empty());
    EXPECT_EQ(AviRecorder::runningCount(), 0);
    // waitForAll returning does not mean every queued log line has arrived. waitUntil pumps the
    // event loop until all three stop lines are in.
    ASSERT_TRUE(testenv::waitUntil([&] { return stopped == 3; }, 5000));
    int saved = 0;
    for (const auto& s : lines)
        if (s.rfind("Save AVI to ", 0) == 0) {
            ++saved;
            // substr(12) strips the 12 characters of "Save AVI to ".
            EXPECT_NE(ffprobe(s.substr(12)).find("nb_read_frames=2\n"), std::string::npos) << s;
        }
    EXPECT_EQ(saved, 3);
    // All three recorders use the same caption and second, so three files show that none overwrote
    // another.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              3);
}

/*
 * Checks IniProfile as a reader and writer of Windows-style profile text and files, along with the
 * free functions parseIniInteger and isNumber. Text comes in through loadText or loadFile. It is
 * read by section and key with readString, readInteger and readBool, changed with writeString, and
 * leaves through text or saveFile. The tests fix the lookup rules (case, spaces, duplicates),
 * which integer texts count as numbers, that one write changes only its own line, which encodings
 * and line ends load, and how saving follows symbolic links and narrows the file's mode to the
 * owner.
 */
#include "app/IniProfile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(IniProfile, ReadsWithWindowsProfileRules) {
    IniProfile ini;
    // [Other] comes first so that its Key can be shown invisible from [GLOBAL]. The last line has
    // no '=' and none of the reads below asks for it.
    ini.loadText(
        "; comment\r\n[Other]\r\nKey=other\r\n[GLOBAL]\r\n  Name  =  spaced value  \r\nEmpty=\r\n"
        "Dup=first\r\ndup=second\r\nHex1=0x1F\r\nHex2=$ff\r\nNeg=-12\r\nBad=12a\r\nBig=4294967296\r\n"
        "Yes=yes\r\nTwo=2\r\nZero=0\r\nNoEquals\r\n");
    // Section and key names match without regard to case: "global" finds [GLOBAL] and "NAME" finds
    // Name. Spaces around both key and value are dropped, so "  spaced value  " reads as "spaced
    // value".
    EXPECT_EQ(ini.readString("global", "NAME", "d"), "spaced value");
    EXPECT_EQ(ini.readString("global", "Empty", "d"), "") << "a present empty value is empty text";
    EXPECT_EQ(ini.readString("global", "Missing", "d"), "d");
    EXPECT_EQ(ini.readString("global", "Key", "d"), "d") << "keys of other sections are not seen";
    // Dup and dup are one key under the case rule, and the first of them in the file wins.
    EXPECT_EQ(ini.readString("global", "dup", "d"), "first");
    struct Case {
        const char* key;
        int32_t expected;
    } cases[] = {{"Hex1", 31}, {"Hex2", 255}, {"Neg", -12},  {"Bad", 7},
                 {"Big", 7},   {"Empty", 7},  {"Missing", 7}};
    // Any value that is not a whole number within int32 gives the default 7. "12a" has a trailing
    // letter, 4294967296 is 2^32, and an empty or absent value counts the same. "0x1F" and "$ff"
    // are hexadecimal, giving 31 and 255.
    for (const auto& c : cases)
        EXPECT_EQ(ini.readInteger("global", c.key, 7), c.expected) << c.key;
    // readBool accepts numbers only: any number but 0 is true and 0 is false. A word such as yes
    // is no number, so the default comes back whichever it is.
    EXPECT_FALSE(ini.readBool("global", "Yes", false)) << "a word reads as the default";
    EXPECT_TRUE(ini.readBool("global", "Yes", true));
    EXPECT_TRUE(ini.readBool("global", "Two", false));
    EXPECT_FALSE(ini.readBool("global", "Zero", true));
}

// A number is an optional sign with decimal digits, or hex after 0x, 0X or $. Spaces anywhere,
// empty text, a prefix with no digits, and a letter O for a zero are refused. Hex is read as 32
// bits, so $FFFFFFFF is -1, while decimal must fit int32: 2147483648, one past the top, is
// refused.
TEST(IniProfile, IntegerConversionTable) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {{"80", 80},
                 {"+80", 80},
                 {"-1", -1},
                 {"0x50", 80},
                 {"0X50", 80},
                 {"$50", 80},
                 {"$FFFFFFFF", -1},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN},
                 {"2147483648", std::nullopt},
                 {"8O", std::nullopt},
                 {"", std::nullopt},
                 {"0x", std::nullopt},
                 {" 80", std::nullopt},
                 {"8 0", std::nullopt}};
    // isNumber must be true exactly where parseIniInteger returns a value, row by row.
    for (const auto& c : cases) {
        EXPECT_EQ(parseIniInteger(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(isNumber(c.text), c.value.has_value()) << '"' << c.text << '"';
    }
}

// writeString matches section and key without regard to case and replaces that line in place, with
// the key spelled as passed (Port becomes port). A new key goes after the last key of its section,
// before the blank line that follows. A new section goes at the end behind a blank line. Comments,
// blank lines and other sections stay byte for byte.
TEST(IniProfile, WritingOneKeyKeepsEverythingElse) {
    IniProfile ini;
    ini.loadText("[a]\r\nx=1\r\n\r\n[global]\r\n; note\r\nPort=80\r\nIP=1.2.3.4\r\n\r\n[z]\r\nq=9\r\n");
    ini.writeString("GLOBAL", "port", "8080");
    ini.writeString("global", "New", "v");
    ini.writeString("fresh", "k", "w");
    EXPECT_EQ(ini.text(), "[a]\r\nx=1\r\n\r\n[global]\r\n; note\r\nport=8080\r\nIP=1.2.3.4\r\nNew=v\r\n\r\n"
                          "[z]\r\nq=9\r\n\r\n[fresh]\r\nk=w\r\n");
    // Reading the written text back shows the output is itself valid profile text.
    IniProfile again;
    again.loadText(ini.text());
    EXPECT_EQ(again.readString("global", "Port", ""), "8080");
    EXPECT_EQ(again.readString("z", "q", ""), "9");
}

namespace {

// Builds UTF-16 bytes for ASCII text: the byte-order mark for the chosen order, then each
// character paired with a zero byte. For "A" big-endian that is the two mark bytes, a zero, then
// 'A'; little-endian puts the zero after 'A'.
std::string utf16(std::string_view ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (bigEndian) out.push_back('\0');
        out.push_back(c);
        if (!bigEndian) out.push_back('\0');
    }
    return out;
}

} // namespace

TEST(IniProfile, FilesSavedByWindowsEditorsAreRead) {
    const std::string plain =
        "[global]\r\nRemoteDoorPhoneIP1=127.0.0.7\r\nMyIdentity=202\r\n[LogMail]\r\nx=1\r\n";
    // crOnly is plain with the LF of each CR LF erased, so every line ends in a lone CR. In le
    // below, substr(2) cuts the second piece's byte-order mark, so the file carries one mark with
    // raw little-endian code units spliced between the pieces.
    std::string crOnly = plain;
    for (size_t at; (at = crOnly.find("\r\n")) != std::string::npos;)
        crOnly.erase(at + 1, 1);
    // "Ř" (U+0158) in UTF-16 as well, and a character beyond the first 64K (U+1F514) as a surrogate pair.
    std::string le = utf16("[global]\r\nRemoteDoorPhoneUserName1=", false) + std::string("\x58\x01", 2) +
                     "\x3D\xD8\x14\xDD" + utf16("\r\nMyIdentity=202\r\n", false).substr(2);
    struct Case {
        const char* name;
        std::string bytes;
        const char* user; // expected RemoteDoorPhoneUserName1, or nullptr: IP1 is 127.0.0.7
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + plain, nullptr},
        {"mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" + plain, nullptr},
        {"CR line ends", crOnly, nullptr},
        {"CR line ends with a mark", "\xEF\xBB\xBF" + crOnly, nullptr},
        {"LF line ends", "[global]\nRemoteDoorPhoneIP1=127.0.0.7\nMyIdentity=202\n", nullptr},
        {"UTF-16 little-endian", utf16(plain, false), nullptr},
        {"UTF-16 big-endian", utf16(plain, true), nullptr},
        {"UTF-16 with CR line ends", utf16(crOnly, false), nullptr},
        {"UTF-16 beyond Latin", le, "\xC5\x98\xF0\x9F\x94\x94"},
    };
    // Each case loads raw bytes. A case with user set reads the non-ASCII user name, the others
    // read IP1, and all read MyIdentity; "mark twice" shows a repeated UTF-8 mark is passed over
    // as well.
    for (const auto& c : cases) {
        IniProfile ini;
        ini.loadText(c.bytes);
        if (c.user) {
            EXPECT_EQ(ini.readString("global", "RemoteDoorPhoneUserName1", "<default>"), c.user) << c.name;
        } else {
            EXPECT_EQ(ini.readString("global", "RemoteDoorPhoneIP1", "<default>"), "127.0.0.7") << c.name;
        }
        EXPECT_EQ(ini.readString("global", "MyIdentity", "<default>"), "202") << c.name;
        // Written back as the desk always wrote it: 8-bit text, CR LF, no mark; one [global].
        ini.writeString("global", "MyIdentity", "203");
        const std::string text = ini.text();
        // Starting with [global] means no mark leads the output, a single [global] means the write
        // added no second section, and the first line end is CR then LF whatever the input used.
        EXPECT_EQ(text.rfind("[global]\r\n", 0), 0u) << c.name;
        EXPECT_EQ(text.find("[global]", 1), std::string::npos) << c.name;
        EXPECT_NE(text.find("\r\nMyIdentity=203\r\n"), std::string::npos) << c.name;
        EXPECT_EQ(text.find('\r', 0) + 1, text.find('\n', 0)) << c.name;
        // Loading the written text and writing it again must give the same bytes.
        IniProfile again;
        again.loadText(text);
        EXPECT_EQ(again.text(), text) << c.name;
    }
}

TEST(IniProfile, SavingWritesThroughLinksAndKeepsTheFileOwnerOnly) {
    const std::string dir = testenv::makeTempDir("ini");
    ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/data").c_str(), 0700), 0);
    testenv::writeFile(dir + "/real/settings.ini", "[global]\r\nMyIdentity=101\r\n");
    // 0644 leaves group and other bits for the save to narrow.
    ASSERT_EQ(::chmod((dir + "/real/settings.ini").c_str(), 0644), 0);
    // A relative link to a relative link.
    ASSERT_EQ(::symlink("../real/settings.ini", (dir + "/data/middle.ini").c_str()), 0);
    // VELNORA_Manager.ini points to middle.ini beside it, which points to ../real/settings.ini.
    // writeTarget joins each relative target to the directory of the link holding it and leaves
    // the .. in place, as the expected path shows.
    ASSERT_EQ(::symlink("middle.ini", (dir + "/data/VELNORA_Manager.ini").c_str()), 0);
    const std::string path = dir + "/data/VELNORA_Manager.ini";
    EXPECT_EQ(IniProfile::writeTarget(path), dir + "/data/../real/settings.ini");

    IniProfile ini;
    ASSERT_TRUE(ini.loadFile(path));
    ini.writeString("global", "MyIdentity", "102");
    // Starting at 1 shows that saveFile writes wider; it reports the mode the target had before
    // the save, 0644 here.
    unsigned wider = 1;
    std::string error;
    ASSERT_TRUE(ini.saveFile(path, &error, &wider)) << error;
    EXPECT_EQ(wider, 0644u) << "the wider mode found is reported";
    struct stat st {};
    // lstat looks at the link itself: the save wrote through both links rather than replacing
    // either with a regular file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::lstat((dir + "/data/middle.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testenv::readFile(dir + "/real/settings.ini"), "[global]\r\nMyIdentity=102\r\n");
    // stat follows the links to the real file, which is now 0600.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The second save finds 0600 already and reports 0.
    ASSERT_TRUE(ini.saveFile(path, &error, &wider)) << error;
    EXPECT_EQ(wider, 0u) << "narrowed once";
    // The .tmp name is checked beside the resolved target, not beside the link.
    EXPECT_NE(::stat((dir + "/real/settings.ini.tmp").c_str(), &st), 0) << "no temporary file is left";

    // A link to a file not made yet makes that file.
    ASSERT_EQ(::symlink((dir + "/real/new.ini").c_str(), (dir + "/data/new.ini").c_str()), 0);
    // The link dangles until this save; error is passed here but wider is not.
    ASSERT_TRUE(ini.saveFile(dir + "/data/new.ini", &error)) << error;
    EXPECT_EQ(testenv::readFile(dir + "/real/new.ini"), "[global]\r\nMyIdentity=102\r\n");
    ASSERT_EQ(::lstat((dir + "/data/new.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Narrowing on its own: only a wider mode is touched.
    testenv::writeFile(dir + "/open.ini", "x");
    ASSERT_EQ(::chmod((dir + "/open.ini").c_str(), 0664), 0);
    // narrowToOwner returns the mode it found when that had bits beyond the owner's, and leaves
    // 0600. On a file already 0600, or a narrower 0400, it returns 0 and changes nothing, so 0400
    // is never raised to 0600.
    EXPECT_EQ(IniProfile::narrowToOwner(dir + "/open.ini"), 0664u);
    ASSERT_EQ(::stat((dir + "/open.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(IniProfile::narrowToOwner(dir + "/open.ini"), 0u);
    ASSERT_EQ(::chmod((dir + "/open.ini").c_str(), 0400), 0);
    EXPECT_EQ(IniProfile::narrowToOwner(dir + "/open.ini"), 0u);
    ASSERT_EQ(::stat((dir + "/open.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
}

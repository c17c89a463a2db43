// The ring notifications against a notification service on a private bus
// (notification_server.py), and without one.
#include "desk/DesktopNotifier.h"
#include "desk/NotificationImage.h"
#include "desk/NotificationTestBus.h"
#include "support/TestEnv.h"

#include <QColor>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <memory>

namespace {

QImage solidPicture(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32) {
    QImage picture(width, height, format);
    picture.fill(colour);
    return picture;
}

uint idOf(const QJsonObject& record) {
    return static_cast<uint>(record.value("id").toInt());
}

// What the notifier said: the door phones the desk clicked, the reasons it gave up.
struct Heard {
    std::vector<int> activated;
    QStringList unavailable;
    explicit Heard(DesktopNotifier& n) {
        QObject::connect(&n, &DesktopNotifier::activated, [this](int panel) { activated.push_back(panel); });
        QObject::connect(&n, &DesktopNotifier::unavailable,
                         [this](const QString& why) { unavailable << why; });
    }
};

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus_.address().isEmpty()) << "no private dbus-daemon"; }
    PrivateBus bus_;
};

} // namespace

// The pictures a door phone gives, as a notification carries them: no larger
// than a thumbnail, in proportion, 8-bit RGB rows (RGBA with transparency).
TEST(NotificationImageTest, PicturesBecomeThumbnailsInRgbRows) {
    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
        QSize expected;
        int channels;
    };
    const Case cases[] = {
        {"VGA camera frame", {640, 480}, QImage::Format_RGB32, {256, 192}, 3},
        {"portrait", {300, 1000}, QImage::Format_RGB888, {76, 256}, 3},
        {"small picture, not enlarged", {120, 90}, QImage::Format_RGB32, {120, 90}, 3},
        {"odd width, padded rows", {101, 7}, QImage::Format_RGB32, {101, 7}, 3},
        {"transparency kept", {512, 512}, QImage::Format_ARGB32, {256, 256}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image =
            toNotificationImage(solidPicture(c.size.width(), c.size.height(), QColor(200, 30, 60), c.format));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(QSize(image->width, image->height), c.expected);
        EXPECT_EQ(image->channels, c.channels);
        EXPECT_EQ(image->hasAlpha, c.channels == 4);
        EXPECT_EQ(image->bitsPerSample, 8);
        EXPECT_GE(image->rowStride, image->width * c.channels);
        EXPECT_GE(image->pixels.size(),
                  qsizetype(image->rowStride) * (image->height - 1) + image->width * c.channels);
        // The last pixel of the last row is the picture's colour: the rows are where the stride says.
        const qsizetype last =
            qsizetype(image->rowStride) * (image->height - 1) + (image->width - 1) * c.channels;
        EXPECT_EQ(uchar(image->pixels[last]), 200);
        EXPECT_EQ(uchar(image->pixels[last + 1]), 30);
        EXPECT_EQ(uchar(image->pixels[last + 2]), 60);
    }
    EXPECT_FALSE(toNotificationImage(QImage()).has_value());
}

// A ring shows one notification a door phone, named by the caller, with the
// door phone's picture; the next ring of the same door phone replaces it, and
// a click on it asks for the console. Clicks on notifications that are not
// the console's are none of its business.
TEST_F(DesktopNotifierTest, ARingShowsItsDoorPhoneWithThePictureAndAClickBringsTheConsole) {
    NotificationTestServer server(bus_.address());
    ASSERT_TRUE(server.ready());
    DesktopNotifier notifier(bus_.connect());
    Heard heard(notifier);

    notifier.ring(1, "Door phone Back door is ringing", "19:34", solidPicture(640, 480, QColor(200, 30, 60)));
    ASSERT_TRUE(server.waitForRecords("notify", 1));
    const QJsonObject first = server.records("notify")[0];
    EXPECT_EQ(first.value("app").toString(), "VELNORA Manager");
    EXPECT_EQ(first.value("summary").toString(), "Door phone Back door is ringing");
    EXPECT_EQ(first.value("body").toString(), "19:34");
    EXPECT_EQ(first.value("replaces").toInt(), 0);
    EXPECT_EQ(first.value("actions").toArray().at(0).toString(), "default");
    EXPECT_EQ(first.value("urgency").toInt(), 2);
    const QJsonObject image = first.value("image").toObject();
    EXPECT_EQ(image.value("signature").toString(), "(iiibiiay)");
    EXPECT_EQ(image.value("width").toInt(), 256);
    EXPECT_EQ(image.value("height").toInt(), 192);
    EXPECT_EQ(image.value("channels").toInt(), 3);
    EXPECT_FALSE(image.value("has_alpha").toBool());
    EXPECT_EQ(image.value("bits_per_sample").toInt(), 8);
    EXPECT_TRUE(image.value("complete").toBool());
    EXPECT_EQ(image.value("first_pixel").toArray(), (QJsonArray{200, 30, 60}));

    // Another door phone rings.
    notifier.ring(0, "Door phone Gate is ringing", "", QImage());
    ASSERT_TRUE(server.waitForRecords("notify", 2));
    const QJsonObject gate = server.records("notify")[1];
    EXPECT_EQ(gate.value("replaces").toInt(), 0);
    EXPECT_FALSE(gate.contains("image")) << "no picture, no image";
    EXPECT_NE(idOf(gate), idOf(first));

    // The desk clicks an unknown notification, then the back door's.
    server.invokeAction(idOf(first) + idOf(gate) + 100, "default");
    server.invokeAction(idOf(gate), "other-action");
    server.invokeAction(idOf(first), "default");
    ASSERT_TRUE(testenv::waitUntil([&] { return !heard.activated.empty(); }));
    EXPECT_EQ(heard.activated, std::vector<int>{1});
    EXPECT_TRUE(heard.unavailable.isEmpty()) << heard.unavailable.join("\n").toStdString();

    notifier.ring(1, "Door phone Back door is ringing", "19:36", solidPicture(64, 48, Qt::white));
    ASSERT_TRUE(server.waitForRecords("notify", 3));
    EXPECT_EQ(static_cast<uint>(server.records("notify")[2].value("replaces").toInt()), idOf(first));
}

// Rings that come faster than the service answers: the notifier never waits
// for the bus, and when the first number comes the newest ring replaces the
// first notification instead of opening a second one; the rings in between
// were out of date already.
TEST_F(DesktopNotifierTest, RingsWhileTheFirstIsOnItsWayReplaceItWithTheNewest) {
    NotificationTestServer server(bus_.address(), /*hold=*/true);
    ASSERT_TRUE(server.ready());
    DesktopNotifier notifier(bus_.connect());

    notifier.ring(2, "first", "", QImage());
    ASSERT_TRUE(server.waitForRecords("notify", 1));
    notifier.ring(2, "second", "", QImage());
    notifier.ring(2, "third", "", QImage());
    notifier.ring(3, "other door phone", "", QImage());
    ASSERT_TRUE(server.waitForRecords("notify", 2));
    server.release();
    ASSERT_TRUE(server.waitForRecords("notify", 3));

    const auto notes = server.records("notify");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].value("summary").toString(), "first");
    EXPECT_EQ(notes[1].value("summary").toString(), "other door phone");
    EXPECT_EQ(notes[2].value("summary").toString(), "third");
    EXPECT_EQ(idOf(notes[2]), idOf(notes[0]));
    EXPECT_EQ(static_cast<uint>(notes[2].value("replaces").toInt()), idOf(notes[0]));
}

// While the console is the active window the desk sees the ring there; a
// notification the desk dismissed is not replaced but made anew; a ring dealt
// with takes its notification away.
TEST_F(DesktopNotifierTest, TheActiveConsoleIsNotInterruptedAndClosedNotificationsAreNotReused) {
    NotificationTestServer server(bus_.address());
    ASSERT_TRUE(server.ready());
    DesktopNotifier notifier(bus_.connect());

    notifier.setConsoleActive(true);
    notifier.ring(0, "while active", "", QImage());
    notifier.setConsoleActive(false);
    notifier.ring(0, "while away", "", QImage());
    ASSERT_TRUE(server.waitForRecords("notify", 1));
    const QJsonObject away = server.records("notify")[0];
    EXPECT_EQ(away.value("summary").toString(), "while away");

    server.dismiss(idOf(away));
    notifier.ring(0, "after dismissal", "", QImage());
    ASSERT_TRUE(server.waitForRecords("notify", 2));
    const QJsonObject after = server.records("notify")[1];
    EXPECT_EQ(after.value("replaces").toInt(), 0);

    notifier.withdraw(0);
    ASSERT_TRUE(server.waitForRecords("close", 1));
    EXPECT_EQ(idOf(server.records("close")[0]), idOf(after));
}

// A desktop without a notification service: rings go on as before, the
// notifier says once why it cannot notify, and a service that comes later is
// used from the next ring on.
TEST_F(DesktopNotifierTest, NoServiceIsSaidOnceAndAServiceThatComesLaterIsUsed) {
    DesktopNotifier notifier(bus_.connect());
    Heard heard(notifier);

    notifier.ring(0, "nobody listens", "", solidPicture(320, 240, Qt::gray));
    ASSERT_TRUE(testenv::waitUntil([&] { return !heard.unavailable.isEmpty(); }));
    EXPECT_TRUE(heard.unavailable[0].startsWith("Desktop notifications are unavailable: "));
    EXPECT_TRUE(heard.unavailable[0].contains("org.freedesktop.DBus.Error.ServiceUnknown"))
        << heard.unavailable[0].toStdString();
    notifier.ring(0, "nobody listens still", "", QImage());
    notifier.withdraw(0);

    NotificationTestServer server(bus_.address());
    ASSERT_TRUE(server.ready());
    notifier.ring(3, "now somebody does", "", QImage());
    ASSERT_TRUE(server.waitForRecords("notify", 1));
    // The click is heard after the answers to every earlier call.
    server.invokeAction(idOf(server.records("notify")[0]), "default");
    ASSERT_TRUE(testenv::waitUntil([&] { return !heard.activated.empty(); }));
    EXPECT_EQ(heard.activated, std::vector<int>{3});
    EXPECT_EQ(heard.unavailable.size(), 1) << heard.unavailable.join("\n").toStdString();
    EXPECT_EQ(server.records("notify").size(), 1u);
}

// No session bus at all.
TEST(DesktopNotifierNoBusTest, WithoutABusRingsAreSaidOnceToBeUnannounced) {
    const QString missing = QString::fromStdString(testenv::makeTempDir("nobus")) + "/no-socket";
    {
        DesktopNotifier notifier(QDBusConnection::connectToBus("unix:path=" + missing, "desk-test-nobus"));
        Heard heard(notifier);
        notifier.ring(1, "ring", "", solidPicture(10, 10, Qt::red));
        notifier.ring(1, "ring again", "", QImage());
        notifier.withdraw(1);
        ASSERT_EQ(heard.unavailable.size(), 1);
        EXPECT_TRUE(heard.unavailable[0].startsWith("Desktop notifications are unavailable: no session bus"))
            << heard.unavailable[0].toStdString();
        EXPECT_TRUE(heard.activated.empty());
    }
    QDBusConnection::disconnectFromBus("desk-test-nobus");
}

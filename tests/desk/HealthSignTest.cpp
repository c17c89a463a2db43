// The title bar's health sign as a desk and a screen reader meet it, and the
// tray icon's badge.
#include "desk/ui/HealthSign.h"
#include "desk/HealthMonitor.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Returns a marker string when no accessibility interface exists, so the failure shows up in the
// compared text instead of as a null dereference.
QString accessible(QWidget* w, QAccessible::Text what) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(what) : QStringLiteral("<no interface>");
}

// How many pixels of the widget's right part (beside the triangle) are not background.
int inkBesideTheGlyph(HealthSign& sign) {
    // The top-right pixel is taken as the background. Columns from x = height onward count as
    // beside the glyph, which assumes the triangle fills a square as wide as the widget is tall.
    const QImage image = sign.grab().toImage();
    const QRgb background = image.pixel(image.width() - 1, 0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = sign.height(); x < image.width(); ++x)
            ink += image.pixel(x, y) != background;
    return ink;
}

} // namespace

TEST(HealthSignTest, ShowsTheProblemsToTheEyeAndToAScreenReader) {
    QWidget titleBar;
    auto* layout = new QHBoxLayout(&titleBar);
    auto* sign = new HealthSign(&titleBar);
    layout->addWidget(sign);
    titleBar.show();
    HealthMonitor monitor;
    // Right after follow with no problems, the sign must already be hidden.
    sign->follow(&monitor);
    EXPECT_FALSE(sign->isVisible()) << "nothing shown while all is well";

    // name_ is the accessible name, the most important problem alone. description lists every
    // problem, one per line, and is also the tooltip. countShown is true only while more than one
    // problem is shown.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool visible;
        QString name_;
        QString description;
        bool countShown;
    };
    const Step steps[] = {
        {"calls lost", [&] { monitor.setCallsUnavailable("linphonec is not installed"); }, true,
         "Calls unavailable: linphonec is not installed", "Calls unavailable: linphonec is not installed",
         false},
        {"a door phone too", [&] { monitor.setDoorPhoneReachable(1, "Gate", false); }, true,
         "Calls unavailable: linphonec is not installed",
         "Calls unavailable: linphonec is not installed\nDoor phone Gate does not answer", true},
        {"calls back", [&] { monitor.clearCallsUnavailable(); }, true, "Door phone Gate does not answer",
         "Door phone Gate does not answer", false},
        {"all well", [&] { monitor.setDoorPhoneReachable(1, "Gate", true); }, false, "", "", false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(sign->isVisible(), s.visible) << s.name;
        if (!s.visible) continue;
        EXPECT_EQ(accessible(sign, QAccessible::Name), s.name_) << s.name;
        EXPECT_EQ(accessible(sign, QAccessible::Description), s.description) << s.name;
        EXPECT_EQ(sign->toolTip(), s.description) << s.name;
        // The count needs room beside the triangle, and is drawn there.
        EXPECT_EQ(sign->sizeHint().width() > sign->sizeHint().height(), s.countShown) << s.name;
        // Resizing to the size hint before grabbing makes the scanned image match the geometry the
        // sign asks for.
        sign->resize(sign->sizeHint());
        EXPECT_EQ(inkBesideTheGlyph(*sign) > 0, s.countShown) << s.name;
    }
}

TEST(HealthSignTest, AClickOrSpaceAsksForTheDetails) {
    QWidget titleBar;
    auto* sign = new HealthSign(&titleBar);
    // setProblems feeds the sign directly, without a monitor.
    sign->setProblems({"No sound device: rings are silent"});
    sign->resize(sign->sizeHint());
    titleBar.show();
    QSignalSpy clicked(sign, &HealthSign::clicked);
    QTest::mouseClick(sign, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // Space only reaches the sign once it has keyboard focus.
    sign->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sign, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(HealthSignTest, TheTrayBadgeSitsInTheLowerRightAndLeavesTheRestOfTheIcon) {
    // Running at ratio 2 checks that the badge is placed in device pixels: a 64-pixel image for a
    // 32-point icon.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap icon(QSize(32, 32) * ratio);
        icon.setDevicePixelRatio(ratio);
        icon.fill(Qt::blue);
        const QPixmap badged = withWarningBadge(icon);
        ASSERT_EQ(badged.size(), icon.size());
        EXPECT_EQ(badged.devicePixelRatio(), ratio);
        const QImage image = badged.toImage();
        const int side = image.width();
        EXPECT_EQ(image.pixelColor(side / 4, side / 4), QColor(Qt::blue)) << "upper left untouched";
        EXPECT_EQ(image.pixelColor(side - 2, 2), QColor(Qt::blue)) << "upper right untouched";
        // Below the triangle's mark, inside its body: amber, not blue.
        const QColor badge = image.pixelColor(side * 3 / 4 - side / 10, side - side / 8);
        EXPECT_GT(badge.red(), 200) << badge.name().toStdString();
        EXPECT_LT(badge.blue(), 80) << badge.name().toStdString();
    }
    QPixmap base(16, 16);
    base.fill(Qt::white);
    // The QIcon overload renders at the asked size and returns exactly that size.
    EXPECT_EQ(withWarningBadge(QIcon(base), QSize(16, 16)).size(), QSize(16, 16));
    // A null pixmap gives back a null pixmap rather than a badge on nothing.
    EXPECT_TRUE(withWarningBadge(QPixmap()).isNull());
}

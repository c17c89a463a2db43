// What the main window does with the configuration after the settings dialog
// closed, against two simulated door phones on 127.0.0.1 and 127.0.0.2.
#include "ConsoleTestSupport.h"
#include "app/AppUtils.h"
#include "app/Console.h"
#include "app/MainWindow.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "doorphone-sim/Simulator.h"
#include "doorphone/GuardPanel.h"
#include "sip/SipController.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

namespace {

class ConsoleSettings : public ::testing::Test {
protected:
    static doorphonesim::Config door(const char* address, const char* name) {
        doorphonesim::Config c;
        c.address = address;
        c.name = name;
        c.fps = 10;
        return c;
    }
    void SetUp() override {
        ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0); // pictures load by bare name
        ASSERT_TRUE(simA.start());
        ASSERT_TRUE(simB.start());
        consoletest::writeLoopbackConfig();
        console = std::make_unique<Console>();
        store = &console->settings();
        store->setText("DoorPhoneIP1Text", "127.0.0.1");
        store->setText("DoorPhoneVideoPort1Text", std::to_string(simA.port()));
        store->setText("DoorPhoneIP2Text", "127.0.0.2");
        store->setText("DoorPhoneVideoPort2Text", std::to_string(simB.port()));
        form = &console->window();
        form->show();
        console->applyStartSettings(); // the settings reach the panels, which start
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& l : consoletest::logTexts())
                std::cerr << "  log: " << l << "\n";
        console.reset();
    }
    // The panel shows the live video of the door phone of that name.
    bool watching(GuardPanel* p, const std::string& name) const {
        return (p->deviceState() & 0xE) == 0xE &&
               p->captionLabel()->text() == QString::fromStdString(" " + name + " ");
    }

    doorphonesim::Simulator simA{door("127.0.0.1", "Door A")};
    doorphonesim::Simulator simB{door("127.0.0.2", "Door B")};
    std::unique_ptr<Console> console;
    SettingsStore* store = nullptr;
    MainWindow* form = nullptr;
};

} // namespace

TEST_F(ConsoleSettings, ANewAddressMovesThePanelToTheOtherDoorPhone) {
    GuardPanel* p = form->panel(0);
    ASSERT_TRUE(testenv::waitUntil([&] { return watching(p, "Door A"); }, 8000));

    const SettingsStore before = *store;
    store->setText("DoorPhoneIP1Text", "127.0.0.2");
    store->setText("DoorPhoneVideoPort1Text", std::to_string(simB.port()));
    console->applySettings(before.value());

    EXPECT_EQ(p->address(), "127.0.0.2");
    ASSERT_TRUE(testenv::waitUntil([&] { return watching(p, "Door B"); }, 8000));
    EXPECT_TRUE(testenv::waitUntil([&] { return simA.openConnections() == 0; }, 5000))
        << "the old door phone's channels are closed";
    // A ring at the new door phone reaches the panel.
    const QImage ringing = QPixmap("button_Q7M_male_zvoni.png").toImage();
    simB.ring();
    EXPECT_TRUE(
        testenv::waitUntil([&] { return p->doorPhoneButton()->pixmap().toImage() == ringing; }, 5000));
}

TEST_F(ConsoleSettings, DoorPhoneTwoSwitchedOnIsWatchedAtOnceAndSwitchedOffStops) {
    ASSERT_TRUE(testenv::waitUntil([&] { return watching(form->panel(0), "Door A"); }, 8000));
    EXPECT_EQ(form->size(), QSize(460, 375));
    EXPECT_EQ(simB.openConnections(), 0);

    SettingsStore before = *store;
    store->setChecked("CheckBox2", true);
    console->applySettings(before.value());
    EXPECT_EQ(form->size(), QSize(920, 375)) << "the two-panel window";
    EXPECT_TRUE(form->panel(1)->isMonitored());
    EXPECT_TRUE(testenv::waitUntil([&] { return watching(form->panel(1), "Door B"); }, 8000));

    before = *store;
    store->setChecked("CheckBox2", false);
    console->applySettings(before.value());
    EXPECT_EQ(form->size(), QSize(460, 375));
    EXPECT_FALSE(form->panel(1)->isMonitored());
    EXPECT_TRUE(testenv::waitUntil([&] { return simB.openConnections() == 0; }, 5000));
    EXPECT_TRUE(watching(form->panel(0), "Door A")) << "door phone 1 is left alone";
}

TEST_F(ConsoleSettings, OptionsReachEveryPanelAndTheCallPrefixTheController) {
    const SettingsStore before = *store;
    store->setChecked("SaveToAVI", true);
    store->setChecked("SaveToJPG", true);
    store->setText("JPGDirectory", "/tmp/snaps");
    store->setText("CallPrefixText", "0#");
    console->applySettings(before.value());
    for (GuardPanel* p : form->panels()) {
        EXPECT_TRUE(p->aviEnabled());
        EXPECT_TRUE(p->jpgEnabled());
        EXPECT_EQ(p->jpgFolder(), "/tmp/snaps");
    }
    EXPECT_EQ(console->sip().callPrefix(), "0#");
}

// A settings file from a Windows desk holds the user name in Windows-1250
// bytes, which is what the door phone was given. A save in the dialog that
// changes something else must leave the credential as it was.
TEST_F(ConsoleSettings, AWindowsDeskCredentialStillOpensTheDoorPhoneAfterASave) {
    doorphonesim::Config c = door("127.0.0.3", "Door C");
    c.user = "Tom\xE1\x9A"; // "Tomáš"
    c.password = "p\xF8\xEDli\x9A";
    doorphonesim::Simulator simC(c);
    ASSERT_TRUE(simC.start());
    testenv::writeFile(
        store->iniFileName(),
        "[global]\r\nRemoteDoorPhoneIP1=127.0.0.3\r\nRemoteDoorVideoPort1=" + std::to_string(simC.port()) +
            "\r\nRemoteDoorPhoneUserName1=Tom\xE1\x9A\r\n"
            "RemoteDoorPhonePassword1=p\xF8\xEDli\x9A\r\n"
            "RemoteDoorPhoneIP2=127.0.0.2\r\nRemoteDoorVideoPort2=" +
            std::to_string(simB.port()) + "\r\n");
    store->load();
    console->applyStartSettings();
    GuardPanel* p = form->panel(0);
    ASSERT_TRUE(testenv::waitUntil([&] { return watching(p, "Door C"); }, 8000))
        << "the stored credential opens it";
    const int videoBefore = simC.videoConnections();

    // The console's own dialog: its save reaches the panels.
    SettingsDialog& dialog = console->settingsDialog();
    QObject::connect(&dialog, &SettingsDialog::messageRequested,
                     [](const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); });
    dialog.show();
    dialog.check("CheckBox2")->setChecked(true); // door phone 2 on: the save changes something else
    dialog.saveButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    EXPECT_EQ(p->password(), doorPhoneCredential("Tom\xE1\x9A", "p\xF8\xEDli\x9A"));
    EXPECT_EQ(testenv::readFile(store->iniFileName()).find("\xEF\xBF\xBD"), std::string::npos)
        << "no replacement characters in the file";
    EXPECT_TRUE(testenv::waitUntil([&] { return watching(form->panel(1), "Door B"); }, 8000));
    // Door phone 1 is reached with the same credential; had it been restarted
    // with another one, the simulator would refuse it.
    p->restart();
    EXPECT_TRUE(testenv::waitUntil(
        [&] { return simC.videoConnections() > videoBefore && watching(p, "Door C"); }, 8000));
}

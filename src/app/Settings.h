#pragma once
#include "common/DoorPhoneSettings.h"

#include <array>
#include <optional>
#include <string>

// The desk's configuration as one typed value. The settings file's keys and
// the settings dialog's control names are mapped onto these fields by one
// table (SettingsFields); nothing else in the program spells them.

// How calls go out: straight to the door phone, or through a SIP server.
// None is what a file with a negative choice gives: no choice selected.
enum class PhoneConnection { None = -1, PeerToPeer = 0, SipServer = 1 };

// The main window's panel arrangement, which follows the door phones in use.
enum class Layout { OnePanel, TwoPanels, FourPanels };

struct SipSettings {
    PhoneConnection connection = PhoneConnection::PeerToPeer;
    std::string serverAddress;
    std::string proxyAddress;
    std::string identity;
    std::string password;
    std::string callPrefix;
    std::string authId;

    bool operator==(const SipSettings&) const = default;
};

struct PopUpSettings {
    bool onCall = false; // the window comes up for a call and goes down after it
    bool always = false; // the window comes up whenever a door phone wants attention

    bool operator==(const PopUpSettings&) const = default;
};

struct RecordingSettings {
    bool saveToAvi = false;
    bool saveToJpg = false;
    std::string aviFolder;
    std::string jpgFolder;

    bool operator==(const RecordingSettings&) const = default;
};

// The account the log e-mail goes out through, as the settings file's
// [LogMail] section holds it: each key's text as the file has it, or none
// where the file has no such key (the account then takes its default, and a
// save adds no key). No dialog edits it; a site sets it in the file.
struct MailSettings {
    std::optional<std::string> host, port, user, password, from, to;

    bool operator==(const MailSettings&) const = default;
};

struct Settings {
    static constexpr int DoorPhoneCount = 4;
    std::array<DoorPhoneSettings, DoorPhoneCount> doorPhones{};
    SipSettings sip;
    PopUpSettings popUp;
    RecordingSettings recording;
    std::string language;
    MailSettings mail;

    // Door phone 1 is always watched; the layout shows as many panels as the
    // door phones switched on need (door phone 3 takes the four-panel window).
    bool doorPhoneInUse(int index) const { return index == 0 || doorPhones[static_cast<size_t>(index)].enabled; }
    Layout layout() const {
        if (doorPhones[2].enabled) return Layout::FourPanels;
        if (doorPhones[1].enabled) return Layout::TwoPanels;
        return Layout::OnePanel;
    }

    bool operator==(const Settings&) const = default;
};

// What differs between two settings values, part by part; each part applies its own.
struct SettingsChanges {
    std::array<bool, Settings::DoorPhoneCount> doorPhone{};
    bool connection = false; // peer-to-peer / SIP server
    bool sip = false;        // any SIP field, the connection included
    bool popUp = false;
    bool recording = false;
    bool layout = false;
    bool language = false;

    bool any() const {
        for (bool d : doorPhone)
            if (d) return true;
        return sip || popUp || recording || layout || language;
    }
};

SettingsChanges changesBetween(const Settings& before, const Settings& after);

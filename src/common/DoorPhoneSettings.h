#pragma once
#include <string>

// What the desk is told about one door phone: where it is, how it is opened
// and whether it is watched at all. Texts are the settings file's bytes.
struct DoorPhoneSettings {
    std::string address;
    std::string videoPort;
    std::string userName;
    std::string password;
    bool enabled = false;

    bool operator==(const DoorPhoneSettings&) const = default;
};

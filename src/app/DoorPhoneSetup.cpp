#include "app/DoorPhoneSetup.h"

#include "app/AppUtils.h"
#include "doorphone/GuardPanel.h"

void startDoorPhone(GuardPanel& panel, const DoorPhoneSettings& s, bool alwaysOn) {
    panel.setMonitored(alwaysOn || s.enabled);
    panel.setAddress(s.address);
    panel.setPort(s.videoPort);
    if (!s.userName.empty() && !s.password.empty())
        panel.setPassword(doorPhoneCredential(s.userName, s.password));
}

void applyDoorPhone(GuardPanel& panel, const DoorPhoneSettings& before, const DoorPhoneSettings& now,
                    bool alwaysOn) {
    bool restart = false;
    if (now.address != before.address) {
        panel.setAddress(now.address);
        restart = true;
    }
    if (now.userName != before.userName || now.password != before.password) {
        panel.setPassword(doorPhoneCredential(now.userName, now.password));
        restart = true;
    }
    if (now.videoPort != before.videoPort) {
        panel.setPort(now.videoPort);
        restart = true;
    }
    // A door phone switched off is stopped (and stays stopped); one switched
    // on is watched at once. One that was off already has nothing running:
    // restarting it again would only hold the window up.
    const bool enabled = alwaysOn || now.enabled;
    if (enabled != panel.isMonitored()) {
        panel.setMonitored(enabled);
        restart = true;
    }
    if (restart) panel.restart();
}

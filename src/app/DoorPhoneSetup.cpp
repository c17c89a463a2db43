#include "app/DoorPhoneSetup.h"

#include "app/AppUtils.h"
#include "doorphone/GuardPanel.h"

void StartDoorPhone(GuardPanel& panel, const DoorPhoneSettings& s, bool alwaysOn) {
    panel.SetGuardEnable(alwaysOn || s.enabled);
    panel.SetGuardIP(s.address);
    panel.SetGuardPort(s.videoPort);
    if (!s.userName.empty() && !s.password.empty())
        panel.SetGuardPassword(DoorPhoneCredential(s.userName, s.password));
}

void ApplyDoorPhone(GuardPanel& panel, const DoorPhoneSettings& before, const DoorPhoneSettings& now,
                    bool alwaysOn) {
    bool restart = false;
    if (now.address != before.address) {
        panel.SetGuardIP(now.address);
        restart = true;
    }
    if (now.userName != before.userName || now.password != before.password) {
        panel.SetGuardPassword(DoorPhoneCredential(now.userName, now.password));
        restart = true;
    }
    if (now.videoPort != before.videoPort) {
        panel.SetGuardPort(now.videoPort);
        restart = true;
    }
    // A door phone switched off is stopped (and stays stopped); one switched
    // on is watched at once. One that was off already has nothing running:
    // restarting it again would only hold the window up.
    const bool enabled = alwaysOn || now.enabled;
    if (enabled != panel.GuardEnable()) {
        panel.SetGuardEnable(enabled);
        restart = true;
    }
    if (restart) panel.Restart();
}

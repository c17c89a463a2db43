#pragma once
#include "common/DoorPhoneSettings.h"

class GuardPanel;

// A door-phone panel at start: its address, port, credential (when both parts
// are given) and whether it is watched. Door phone 1 is watched always. The
// caller restarts it.
void startDoorPhone(GuardPanel& panel, const DoorPhoneSettings& settings, bool alwaysOn);

// A door-phone panel after the settings changed: what differs reaches it, and
// it is restarted only when its address, port, credential or on/off changed.
// A panel switched off stays stopped; one that was off already is left alone.
void applyDoorPhone(GuardPanel& panel, const DoorPhoneSettings& before, const DoorPhoneSettings& now,
                    bool alwaysOn);

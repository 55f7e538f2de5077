#pragma once

namespace orbalin {

class DataStore;

// What "Copy" copies from one profile and day to another.
enum class ProfileCopyKind { None = -1, Rates = 0, Zones = 1, Both = 2 };

// Day number of "Everyday" in the copy lists; 1 … 7 are Monday … Sunday, 0 is no choice.
constexpr int CopyEveryday = 8;

struct ProfileCopyRequest {
    ProfileCopyKind Kind = ProfileCopyKind::None;
    int FromProfile = 0; // profile IDs; 0 is no choice
    int FromDay = 0;
    int ToProfile = 0;
    int ToDay = 0;
    bool IncludeSettings = false; // the box is ticked
};

// "Include Session Start and End Settings." is offered when both profiles are chosen and
// differ.
bool ProfileCopySettingsAllowed(const ProfileCopyRequest& r);
// "Copy" is offered when everything is chosen, source and target differ and the rate row is
// not being edited. Everyday can only be copied onto Everyday.
bool ProfileCopyAllowed(const ProfileCopyRequest& r, bool ratesEditing);

// Copies the rates and/or zones of the source profile and day onto the target, and the
// session settings (all but the banner) when asked and allowed, in one transaction. Rates
// and zones of the target are overwritten where they meet a source row (same day, and for
// zones the same start time); the target's other zones stay. The data store's current day
// and profile are left as they were.
void CopyProfile(DataStore& db, const ProfileCopyRequest& r);

} // namespace orbalin

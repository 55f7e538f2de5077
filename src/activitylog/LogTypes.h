#pragma once

namespace orbalin {

// Entry types of the activity log; the values are stored in the `Type` field.
enum LogType : int {
    ltServerStarted = 1,        // console started, right after listening began
    ltServerClosing = 2,        // console closing
    ltStaffLogin = 3,           // staff member logged in
    ltStaffLogout = 4,          // staff member logged out (before every change of member)
    ltSessionStart = 5,         // session started on a PC
    ltSessionExtend = 6,        // minutes added to a running session
    ltSessionEndConsole = 7,    // session ended from the console
    ltSessionEndClient = 8,     // session ended from the PC
    ltConnectionRefused = 9,    // a PC's connection refused
    ltClientConnected = 10,     // a PC connected and was accepted
    ltConnectionLost = 11,      // a PC's connection lost unexpectedly
    ltClientDisconnected = 12,  // a PC disconnected as expected
    ltDayChangeCharge = 13,     // running session charged up to the end of the day
    ltDayChangeDisconnect = 14, // PC disconnected by the console at the day change
    ltBannerClicks = 15,        // banner clicks reported by a PC
    ltTicketCreated = 16,       // ticket created
    ltTicketChanged = 17,       // minutes added to or removed from a ticket
    ltTicketLoginsRefused = 18, // a PC typed too many wrong tickets: refused for a minute
    ltCounterMessage = 19,      // a message from the counter sent to a PC (its first 50 characters)
    ltMemberLoginRefused = 20,  // a member's log-in at a PC refused (LogValue4: member name, LogValue3: why)
    ltMemberSessionStart = 21,  // a member's session started (LogValue4: member name)
    ltMemberSessionEnd = 22,    // a member's session ended, its charge taken from the balance
    ltMemberTopUp = 23,         // money paid into a member's balance at the counter
    ltMemberCorrection = 24,    // staff corrected a member's balance (LogValue3: reason)
    ltMemberLocked = 25,        // a member account locked by wrong passwords, or unlocked by staff
};

} // namespace orbalin

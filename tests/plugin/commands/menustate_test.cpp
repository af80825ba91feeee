/*
 * Checks which menu items are enabled and how three of them are worded for each mix of connection
 * switch, file status and depot membership. The statuses are filled from hand-made fstat fields,
 * and one table of cases runs them through MenuState, so no server or menu is needed.
 */
#include "plugin/commands/menustate.h"

#include "plugin/commands/filestatus.h"
#include "plugin/plugintest.h"

using plugintest::Fill;
using plugintest::Wide;

namespace {

// The flags as a string of 0/1 in flag order, for compact expectations.
std::string Flags(const MenuState& state)
{
    // Digit n is enabled[n]: "10000001111" means that flag 0 and the last four are on.
    std::string s;
    for (bool on : state.enabled)
        s += on ? '1' : '0';
    return s;
}

}  // namespace

TEST(MenuState, FollowsTheSwitchAndTheFileStatus)
{
    FileStatus none;
    FileStatus checkedIn;
    FileStatus added;
    FileStatus editedLocked;
    UniStrDict a, b, c;
    Fill(a, {{"depotFile", "//d/a.psd"}});
    Fill(b, {{"depotFile", "//d/a.psd"}, {"action", "add"}});
    // "ourLock" has an empty value, as the field says what it has to say by being there.
    Fill(c, {{"depotFile", "//d/a.psd"}, {"action", "edit"}, {"ourLock", ""}});
    checkedIn.Set(a);
    added.Set(b);
    editedLocked.Set(c);

    struct Case {
        const char* what;
        int online;
        const FileStatus* status;
        bool inDepot;
        const char* flags;
        std::u16string lock, undo, server;
    } cases[] = {
        {"off-line", 0, &checkedIn, true, "00000000000", u"Lock/Unlock File", u"Undo Add/Check Out",
         u"Connect to Ser&ver"},
        {"no document", 1, nullptr, false, "00000001111", u"Lock/Unlock File", u"Undo Add/Check Out",
         u"Disconnect from Ser&ver"},
        {"not in depot", 1, &none, false, "10000001111", u"Un&lock File", u"Undo Add/Check Out",
         u"Disconnect from Ser&ver"},
        {"checked in", 1, &checkedIn, true, "01011001111", u"Un&lock File", u"U&ndo Check Out",
         u"Disconnect from Ser&ver"},
        {"opened for add", 1, &added, true, "00111111111", u"&Lock File", u"U&ndo Add", u"Disconnect from Ser&ver"},
        {"edited, our lock", 1, &editedLocked, true, "00111111111", u"Un&lock File", u"U&ndo Check Out",
         u"Disconnect from Ser&ver"},
    };
    // All rows share the same checks, so each failure prints the row's name to tell which one
    // broke.
    for (const Case& c : cases) {
        MenuState state(c.online, c.status, c.inDepot);
        EXPECT_EQ(Flags(state), c.flags) << c.what;
        EXPECT_EQ(Wide(state.lockCaption), c.lock) << c.what;
        EXPECT_EQ(Wide(state.undoCaption), c.undo) << c.what;
        EXPECT_EQ(Wide(state.serverCaption), c.server) << c.what;
    }
}

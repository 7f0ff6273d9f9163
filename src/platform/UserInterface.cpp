/*
 * Holds the installed user interface in one static pointer, first the desktop one, which each
 * ScopedUserInterface swaps out while it lives.
 */
#include "platform/UserInterface.h"

#include "platform/DesktopUserInterface.h"

namespace {
UserInterface*& Installed() {
    static DesktopUserInterface desktop;
    static UserInterface* current = &desktop;
    return current;
}
} // namespace

UserInterface& UserInterface::Current() {
    return *Installed();
}

// Nested scopes must end in reverse order, since each restores what it saw.
ScopedUserInterface::ScopedUserInterface(UserInterface& ui) : previous_(Installed()) {
    Installed() = &ui;
}

ScopedUserInterface::~ScopedUserInterface() {
    Installed() = previous_;
}

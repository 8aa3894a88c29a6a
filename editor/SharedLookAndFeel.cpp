// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/SharedLookAndFeel.h"

#include "editor/MBCLookAndFeel.h"

namespace
{
juce::SpinLock lock;
int count = 0;
MBCLookAndFeel* instance = nullptr;
} // namespace

namespace SharedLookAndFeel
{
MBCLookAndFeel* acquire()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Post-increment: only the caller that finds the count at zero creates the instance.
    if (count++ == 0)
        instance = new MBCLookAndFeel();
    return instance;
}

void release()
{
    MBCLookAndFeel* doomed = nullptr;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // A release without a matching acquire leaves the count at zero instead of going negative.
        if (count > 0 && --count == 0)
            std::swap (doomed, instance);
    }
    // The delete runs outside the lock, after the swap has already cleared the shared pointer.
    if (doomed != nullptr)
    {
        // JUCE must not keep a default pointing at the deleted object.
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == doomed)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        delete doomed;
    }
}

int users()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return count;
}
} // namespace SharedLookAndFeel

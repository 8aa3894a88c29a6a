// Undo and redo over whole states: order, redo dropped by a new step, capacity.
#include "processor/EditHistory.h"

#include <gtest/gtest.h>

namespace
{
using History = EditHistory<int>;

// Applies undo/redo results the way the session does: the returned state becomes current.
struct Driver
{
    History history;
    int state = 0;
    // Each step records its label, the state before it and the state after it, and the driver then
    // makes the new state current.
    void change (int to, const char* label = "step") { history.add ({ label, state, to }); state = to; }
    // A null result means nothing is left to undo; otherwise the returned state is copied into the
    // current one.
    bool undo() { auto* s = history.undo(); if (s) state = *s; return s != nullptr; }
    bool redo() { auto* s = history.redo(); if (s) state = *s; return s != nullptr; }
};
} // namespace

TEST (EditHistory, UndoAndRedoWalkBackAndForthThroughTheStates)
{
    Driver d;
    EXPECT_FALSE (d.undo());
    d.change (1, "one");
    d.change (2, "two");
    d.change (3, "three");
    // The undo label names the newest step, the one undo would reverse next.
    EXPECT_EQ (d.history.undoLabel(), "three");
    EXPECT_TRUE (d.undo());
    EXPECT_EQ (d.state, 2);
    EXPECT_TRUE (d.undo());
    EXPECT_EQ (d.state, 1);
    EXPECT_EQ (d.history.redoLabel(), "two");
    EXPECT_TRUE (d.redo());
    EXPECT_EQ (d.state, 2);
    EXPECT_TRUE (d.undo());
    EXPECT_TRUE (d.undo());
    EXPECT_EQ (d.state, 0);
    EXPECT_FALSE (d.undo());
    EXPECT_EQ (d.state, 0);
    for (int expected : { 1, 2, 3 })
    {
        EXPECT_TRUE (d.redo());
        EXPECT_EQ (d.state, expected);
    }
    EXPECT_FALSE (d.redo());
}

TEST (EditHistory, ANewStepAfterUndoDropsWhatCouldHaveBeenRedone)
{
    Driver d;
    d.change (1);
    d.change (2);
    d.undo();
    // The new step is recorded on top of state 1, so undoing it returns to 1, not 2.
    d.change (7);
    EXPECT_FALSE (d.history.canRedo());
    d.undo();
    EXPECT_EQ (d.state, 1);
    d.undo();
    EXPECT_EQ (d.state, 0);
}

TEST (EditHistory, KeepsTheNewestHundredSteps)
{
    Driver d;
    for (int i = 1; i <= 250; ++i)
        d.change (i);
    int undone = 0;
    while (d.undo())
        ++undone;
    // Only the newest capacity steps survive; with a capacity of 100, undoing stops at state 150.
    EXPECT_EQ (undone, (int) History::capacity);
    // This floor keeps the test meaningful if the capacity shrinks.
    EXPECT_GE (undone, 50);
    EXPECT_EQ (d.state, 250 - (int) History::capacity);
}

// An engine made while the program starts, before other files' constants may have been
// constructed: it must be the same drum as one made later.
#include "PlayingFixtures.h"

using namespace enginetest;

namespace
{
// Built during this file's static initialisation, which the linker places before the
// engine library's own.
const BrindolinEngine EARLY (48000);

TEST (StaticInitialisation, anEngineMadeBeforeMainIsTheDefaultDrum)
{
    const BrindolinEngine later (48000);
    EXPECT_EQ (EARLY.cfg.head, "goat");
    EXPECT_EQ (EARLY.cfg.frame, "wood");
    EXPECT_EQ (EARLY.cfg.shape, "round");
    EXPECT_EQ (EARLY.cfg.jingle, "brass");
    EXPECT_EQ (EARLY.N, 16);
    EXPECT_EQ (EARLY.hLife, later.hLife) << "the head's ring length rests on the longest ring time of the table";
    EXPECT_GT (EARLY.hLife, 0);
    EXPECT_EQ (EARLY.seed, later.seed);
    EXPECT_EQ (EARLY.ma1, later.ma1);
    EXPECT_EQ (EARLY.hb, later.hb);
}
} // namespace

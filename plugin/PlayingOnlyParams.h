// The engine parameters that only playing sets, never a state: the choke (held on a pad, a key,
// a note or the sustain pedal) and the bend (the pitch wheel, which the page has no control
// for). A saved state, or the page's start, that named them would bring back a choke or a bend
// let go long before, and keep it.
#pragma once

#include "../engine/EngineParams.h"

namespace vc
{

constexpr bool isPlayingOnly (int index)
{
    return index == P_CHOKE || index == P_BEND;
}

} // namespace vc

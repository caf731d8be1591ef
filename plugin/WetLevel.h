// The room's wet level as the room control can give it: the page's room setting runs from 0 to 1
// and plays at 0.9 times that, so a level from the page or from a saved state is brought within
// 0 to 0.9, and a value that is no finite number plays no room at all.
#pragma once

#include <algorithm>
#include <cmath>

namespace vc
{

// The wet level (gain) of the room control's full setting, room 1.
constexpr double FULL_ROOM_WET = 0.9;

// A wet level within 0 to FULL_ROOM_WET; 0 for infinities and not-a-number.
inline float wetLevelWithinRoomControl (double level)
{
    return std::isfinite (level) ? (float) std::clamp (level, 0.0, FULL_ROOM_WET) : 0.0f;
}

} // namespace vc

#pragma once
// Map titles: 80 characters per slot, built on the previous slot's title for the second map of
// a broken trend.

#include "job/slot.h"

namespace eqmap {

// Builds the title of slot s into title[0..80). For a slot with task 0, title must still hold
// the title of the slot before it, prev, whose second map this slot is.
// land_ignored: rlnd < 0 (" Tocn"); ocean_ignored: rland equals bad ("Tsurf").
// REQUIRES: 0 <= s.task <= 4, 1 <= s.type <= 20, prev given when s.task is 0.
void build_title(char* title, const TaskSlot& s, const TaskSlot* prev, bool land_ignored,
                 bool ocean_ignored);

}  // namespace eqmap

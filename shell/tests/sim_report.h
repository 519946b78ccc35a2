// The console's "sim" report of a world, as a line front end prints it, for the tests that
// drive the windows (whose header cannot meet the console's in one file: both name a
// `menu_save`).
#pragma once

#include <string>

namespace kivaro {

struct world;

std::string sim_report(world* w);

} // namespace kivaro

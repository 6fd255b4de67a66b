// How a command finds its scenario: a file, or a bundled scenario by name (in the library).
#pragma once

#include "lib/scenario_arg.h"

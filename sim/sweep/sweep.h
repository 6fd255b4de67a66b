// Sweeps: a platform booted to its end under every combination of the values
// of a few options (HostBlock fields and platform-model parameters), each
// combination booted exactly as `linksim boot` boots it.
#pragma once

#include "sim/sweep/classify.h"
#include "sim/sweep/keys.h"
#include "sim/sweep/plan.h"
#include "sim/sweep/run.h"
#include "sim/sweep/values.h"

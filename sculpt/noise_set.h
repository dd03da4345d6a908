// The surface-noise settings brushes carry: the scene's NoiseSet.
#pragma once

#include "scene/noise_set.h"

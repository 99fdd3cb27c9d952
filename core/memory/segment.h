#pragma once
// Segment lives in core/base; this name is kept for code that already includes it.
#include "core/base/segment.h"

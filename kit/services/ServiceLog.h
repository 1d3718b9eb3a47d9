#pragma once
// The service stand-ins record what they receive with kit::appendServiceRecord, which lives with
// the foundation so that the system's own pages (opened URLs) record the same way.
#include "kit/foundation/ServiceRecord.h"

// The whole base-class kit for filter code: one include.
#pragma once

#include "baseclasses/BaseFilter.h"
#include "baseclasses/BaseInputPin.h"
#include "baseclasses/BaseOutputPin.h"
#include "baseclasses/BasePin.h"
#include "baseclasses/CritSec.h"
#include "baseclasses/EnumMediaTypes.h"
#include "baseclasses/EnumPins.h"
#include "baseclasses/FilterSetup.h"
#include "baseclasses/MediaType.h"
#include "baseclasses/RefTime.h"
#include "baseclasses/Unknown.h"

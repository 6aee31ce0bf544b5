// The pins of a filter by direction, for whoever connects a filter it did
// not write (an effect, the system's audio renderer) and the tests that look
// at such filters.
#pragma once

#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>
#include <vector>

// The pins of filter that face wanted, in the filter's own order, into
// found (emptied first). A pin whose direction cannot be read faces neither
// way. Answers the enumeration's failure, E_POINTER for a filter that
// answers success without an enumerator.
HRESULT pinsByDirection(IBaseFilter* filter, PIN_DIRECTION wanted, std::vector<ComPtr<IPin>>& found);

// A rendered page as the enhanced metafile that is handed over for redirect printing.
#pragma once

#include <string>

#include <win/windows.h>

namespace qvportmon {

// A page as an enhanced metafile recorded by the layer: the page bitmap stretched over the
// page's frame (EMR_STRETCHDIBITS), drawn so that its blank (white) pixels leave what lies under
// the page as it is and its inked ones cover it. Empty when the bitmap is damaged.
std::string PageMetafile(HGLOBAL dib);

}  // namespace qvportmon

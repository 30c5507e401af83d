// Pagemint: the PDF library's flat functions, with C linkage for outside callers.
#pragma once

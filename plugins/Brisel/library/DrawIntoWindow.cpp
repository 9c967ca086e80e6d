// Only in the plug-in library: its devices draw into the output window. (The plug-in's units are also linked
// into test programs, which choose their own drawing backend.)

#include "BriselWindow.h"

namespace
{
const bool drawing = (drawIntoWindow = true);
} // namespace

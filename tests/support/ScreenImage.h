#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

// The screen as the X server holds it once the toolkit's drawing has reached it, read on a connection of the test's
// own. The toolkit's screen DC is not used: after a first read in a process it hands back what the screen showed then.
// The programs that use it link X11.
wxImage ScreenImage(const wxRect& area);

// How many bytes of two pictures' RGB data differ; -1 when their sizes differ.
int DifferingBytes(const wxImage& a, const wxImage& b);

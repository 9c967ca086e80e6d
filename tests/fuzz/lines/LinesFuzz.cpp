// The line reader and the UTF-8 decoder over any bytes. Checked properties: the lines, joined with their
// separators, never hold more characters than there were bytes; a line the strict decoder took as UTF-8
// encodes back to exactly its bytes.

#include "FuzzSupport.h"

#include "Utilities/NamedStreams.h"
#include "Utilities/StringHelpers.h"

#include <wx/mstream.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	wxMemoryInputStream input(data, size);
	wxString line;
	size_t characters = 0;
	while (ReadLine(input, line))
		characters += line.length() + 1;
	if (characters > size + 1)
		std::abort();

	const wxString text = fromUTF8(reinterpret_cast<const char*>(data), size);
	if (text.length() > size)
		std::abort();
	bool ascii = true;
	for (size_t i = 0; i < size; ++i)
		ascii &= data[i] < 0x80;
	if (!ascii && text.length() < size)
	{
		// Fewer characters than bytes: it was decoded as UTF-8, so it must encode back to the same bytes.
		const wxScopedCharBuffer back = text.utf8_str();
		if (back.length() != size || std::memcmp(back.data(), data, size) != 0)
			std::abort();
	}
	return 0;
}

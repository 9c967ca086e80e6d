// The BIOS ROM directory reader over any bytes, as the BIOS selector offers every file it finds to it.

#include "FuzzSupport.h"

#include "BiosTools.h"
#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"

#include <wx/mstream.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	try
	{
		NamedStreamReader stream(new wxMemoryInputStream(data, size), L"fuzz.bin");
		u32 version = 0;
		wxString description, region;
		LoadBiosVersion(stream, version, description, region);
	}
	catch (Exception::BaseException&)
	{
		// Not a BIOS: the expected outcome for most inputs.
	}
	return 0;
}

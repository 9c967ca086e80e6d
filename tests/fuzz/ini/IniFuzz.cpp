// The ini reader with the core settings records: any bytes as an ini file, every record loaded from it, then
// saved back and loaded again (a loaded record must survive its own round trip).

#include "FuzzSupport.h"

#include "Config.h"
#include "Utilities/IniInterface.h"

#include <wx/fileconf.h>
#include <wx/mstream.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	wxMemoryInputStream input(data, size);
	wxFileConfig config(input);
	EmuSettings loaded;
	{
		IniReader reader(config);
		loaded.LoadSave(reader);
	}
	// Stream-based configurations have no file behind them: nothing is ever written to disk.
	wxMemoryInputStream nothing("", 0);
	wxFileConfig saved(nothing);
	{
		IniWriter writer(saved);
		EmuSettings copy = loaded;
		copy.LoadSave(writer);
	}
	EmuSettings reloaded;
	{
		IniReader reader(saved);
		reloaded.LoadSave(reader);
	}
	if (!(reloaded == loaded))
		std::abort(); // a value that does not survive its own save and load
	return 0;
}

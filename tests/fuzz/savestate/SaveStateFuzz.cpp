// Savestate loading over any bytes: either the machine's internal structures straight through the state loader
// (byte 0 even), or a whole savestate file through the archive loader (byte 0 odd). Both must refuse what they
// cannot use with an exception, never read past a buffer or trust a count.

#include "FuzzSupport.h"

#include "SaveState.h"
#include "SaveStateArchive.h"
#include "System/HostVmMemory.h"

#include "TempFolder.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace
{
void EnsureMachine()
{
	static const std::unique_ptr<HostVmMemory> memory = []
	{
		auto m = std::make_unique<HostVmMemory>();
		m->ReserveAll();
		m->CommitAll();
		return m;
	}();
}

const std::string& ArchivePath()
{
	static const TempFolder scratch("savestate-fuzz");
	static const std::string path = scratch.Path("state.tvs").string();
	return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	EnsureMachine();
	if (size == 0)
		return 0;
	try
	{
		if ((data[0] & 1) == 0)
		{
			SafeArray<u8> buffer(L"fuzz state");
			buffer.ExactAlloc(int(size - 1));
			if (size > 1)
				std::memcpy(buffer.GetPtr(), data + 1, size - 1);
			StateLoader loader(buffer);
			loader.FreezeBios();
			loader.FreezeAllSections();
		}
		else
		{
			std::ofstream(ArchivePath(), std::ios::binary | std::ios::trunc)
				.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
			SaveStateUnzipFromDisk(wxString::FromUTF8(ArchivePath()));
		}
	}
	catch (Exception::BaseException&)
	{
		// Refused: the expected outcome for most inputs.
	}
	return 0;
}

#include "BootFixtures.h"
#include "Elf.h"

#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

using namespace BootTest;

// The size line is a developer diagnostic: it appears only while developer logging is on.
TEST(ElfDevLog, SizeLineOnlyWithDeveloperLogging)
{
	const std::vector<u8> bytes = MakeElf(ElfHeaderFields{}, 12);
	ScratchDir dir;
	const wxString path = dir.Write("dev.elf", bytes);
	const bool saved = DevelLogEnabled;

	for (const bool on : {false, true})
	{
		SCOPED_TRACE(on ? "developer logging on" : "developer logging off");
		DevelLogEnabled = on;
		ConsoleCapture capture;
		ElfImage elf(path, bytes.size());
		EXPECT_EQ(capture.Contains(L"Initializing Elf: 64 bytes"), on) << capture.AllText();
	}
	DevelLogEnabled = saved;
}

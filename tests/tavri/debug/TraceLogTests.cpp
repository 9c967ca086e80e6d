/*
 * Checks the trace log sources: when a source counts as active, which prefix its lines carry,
 * where they are written, and how its on/off flag is saved and loaded under a key made from its
 * category and name. Sources, settings, the clocks that supply pc and cycle, and the log file are
 * global, so the fixture swaps in clocks of its own and resets the rest afterwards. The console
 * sources are checked for their descriptors and for writing whole lines.
 */
#include "debug/TraceLog.h"

#include "ScratchDir.h"

#include "ConsoleCapture.h"

#include "Config.h"
#include "IOP/R3000A.h"

#include "Utilities/IniInterface.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/fileconf.h>

#include <cstdio>
#include <string>

namespace
{
// Restores the live settings, the source flags and the log file after each test.
class TraceLogTest : public testing::Test
{
protected:
	u32 m_Pc = 0x00100000;
	u32 m_Cycle = 0x1234;
	u32 m_IopPc = 0xBFC00000;
	u32 m_IopCycle = 0xABCDEF;

	TraceCpuClock m_savedEe;
	TraceCpuClock m_savedIop;

	void SetUp() override
	{
		m_savedEe = eeTraceClock;
		m_savedIop = iopTraceClock;
		// The clocks hold pointers, not values, so a test can change m_Pc and see it in the next
		// prefix. TearDown has to put the old clocks back, because these members disappear with
		// the fixture.
		eeTraceClock = {&m_Pc, &m_Cycle};
		iopTraceClock = {&m_IopPc, &m_IopCycle};
	}

	void TearDown() override
	{
		EmuConfig = EmuSettings();
		for (int i = 0; i < TraceLogSourceCount; ++i)
			TraceLogSourceList()[i]->Enabled = false;
		eeTraceClock = m_savedEe;
		iopTraceClock = m_savedIop;
		// A test that sets LogFile leaves it open on purpose: it is closed here, also when an
		// assertion ended the test early. Closing it in the test as well would close it twice.
		if (LogFile)
		{
			fclose(LogFile);
			LogFile = nullptr;
		}
	}

	static std::string Prefix(const TraceLogSource& source)
	{
		FastFormatNarrow msg;
		source.WritePrefix(msg);
		return msg.c_str();
	}

	static std::string ReadAll(FILE* file)
	{
		std::string text;
		// Going to the start before reading, and reading on to the end, is what lets one stream
		// switch between writing and reading. It also leaves the position at the end, so later
		// lines follow the earlier ones.
		rewind(file);
		// An int, so that EOF stays distinct from a byte of value 0xFF.
		for (int c; (c = fgetc(file)) != EOF;)
			text += char(c);
		return text;
	}
};
} // namespace

TEST_F(TraceLogTest, ActivityFollowsTheSettingsAndTheKind)
{
	struct Case
	{
		TraceLogSource* source;
		bool masterSwitch;
		u32 eeBits;
		u32 iopBits;
		bool own;
		bool active;
	};
	// Bit 0 of a group's bitset turns the group on, bit 1 adds disassembly, bit 2 registers and
	// bit 3 events. KnownHw therefore needs 5 (1 + 4), DMAC needs 9 (1 + 8), and CDVD stays off
	// with 8 because bit 0 is missing. The master switch and the source's own flag must be on too.
	// SIF looks at its own flag alone.
	const Case cases[] = {
		{&SysTrace.EE.R5900, true, 1, 0, true, false},   {&SysTrace.EE.R5900, true, 3, 0, true, true},
		{&SysTrace.EE.R5900, false, 3, 0, true, false},  {&SysTrace.EE.R5900, true, 3, 0, false, false},
		{&SysTrace.EE.R5900, true, 2, 0, true, false},   {&SysTrace.EE.Bios, true, 1, 0, true, true},
		{&SysTrace.EE.Bios, true, 0, 1, true, false},    {&SysTrace.EE.VIFcode, true, 1, 0, true, true},
		{&SysTrace.EE.KnownHw, true, 3, 0, true, false}, {&SysTrace.EE.KnownHw, true, 5, 0, true, true},
		{&SysTrace.EE.DMAC, true, 7, 0, true, false},    {&SysTrace.EE.DMAC, true, 9, 0, true, true},
		{&SysTrace.IOP.Memory, true, 0, 1, true, false}, {&SysTrace.IOP.Memory, true, 0, 3, true, true},
		{&SysTrace.IOP.Memory, true, 3, 0, true, false}, {&SysTrace.IOP.Bios, true, 0, 1, true, true},
		{&SysTrace.IOP.DMAhw, true, 0, 5, true, true},   {&SysTrace.IOP.CDVD, true, 0, 9, true, true},
		{&SysTrace.IOP.CDVD, true, 0, 8, true, false},   {&SysTrace.SIF, false, 0, 0, true, true},
		{&SysTrace.SIF, true, 0xF, 0xF, false, false},
	};
	for (const Case& c : cases)
	{
		EmuConfig.Trace.Enabled = c.masterSwitch;
		EmuConfig.Trace.EE.bitset = c.eeBits;
		EmuConfig.Trace.IOP.bitset = c.iopBits;
		c.source->Enabled = c.own;
		EXPECT_EQ(c.source->IsActive(), c.active) << "case " << (&c - cases);
		c.source->Enabled = false;
	}
}

// Short tags are padded to four characters and longer ones are not cut. Pc and cycle follow as
// eight hex digits each. VIFcode adds its own text after the colon, and SIF has no prefix.
TEST_F(TraceLogTest, LinePrefixes)
{
	EXPECT_EQ(Prefix(SysTrace.EE.Bios), "EE  (00100000 00001234): ");
	EXPECT_EQ(Prefix(SysTrace.EE.MSKPATH3), "MSKPATH3(00100000 00001234): ");
	EXPECT_EQ(Prefix(SysTrace.EE.VIFcode), "VIF (00100000 00001234): vifCode_");
	EXPECT_EQ(Prefix(SysTrace.EE.DMAC), "eDmaC(00100000 00001234): ");
	EXPECT_EQ(Prefix(SysTrace.IOP.Memcards), "Mcd (bfc00000 00abcdef): ");
	EXPECT_EQ(Prefix(SysTrace.IOP.R3000A), "iDis(bfc00000 00abcdef): ");
	EXPECT_EQ(Prefix(SysTrace.SIF), "");

	// A clock without pointers prints zeros.
	eeTraceClock = {};
	EXPECT_EQ(Prefix(SysTrace.EE.Counters), "eCnt(00000000 00000000): ");
}

TEST_F(TraceLogTest, LinesGoToTheLogFile)
{
	// While no log file is set a line is dropped: it must reach neither the file that was the log before nor
	// the one that becomes the log afterwards (here the same open file, so a kept pointer would show).
	std::FILE* file = tmpfile();
	ASSERT_NE(file, nullptr);
	LogFile = file;
	// No source is switched on in this test, yet the lines arrive: Write does not look at the
	// flag, so callers have to ask IsActive first.
	SysTrace.EE.Bios.Write("first");
	LogFile = nullptr;
	SysTrace.EE.Bios.Write("dropped %d", 1);
	EXPECT_EQ(ReadAll(file), "EE  (00100000 00001234): first\n");

	LogFile = file;
	SysTrace.EE.Bios.Write("syscall %d", 0x3c);
	SysTrace.SIF.Write("sif %s", "packet");
	SysTrace.EE.VIFcode.Write("MSCAL");
	EXPECT_EQ(ReadAll(LogFile), "EE  (00100000 00001234): first\nEE  (00100000 00001234): syscall 60\nsif "
								"packet\nVIF (00100000 00001234): vifCode_MSCAL\n");
}

TEST_F(TraceLogTest, CategoriesNamesAndSettingsKeysInListOrder)
{
	// The order is that of TraceLogSourceList. SIF has an empty category, so its key starts with
	// the dot.
	const char* const expected[TraceLogSourceCount] = {
		".SIF",
		"EE.Bios",
		"EE.Memory",
		"EE.Disasm.R5900",
		"EE.Disasm.COP0",
		"EE.Disasm.FPU",
		"EE.Disasm.VUmacro",
		"EE.Disasm.Cache",
		"EE.Registers.HwRegs",
		"EE.Registers.UnknownRegs",
		"EE.Registers.DmaRegs",
		"EE.Registers.IPU",
		"EE.GIFtags",
		"EE.VIFcodes",
		"EE.MSKPATH3",
		"EE.Events.DmaCtrl",
		"EE.Events.Counters",
		"EE.Events.MFIFO",
		"EE.Events.VIF",
		"EE.Events.GIF",
		"IOP.Bios",
		"IOP.Memorycards",
		"IOP.Pad",
		"IOP.Disasm.R3000A",
		"IOP.Disasm.COP2/GPU",
		"IOP.Disasm.Memory",
		"IOP.Registers.HwRegs",
		"IOP.Registers.UnknownRegs",
		"IOP.Registers.DmaRegs",
		"IOP.Events.DmaCrl",
		"IOP.Events.Counters",
		"IOP.Events.CDVD",
	};
	for (int i = 0; i < TraceLogSourceCount; ++i)
		EXPECT_EQ(TraceLogSourceKey(*TraceLogSourceList()[i]).utf8_string(), expected[i]) << i;

	const ScratchDir folder("tavri-trace");
	const wxString path = folder.WxPath("ui.ini");
	{
		// The inner scope matters: the configuration writes its changes to the file when it is
		// destroyed, before the file is read back below.
		wxFileConfig config(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
		SysTrace.EE.COP1.Enabled = true;
		IniWriter writer(config);
		TraceLogSourcesLoadSave(writer);
	}
	std::string text;
	{
		wxFFile file(path, "rb");
		wxString contents;
		file.ReadAll(&contents);
		text = contents.utf8_string();
	}
	// The configuration reads a "/" in a key as a group separator, so the one name holding a slash
	// lands in a group of its own after the others.
	std::string keys = "[TraceLogSources]\n";
	for (const char* key : expected)
	{
		if (std::string(key) != "IOP.Disasm.COP2/GPU")
			keys += std::string(key) + (std::string(key) == "EE.Disasm.FPU" ? "=enabled\n" : "=disabled\n");
	}
	keys += "[TraceLogSources/IOP.Disasm.COP2]\nGPU=disabled\n";
	EXPECT_EQ(text, keys);

	// Both flags are set to the opposite of what the file says, so the load has to change each of
	// them. The second also shows that the key with the slash is found again.
	SysTrace.EE.COP1.Enabled = false;
	SysTrace.IOP.COP2.Enabled = true;
	{
		wxFileConfig config(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
		IniReader reader(config);
		// The same function saves and loads; the kind of Ini object passed decides which.
		TraceLogSourcesLoadSave(reader);
	}
	EXPECT_TRUE(SysTrace.EE.COP1.Enabled);
	EXPECT_FALSE(SysTrace.EE.COP0.Enabled);
	EXPECT_FALSE(SysTrace.IOP.COP2.Enabled);
}

TEST_F(TraceLogTest, DescriptorsOfBothSets)
{
	EXPECT_EQ(SysTrace.SIF.GetLabel(), L"SIF (EE <-> IOP)");
	EXPECT_FALSE(SysTrace.SIF.HasDescription());
	EXPECT_EQ(SysTrace.EE.COP2.GetName(), L"VUmacro");
	EXPECT_EQ(SysTrace.EE.COP2.GetLabel(), L"COP2/VUmacro");
	EXPECT_EQ(SysTrace.IOP.DMAC.GetDescription(), L"Actual DMA event processing and data transfer logs.");

	struct ConsoleCase
	{
		const ConsoleLogSource* source;
		const wchar_t* name;
		const wchar_t* label;
		ConsoleColor color;
	};
	const ConsoleCase consoles[] = {
		{&SysConsole.ELF, L"ELF", L"ELF", ConsoleColor::Gray},
		{&SysConsole.eeRecPerf, L"EErecPerf", L"EErec Performance", ConsoleColor::Gray},
		{&SysConsole.eeConsole, L"EEout", L"EE Console", ConsoleColor::Unchanged},
		{&SysConsole.iopConsole, L"IOPout", L"IOP Console", ConsoleColor::Unchanged},
		{&SysConsole.deci2, L"DECI2", L"DECI2 Console", ConsoleColor::Unchanged},
	};
	for (const ConsoleCase& c : consoles)
	{
		EXPECT_EQ(c.source->GetName(), c.name);
		EXPECT_EQ(c.source->GetLabel(), c.label);
		EXPECT_EQ(c.source->DefaultColor, c.color);
		EXPECT_FALSE(c.source->Enabled);
		EXPECT_TRUE(c.source->HasDescription());
	}
	EXPECT_EQ(SysConsole.ELF.GetDescription(), L"Dumps detailed information for PS2 executables (ELFs).");
}

TEST_F(TraceLogTest, PrefixesCarryTheProcessorClocks)
{
	m_Pc = 0x00100008;
	EXPECT_EQ(Prefix(SysTrace.EE.R5900), "eDis(00100008 00001234): ");

	// The IOP sources read the IOP register file itself.
	ASSERT_EQ(m_savedIop.Pc, &psxRegs.pc);
	ASSERT_EQ(m_savedIop.Cycle, &psxRegs.cycle);
	const IopRegisters saved = psxRegs;
	iopTraceClock = m_savedIop;
	psxRegs.pc = 0xBFC00180;
	psxRegs.cycle = 0x42;
	EXPECT_EQ(Prefix(SysTrace.IOP.CDVD), "CDVD(bfc00180 00000042): ");
	psxRegs = saved;
}

TEST_F(TraceLogTest, DescriptorFieldsMayBeMissing)
{
	// The three inner fields are name, label and description. A null name falls back to the label,
	// and text that is missing altogether reads as empty. A description counts as present when its
	// pointer is not null, even if the text is empty.
	const TraceSourceInfo labelOnly = {{nullptr, L"Label", nullptr}, "x"};
	const TraceSourceInfo nothing = {{nullptr, nullptr, L""}, "x"};
	const TraceLogSource a(labelOnly, TraceLogKind::EE), b(nothing, TraceLogKind::IOP_Events);
	EXPECT_EQ(a.GetName(), L"Label");
	EXPECT_EQ(b.GetName(), L"");
	EXPECT_EQ(b.GetLabel(), L"");
	EXPECT_FALSE(a.HasDescription());
	EXPECT_EQ(a.GetDescription(), L"");
	EXPECT_TRUE(b.HasDescription()); // present, though empty
	EXPECT_EQ(b.GetDescription(), L"");
	EXPECT_EQ(TraceLogSourceKey(a), L"EE.Label");
	EXPECT_EQ(TraceLogSourceKey(b), L"IOP.Events.");
}

TEST_F(TraceLogTest, ConsoleSourcesWriteWholeLines)
{
	// Created before the writes, so that it receives them.
	ConsoleCapture capture;
	SysConsole.ELF.DoWrite(L"ELF header");
	SysConsole.eeRecPerf.DoWrite(nullptr); // no text: an empty line
	// The extra parentheses keep the commas inside the braces from splitting the macro's
	// arguments.
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"ELF header", ""}));
}

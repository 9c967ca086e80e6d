/*
 * Loads five small plug-ins as shared libraries, calls them through their exported names and
 * checks their fixed answers, log lines and settings files. The plug-ins use relative paths such
 * as logs/ and inis/, so most tests first move into a scratch working folder and make those
 * folders before calling init. Three plug-ins share one parameterised suite for settings and
 * logging, and a wrapper that keeps logging on lets their register tests compare the exact lines
 * written since the last look. The pending-key tests call the key code directly, without loading a
 * library.
 */
#include "MinimalPluginSupport.h"
#include "PendingKey.h"

#include "System/SysCorePlugins.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// ------------------------------------------------------------------------------------------------------------------
// Identification, through the host's plug-in manager
// ------------------------------------------------------------------------------------------------------------------
struct IdentityCase
{
	const char* library;
	s32 id;
	u32 typebit;
	const char* name;
	// The number behind versionText: its low byte is the middle figure of the text, so 0x20007
	// reads 0.7.0 and 0x30005 reads 0.5.0. The 2, 3 or 5 in the upper half does not appear in the
	// text.
	u32 version;
	const wchar_t* versionText;
};

class MinimalIdentity : public testing::TestWithParam<IdentityCase>
{
};

TEST_P(MinimalIdentity, LoadsThroughTheManagerAndAnswersItsIdentity)
{
	const IdentityCase& c = GetParam();
	SysCorePlugins plugins;
	plugins.LoadOne(c.id, wxString::FromUTF8(MinimalPluginPath(c.library)));
	EXPECT_EQ(plugins.GetName(c.id), wxString::FromUTF8(c.name));
	EXPECT_EQ(plugins.GetVersion(c.id), c.versionText);

	// Opened a second time by the test itself, because the raw type and version numbers are asked
	// for from the exports and not through the manager.
	MinimalPlugin lib(c.library);
	EXPECT_EQ(lib.Get<KOVAgetLibTypeFn>("KOVAgetLibType")(), c.typebit);
	EXPECT_STREQ(lib.Get<KOVAgetLibNameFn>("KOVAgetLibName")(), c.name);
	for (u32 asked : {1u, 2u, 0x40u, 0xFFu})
		EXPECT_EQ(lib.Get<KOVAgetLibVersion2Fn>("KOVAgetLibVersion2")(asked), c.version) << "whatever type is asked";
	// The manager has loaded the plug-in by now, so it can do without this export.
	EXPECT_FALSE(lib.Has("KOVAsetEmuVersion"));
}

// The library name becomes the test's name, so it must be unique in the list and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
	Plugins, MinimalIdentity,
	testing::Values(IdentityCase{"Dorvin", PluginId_PAD, PluginType_PAD, "Dorvin Driver", 0x20001, L"0.1.0"},
					IdentityCase{"Surrel", PluginId_FW, PluginType_FW, "Surrel Driver", 0x20007, L"0.7.0"},
					IdentityCase{"Temlo", PluginId_USB, PluginType_USB, "Temlo Driver", 0x30007, L"0.7.0"},
					IdentityCase{"Gavrin", PluginId_DEV9, PluginType_DEV9, "Gavrin Driver", 0x30005, L"0.5.0"},
					IdentityCase{"Pellin", PluginId_CDVD, PluginType_CDVD, "Pellin Driver", 0x50006, L"0.6.0"}),
	[](const testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.library); });

// ------------------------------------------------------------------------------------------------------------------
// The text variant: Surrel, Temlo and Gavrin
// ------------------------------------------------------------------------------------------------------------------
struct TextVariantCase
{
	const char* library;
	// Joined to a suffix to form an export's name: FW and init give FWinit.
	const char* prefix; // export prefix
	const char* ini;
	// Case matters in this name: Gavrin logs to gavrin.log, though its settings are in Gavrin.ini.
	const char* log;
	// Compared with the beginning of the log, so it must hold the lines exactly, line ends
	// included.
	const char* initLines; // what init logs
	const char* about;
};

class TextVariant : public testing::TestWithParam<TextVariantCase>
{
protected:
	// The folders are made here because the tests call init straight away and expect a log in
	// logs/ and, by default, settings in inis/.
	void SetUp() override
	{
		m_lib = std::make_unique<MinimalPlugin>(GetParam().library);
		m_folder.MakeFolder("logs");
		m_folder.MakeFolder("inis");
	}
	PluginInitFn Init() const { return m_lib->Get<PluginInitFn>(std::string(GetParam().prefix) + "init"); }
	PluginShutdownFn Shutdown() const
	{
		return m_lib->Get<PluginShutdownFn>(std::string(GetParam().prefix) + "shutdown");
	}
	PluginSetDirFn SetSettingsDir() const
	{
		return m_lib->Get<PluginSetDirFn>(std::string(GetParam().prefix) + "setSettingsDir");
	}
	// Calls an export that takes and returns nothing. It serves both about and configure through
	// the one function type, so a suffix with another signature must not be passed.
	void Common(const char* suffix) const { m_lib->Get<PluginAboutFn>(std::string(GetParam().prefix) + suffix)(); }
	std::string IniPath() const { return std::string("inis/") + GetParam().ini; }
	std::string LogPath() const { return std::string("logs/") + GetParam().log; }

	// Declared before the library so that it is destroyed after it: the plug-in is unloaded while
	// the scratch folder still stands.
	ScratchWorkingFolder m_folder;
	std::unique_ptr<MinimalPlugin> m_lib;
};

TEST_P(TextVariant, LoggingOneWritesTheLogFileAndStandardOutput)
{
	// The setting has to be on disk before init runs; without a file, init writes one with logging
	// off.
	m_folder.Dir().Write(IniPath(), "logging = 1\n");
	SetSettingsDir()(nullptr);
	std::string printed;
	{
		// The inner block ends the capture before the checks, so that their failure messages reach
		// the real standard output. The text is therefore copied out while the capture still
		// lives.
		StreamCapture out(1);
		ASSERT_EQ(Init()(), 0);
		Shutdown()();
		printed = out.Text();
	}
	const std::string log = m_folder.Read(LogPath());
	// Only the head is compared with the expected lines, since the log also covers shutdown; the
	// next check compares the whole text with standard output.
	EXPECT_EQ(log.substr(0, std::strlen(GetParam().initLines)), GetParam().initLines) << log;
	EXPECT_EQ(printed, log) << "the same lines on standard output";
	EXPECT_EQ(printed.substr(0, std::strlen(GetParam().initLines)), GetParam().initLines);
}

TEST_P(TextVariant, MissingLoggingLineReadsZeroAndTheLogStaysEmpty)
{
	// The file exists but has no logging line, which is a different path from a missing file: the
	// value falls back to 0.
	m_folder.Dir().Write(IniPath(), "verbose = 1\n");
	SetSettingsDir()(nullptr);
	StreamCapture out(1);
	ASSERT_EQ(Init()(), 0);
	Shutdown()();
	EXPECT_TRUE(m_folder.Exists(LogPath())) << "the log file is created even when logging is off";
	EXPECT_EQ(m_folder.Read(LogPath()), "");
	EXPECT_EQ(out.Text(), "");
}

TEST_P(TextVariant, MissingSettingsFileIsCreatedWithLoggingOff)
{
	SetSettingsDir()(nullptr);
	ASSERT_EQ(Init()(), 0);
	Shutdown()();
	EXPECT_EQ(m_folder.Read(IniPath()), "logging = 0\n");
}

TEST_P(TextVariant, SettingsFolderFromTheHostAndBackToInisWithNull)
{
	m_folder.MakeFolder("cfg");
	SetSettingsDir()("cfg/");
	{
		// Descriptor 2 is standard error, where configure and about print, unlike the log lines,
		// which go to standard output.
		StreamCapture err(2);
		Common("configure");
		EXPECT_EQ(err.Text(), "This space intentionally left blank.\n");
	}
	// The folder was given with its own slash and another is added when the path is joined; the
	// system treats the doubled slash as one.
	EXPECT_EQ(m_folder.Read(std::string("cfg//") + GetParam().ini), "logging = 0\n");
	EXPECT_FALSE(m_folder.Exists(IniPath()));

	SetSettingsDir()(nullptr);
	// Written as 1 because a configure that saved the default without loading first would leave 0
	// here.
	m_folder.Dir().Write(IniPath(), "logging = 1\n");
	{
		StreamCapture err(2);
		Common("configure");
	}
	EXPECT_EQ(m_folder.Read(IniPath()), "logging = 1\n") << "configure loads, then saves the same value";
}

TEST_P(TextVariant, AboutNamesThePlugin)
{
	StreamCapture err(2);
	Common("about");
	EXPECT_EQ(err.Text(), std::string(GetParam().about) + "\n");
}

TEST_P(TextVariant, TestPasses)
{
	EXPECT_EQ(m_lib->Get<PluginTestFn>(std::string(GetParam().prefix) + "test")(), 0);
}

INSTANTIATE_TEST_SUITE_P(Plugins, TextVariant,
						 testing::Values(TextVariantCase{"Surrel", "FW", "Surrel.ini", "Surrel.log",
														 "Surrel plugin version 0,7\nInitializing Surrel\n",
														 "Surrel: A simple null plugin."},
										 TextVariantCase{"Temlo", "USB", "Temlo.ini", "Temlo.log",
														 "Temlo plugin version 0,7\nInitializing Temlo\n",
														 "Temlo: A simple null plugin."},
										 TextVariantCase{"Gavrin", "DEV9", "Gavrin.ini", "gavrin.log",
														 "gavrin plugin version 0,5\nInitializing gavrin\n",
														 "Gavrin: A simple null plugin."}),
						 [](const testing::TestParamInfo<TextVariantCase>& info)
						 { return std::string(info.param.library); });

// Runs a text-variant plug-in with logging on for the duration, so its log lines can be read.
class LoggingPlugin
{
public:
	// The folders and the settings file must be in place before the settings folder is set and
	// init runs, or logging would start off. The log's size after init becomes the starting point,
	// so the first NewLog leaves out the init lines.
	LoggingPlugin(const char* library, const char* prefix, const char* ini, const char* log)
		: m_lib(library), m_prefix(prefix), m_log(std::string("logs/") + log)
	{
		m_folder.MakeFolder("logs");
		m_folder.MakeFolder("inis");
		m_folder.Dir().Write(std::string("inis/") + ini, "logging = 1\n");
		m_lib.Get<PluginSetDirFn>(m_prefix + "setSettingsDir")(nullptr);
		// Logging also prints to standard output, so init is captured to keep the test output
		// short; lines from the test's own calls later are still printed.
		StreamCapture quiet(1);
		// An EXPECT and not an ASSERT, because ASSERT returns from the function and cannot be used
		// in a constructor.
		EXPECT_EQ(m_lib.Get<PluginInitFn>(m_prefix + "init")(), 0);
		m_start = m_folder.Read(m_log).size();
	}
	// Shutdown runs in the body, before the members go, so the library is still loaded and the
	// scratch folder still there.
	~LoggingPlugin()
	{
		StreamCapture quiet(1);
		m_lib.Get<PluginShutdownFn>(m_prefix + "shutdown")();
	}

	template <typename Fn>
	Fn Get(const std::string& name) const
	{
		return m_lib.Get<Fn>(name);
	}
	// The log lines written since the last call.
	std::string NewLog()
	{
		// The file is read whole and cut at the last known size. The log may only grow: if it
		// became shorter than m_start, substr would throw.
		const std::string all = m_folder.Read(m_log);
		const std::string fresh = all.substr(m_start);
		m_start = all.size();
		return fresh;
	}

private:
	ScratchWorkingFolder m_folder;
	MinimalPlugin m_lib;
	std::string m_prefix;
	std::string m_log;
	size_t m_start = 0;
};

// ------------------------------------------------------------------------------------------------------------------
// Surrel's registers
// ------------------------------------------------------------------------------------------------------------------
int g_fwInterrupts;
void TV_CALLBACK CountFwInterrupt()
{
	++g_fwInterrupts;
}

class SurrelRegisters : public testing::Test
{
protected:
	// Must stay the first member, as the two function pointers below are initialised from it.
	LoggingPlugin fw{"Surrel", "FW", "Surrel.ini", "Surrel.log"};
	FWread32Fn read = fw.Get<FWread32Fn>("FWread32");
	FWwrite32Fn write = fw.Get<FWwrite32Fn>("FWwrite32");
};

struct FwWriteCase
{
	u32 address;
	u32 before; // written first, through the plain store of another test step
	u32 value;
	u32 after;
};

TEST_F(SurrelRegisters, WritesByAddress)
{
	// With bit 23, 0x00800000, held at zero, 0xFFFFFFFF reads back as 0xFF7FFFFF. The addresses
	// from 0x1F808424 on give back just what was written.
	const FwWriteCase cases[] = {
		{0x1F808408, 0, 0xFFFFFFFF, 0xFF7FFFFF}, // bit 23 cannot be set
		{0x1F808410, 0, 0x12345678, 8},          // reads back 8 whatever is written
		{0x1F808424, 0, 0xDEADBEEF, 0xDEADBEEF}, {0x1F80842C, 0, 0x00000F0F, 0x00000F0F},
		{0x1F808434, 0, 0x55555555, 0x55555555}, {0x1F808500, 0, 0xCAFEF00D, 0xCAFEF00D},
	};
	for (const FwWriteCase& c : cases)
	{
		write(c.address, c.value);
		EXPECT_EQ(read(c.address), c.after) << std::hex << c.address;
	}
}

TEST_F(SurrelRegisters, InterruptStatusRegistersClearTheBitsWrittenAsOne)
{
	// The status registers can only be set by the controller itself: a PHY read sets bit 30 of 0x1F808420.
	write(0x1F808424, 0x40000000);
	// Bit 31 asks for a PHY read. The enable bit written to 0x1F808424 just before is needed:
	// without it the status bit stays clear, as the PHY test below checks.
	write(0x1F808414, 0x80000000);
	ASSERT_EQ(read(0x1F808420), 0x40000000u);
	// Bit 30 is zero in this value, so the status bit must survive; a plain store would replace it
	// with 1.
	write(0x1F808420, 0x00000001);
	EXPECT_EQ(read(0x1F808420), 0x40000000u) << "a zero-bit write leaves it";
	write(0x1F808420, 0xFFFFFFFF);
	EXPECT_EQ(read(0x1F808420), 0u);
	for (u32 address : {0x1F808428u, 0x1F808430u})
	{
		// These two start with nothing set, so writing all ones must leave 0 and not be stored.
		write(address, 0xFFFFFFFF);
		EXPECT_EQ(read(address), 0u);
	}
}

TEST_F(SurrelRegisters, IdentificationRegistersNeverChange)
{
	// Both written values differ from the fixed ones, so a register that merely stored them would
	// be caught.
	write(0x1F808400, 0);
	write(0x1F80847C, 0x12345678);
	EXPECT_EQ(read(0x1F808400), 0xFFC00001u);
	EXPECT_EQ(read(0x1F80847C), 0x10000001u);
}

TEST_F(SurrelRegisters, PhyWriteThenReadThroughTheAccessRegister)
{
	g_fwInterrupts = 0;
	fw.Get<FWirqCallbackFn>("FWirqCallback")(CountFwInterrupt);

	// A write is asked for with bit 30, and the register number sits in bits 8 to 11 above the
	// data byte. The access register then reads 0.
	write(0x1F808414, 0x40000A5B); // PHY register 0xA := 0x5B
	EXPECT_EQ(read(0x1F808414), 0u);

	write(0x1F808414, 0x8A000000); // read PHY register 0xA, interrupt not enabled
	// The request bit is gone, the data byte 0x5B is at the bottom, and the register number 0xA
	// shows both in bits 24 to 27 and in bits 8 to 11.
	EXPECT_EQ(read(0x1F808414), 0x0A000A5Bu);
	EXPECT_EQ(g_fwInterrupts, 0);
	EXPECT_EQ(read(0x1F808420), 0u);

	// The same read again with bit 30 enabled: the one difference now brings a single callback and
	// the status bit.
	write(0x1F808424, 0x40000000);
	write(0x1F808414, 0x8A000000);
	EXPECT_EQ(g_fwInterrupts, 1);
	EXPECT_EQ(read(0x1F808420), 0x40000000u);
}

TEST_F(SurrelRegisters, AccessesAreLogged)
{
	fw.NewLog();
	write(0x1F808500, 0x1234);
	read(0x1F808500);
	EXPECT_EQ(fw.NewLog(), "FW write mem 0x1f808500: 0x1234\nFW read mem 0x1f808500: 0x1234\n");
	fw.Get<FWopenFn>("FWopen")(nullptr);
	fw.Get<PluginCloseFn>("FWclose")();
	EXPECT_EQ(fw.NewLog(), "Opening Surrel.\nClosing Surrel.\n");
}

// ------------------------------------------------------------------------------------------------------------------
// Temlo and Gavrin: every read is 0, writes are only logged
// ------------------------------------------------------------------------------------------------------------------
TEST(Temlo, ReadsAreZeroAndAccessesAreLogged)
{
	LoggingPlugin usb("Temlo", "USB", "Temlo.ini", "Temlo.log");
	usb.NewLog();
	usb.Get<USBwrite32Fn>("USBwrite32")(0x1F801600, 0xFFFFFFFF);
	usb.Get<USBwrite16Fn>("USBwrite16")(0x1F801602, 0xABCD);
	usb.Get<USBwrite8Fn>("USBwrite8")(0x1F801604, 0xEF);
	EXPECT_EQ(usb.Get<USBread8Fn>("USBread8")(0x1F801600), 0);
	// An odd address, next to the even one just read: its log line below begins with a star and
	// the other's does not.
	EXPECT_EQ(usb.Get<USBread8Fn>("USBread8")(0x1F801601), 0);
	EXPECT_EQ(usb.Get<USBread16Fn>("USBread16")(0x1F801602), 0);
	EXPECT_EQ(usb.Get<USBread32Fn>("USBread32")(0x1F801600), 0u) << "a written register still reads 0";
	usb.Get<USBsetRAMFn>("USBsetRAM")(nullptr);
	// The whole text is compared, which fixes the order of the lines, the lower-case hexadecimal
	// without 0x and which lines carry the star.
	EXPECT_EQ(usb.NewLog(), "(Temlo) 32 bit write at address 1f801600 value ffffffff\n"
							"(Temlo) 16 bit write at address 1f801602 value abcd\n"
							"(Temlo) 8 bit write at address 1f801604 value ef\n"
							"(Temlo) 8 bit read at address 1f801600\n"
							"*(Temlo) 8 bit read at address 1f801601\n"
							"(Temlo) 16 bit read at address 1f801602\n"
							"(Temlo) 32 bit read at address 1f801600\n"
							"*Setting ram.\n");
	// The export hands back a handler, which is then called on its own and must answer 0.
	const PluginIrqHandler handler = usb.Get<USBirqHandlerFn>("USBirqHandler")();
	ASSERT_NE(handler, nullptr);
	EXPECT_EQ(handler(), 0) << "never an interrupt to serve";
}

TEST(Gavrin, ReadsAreZeroAndTheQuietAddressIsNotLogged)
{
	LoggingPlugin dev9("Gavrin", "DEV9", "Gavrin.ini", "gavrin.log");
	dev9.NewLog();
	dev9.Get<DEV9write8Fn>("DEV9write8")(0x10000004, 0x1FF & 0xFF);
	dev9.Get<DEV9write16Fn>("DEV9write16")(0x10000006, 0x1234);
	// This is the quiet address: neither this write nor the 32-bit read of it below has a line in
	// the expected log.
	dev9.Get<DEV9write32Fn>("DEV9write32")(0x10000038, 0x1);
	EXPECT_EQ(dev9.Get<DEV9read8Fn>("DEV9read8")(0x10000004), 0);
	EXPECT_EQ(dev9.Get<DEV9read16Fn>("DEV9read16")(0x10000006), 0);
	EXPECT_EQ(dev9.Get<DEV9read32Fn>("DEV9read32")(0x10000038), 0u);
	EXPECT_EQ(dev9.NewLog(), "*Unknown 8 bit write; address 10000004 = ff\n"
							 "*Unknown 16 bit write; address 10000006 = 1234\n"
							 "*Unknown 8 bit read at address 10000004\n"
							 "*Unknown 16 bit read at address 10000006\n");

	uint32_t done = 0;
	// The buffer is null, yet the transfer succeeds and reports the full 512 bytes as done, so a
	// caller waiting for the count can go on.
	EXPECT_EQ(dev9.Get<DEV9dmaReadFn>("DEV9dmaRead")(8, nullptr, 512, &done), 0);
	EXPECT_EQ(done, 512u);
	done = 0;
	EXPECT_EQ(dev9.Get<DEV9dmaWriteFn>("DEV9dmaWrite")(8, nullptr, 64, &done), 0);
	EXPECT_EQ(done, 64u);
	dev9.Get<DEV9readDMA8MemFn>("DEV9readDMA8Mem")(nullptr, 16);
	// The first two lines come from the DMA read and write on channel 8, the third from
	// DEV9readDMA8Mem, which logs the same words as the DMA read.
	EXPECT_EQ(dev9.NewLog(), "Reading DMA8 Mem.\nWriting DMA8 Mem.\nReading DMA8 Mem.\n");
	EXPECT_EQ(dev9.Get<DEV9irqHandlerFn>("DEV9irqHandler")()(), 0);
}

// ------------------------------------------------------------------------------------------------------------------
// Pellin: an empty, closed drive
// ------------------------------------------------------------------------------------------------------------------
TEST(Pellin, EmptyClosedDriveThatFailsEveryRead)
{
	MinimalPlugin cdvd("Pellin");
	EXPECT_EQ(cdvd.Get<CDVDopenFn>("CDVDopen")(nullptr), 0);
	// Opening succeeds even for a path that does not exist; the failure shows in the reads that
	// follow.
	EXPECT_EQ(cdvd.Get<CDVDopenFn>("CDVDopen")("/no/such/image.iso"), 0);
	EXPECT_EQ(cdvd.Get<CDVDreadTrackFn>("CDVDreadTrack")(16, 3), -1);
	EXPECT_EQ(cdvd.Get<CDVDgetBufferFn>("CDVDgetBuffer")(), nullptr) << "also after a failed read";

	CdvdSubQ subq;
	// The records are filled with recognisable values first, so that a failing call which wrote
	// zeros or a default into them would be noticed.
	std::memset(&subq, 0xA5, sizeof(subq));
	CdvdTrackNumbers tn{7, 9};
	CdvdTrackDescriptor td{1234, 5};
	u8 toc[CDVD_TOC_SIZE];
	std::memset(toc, 0x3C, sizeof(toc));
	EXPECT_EQ(cdvd.Get<CDVDreadSubQFn>("CDVDreadSubQ")(0, &subq), -1);
	EXPECT_EQ(cdvd.Get<CDVDgetTNFn>("CDVDgetTN")(&tn), -1);
	EXPECT_EQ(cdvd.Get<CDVDgetTDFn>("CDVDgetTD")(0, &td), -1);
	EXPECT_EQ(cdvd.Get<CDVDgetTOCFn>("CDVDgetTOC")(toc), -1);
	EXPECT_EQ(subq.discF, 0xA5) << "records are left untouched";
	EXPECT_EQ(tn.first, 7);
	EXPECT_EQ(td.lsn, 1234u);
	EXPECT_EQ(toc[CDVD_TOC_SIZE - 1], 0x3C);

	EXPECT_EQ(cdvd.Get<CDVDgetDiskTypeFn>("CDVDgetDiskType")(), 0);
	EXPECT_EQ(cdvd.Get<CDVDgetTrayStatusFn>("CDVDgetTrayStatus")(), 0);
	EXPECT_EQ(cdvd.Get<CDVDctrlTrayOpenFn>("CDVDctrlTrayOpen")(), 0);
	EXPECT_EQ(cdvd.Get<CDVDctrlTrayCloseFn>("CDVDctrlTrayClose")(), 0);
	EXPECT_EQ(cdvd.Get<PluginTestFn>("CDVDtest")(), 0);
	EXPECT_FALSE(cdvd.Has("CDVDreadSector")) << "the host stands in for it";
}

TEST(Pellin, AboutAndConfigureTexts)
{
	MinimalPlugin cdvd("Pellin");
	StreamCapture err(2);
	cdvd.Get<PluginAboutFn>("CDVDabout")();
	cdvd.Get<PluginConfigureFn>("CDVDconfigure")();
	EXPECT_EQ(err.Text(), "Pellin Driver 0.6\nNothing to Configure\n");
}

// ------------------------------------------------------------------------------------------------------------------
// Dorvin
// ------------------------------------------------------------------------------------------------------------------
struct KeyStep
{
	// One message handed to the key code. The repeat flag marks a key-down from a key already
	// held, and swallowed is the answer expected from the call.
	PendingKey::WindowMessage message;
	u32 key;
	bool repeat;
	bool swallowed;
};

struct KeyCase
{
	const char* label;
	std::vector<KeyStep> steps;
	u32 key;
	// In the cases below 1 is a press, 2 a release and 0 means that nothing is pending.
	u32 event;
};

class DorvinPendingKey : public testing::TestWithParam<KeyCase>
{
};

TEST_P(DorvinPendingKey, OneEventIsPending)
{
	using M = PendingKey::WindowMessage;
	// The record is shared by all the cases, so a known state is set first: after this release is
	// taken, key 0x20 remains with event 0, which is what a case without an event expects.
	PendingKey::OnWindowMessage(M::KeyUp, 0x20, false);
	PendingKey::Take(); // a known key in the record, no event pending
	for (const KeyStep& step : GetParam().steps)
		EXPECT_EQ(PendingKey::OnWindowMessage(step.message, step.key, step.repeat), step.swallowed);
	// The fields are checked before the second Take, which may hand out the same record again.
	const keyEvent* ev = PendingKey::Take();
	ASSERT_NE(ev, nullptr);
	EXPECT_EQ(ev->key, GetParam().key);
	EXPECT_EQ(ev->event, GetParam().event);
	EXPECT_EQ(PendingKey::Take()->event, 0u) << "taken once";
}

using M = PendingKey::WindowMessage;
// There is one slot and the newest event wins: a press and release of 0x41 leave only the release,
// 2. A repeat is swallowed but changes nothing, so 0x42 does not replace 0x20 and a held 0x43
// stays a press. Destroy and quit become a press of 27 while still being passed on.
INSTANTIATE_TEST_SUITE_P(
	Messages, DorvinPendingKey,
	testing::Values(
		KeyCase{"Nothing", {}, 0x20, 0}, KeyCase{"Press", {{M::KeyDown, 0x41, false, true}}, 0x41, 1},
		KeyCase{"PressThenRelease", {{M::KeyDown, 0x41, false, true}, {M::KeyUp, 0x41, false, true}}, 0x41, 2},
		KeyCase{"RepeatMakesNoEvent", {{M::KeyDown, 0x42, true, true}}, 0x20, 0},
		KeyCase{"HeldKeyPressesOnce", {{M::KeyDown, 0x43, false, true}, {M::KeyDown, 0x43, true, true}}, 0x43, 1},
		KeyCase{"DestroyIsEscape", {{M::Destroy, 0, false, false}}, 27, 1},
		KeyCase{"QuitIsEscape", {{M::Quit, 0, false, false}}, 27, 1},
		KeyCase{"OtherMessagesPass", {{M::Other, 0x44, false, false}}, 0x20, 0}),
	[](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

class DorvinLibrary : public testing::Test
{
protected:
	void SetUp() override
	{
		// Only logs is made; inis is left out because one test checks that the plug-in creates it.
		m_folder.MakeFolder("logs");
		m_lib = std::make_unique<MinimalPlugin>("Dorvin");
	}
	void TearDown() override
	{
		std::error_code ec;
		// This file lies beside the test program, outside the scratch folder, so it has to be
		// deleted by hand or the next test would find it. The error code keeps a failed removal
		// from throwing.
		std::filesystem::remove(BesideProgram(), ec);
	}
	static std::filesystem::path BesideProgram()
	{
		// The link names the running test program whatever the working folder is, which matters as
		// the fixture has changed it.
		return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "inis" / "dorvin.ini";
	}

	ScratchWorkingFolder m_folder;
	std::unique_ptr<MinimalPlugin> m_lib;
};

TEST_F(DorvinLibrary, InitWritesItsLogWhateverTheSetting)
{
	// No setting is written first, yet the log line must appear; shutdown adds none of its own.
	ASSERT_EQ(m_lib->Get<PADinitFn>("PADinit")(3), 0);
	m_lib->Get<PluginShutdownFn>("PADshutdown")();
	EXPECT_EQ(m_folder.Read("logs/dorvin.log"), "PADinit\n");
}

TEST_F(DorvinLibrary, FirstUseCreatesInisHereAndSavesBesideTheProgram)
{
	// The folder beside the program is made by the test, as the plug-in is expected to create inis
	// in the working folder only. Any old file is then removed to make this a first use.
	std::filesystem::create_directories(BesideProgram().parent_path());
	std::filesystem::remove(BesideProgram());
	ASSERT_EQ(m_lib->Get<PADinitFn>("PADinit")(3), 0);
	m_lib->Get<PluginShutdownFn>("PADshutdown")();
	EXPECT_TRUE(m_folder.Exists("inis")) << "created in the working folder";
	EXPECT_FALSE(m_folder.Exists("inis/dorvin.ini")) << "but the setting is saved beside the program";
	std::ifstream saved(BesideProgram());
	std::stringstream text;
	text << saved.rdbuf();
	// Streams do not translate line ends on this platform, so the carriage returns are compared as
	// saved.
	EXPECT_EQ(text.str(), "[Interface]\r\nLogging=0\r\n");
}

TEST_F(DorvinLibrary, KeyEventsAndFixedAnswers)
{
	uintptr_t window = 0x2A00007;
	ASSERT_EQ(m_lib->Get<PADopenFn>("PADopen")(&window), 0);
	const keyEvent* ev = m_lib->Get<PADkeyEventFn>("PADkeyEvent")();
	ASSERT_NE(ev, nullptr) << "never null";
	EXPECT_EQ(ev->event, 0u);
	EXPECT_EQ(m_lib->Get<PADqueryFn>("PADquery")(), 3u);
	EXPECT_EQ(m_lib->Get<PADstartPollFn>("PADstartPoll")(1), 0);
	EXPECT_EQ(m_lib->Get<PADpollFn>("PADpoll")(0x42), 0);

	int8_t block[4] = {1, 2, 3, 4};
	// The size 77 and the four bytes are marks: each of the three modes must answer 0 and leave
	// both alone, so nothing of this plug-in goes into a saved state.
	freezeData fd{77, block};
	for (s32 mode : {FreezeMode_Size, FreezeMode_Save, FreezeMode_Load})
		EXPECT_EQ(m_lib->Get<PluginFreezeFn>("PADfreeze")(mode, &fd), 0);
	EXPECT_EQ(fd.size, 77) << "no size is reported";
	EXPECT_EQ(block[3], 4);
	m_lib->Get<PluginCloseFn>("PADclose")();
	EXPECT_FALSE(m_lib->Has("PADsetSettingsDir"));
	EXPECT_FALSE(m_lib->Has("PADsetLogDir"));
}
} // namespace

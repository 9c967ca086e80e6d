// The host's kernel text output and "host:" files, called by guest code through its linked import stubs
// (HleStubs.S) and run by the IOP interpreter over the real IOP memory map.

#include "FileText.h"
#include "IOP/IopHle.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"
#include "debug/TraceLog.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Addresses in HleStubs.S.
constexpr u32 kprintfStub = 0x214;
constexpr u32 unservedStub = 0x21c;
constexpr u32 openStub = 0x314;
constexpr u32 closeStub = 0x31c;
constexpr u32 readStub = 0x324;
constexpr u32 writeStub = 0x32c;
constexpr u32 lseekStub = 0x334;
constexpr u32 callRoutine = 0x1000;
constexpr u32 firmwareAnswer = 0x7777;

constexpr u32 stack = 0x8000;
constexpr u32 text = 0x10000; // guest strings
constexpr u32 data = 0x20000; // guest buffers
constexpr u32 ramEnd = 0x200000;

class IopHleTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_savedRoot = hleHostRoot;
		m_savedHostFs = EmuConfig.HostFs;
		m_savedConsole = SysConsole.iopConsole.Enabled;
		block.Reserve(IopMemoryBlock::PreferredBase);
		block.Reset();
		iopActiveProvider = &iopInterpreterProvider;
		iopCpuReset();
		cpuRegs.cycle = 0;
		eeNextEventCycle = 1000000;
		eeEventTestActive = false;
		iopCycleCredit = 0;
		eeGameStarted = false;
		EmuConfig.HostFs = false;
		SysConsole.iopConsole.Enabled = true;

		std::ifstream file(IOP_HLE_BIN, std::ios::binary);
		ASSERT_TRUE(file) << IOP_HLE_BIN;
		const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
		std::memcpy(iopMemory->Main, bytes.data(), bytes.size());
		hleHostRoot = dir.Root().string() + "/";
	}
	void TearDown() override
	{
		hleFileTableReset();
		iopActiveProvider = nullptr;
		hleHostRoot = m_savedRoot;
		EmuConfig.HostFs = m_savedHostFs;
		SysConsole.iopConsole.Enabled = m_savedConsole;
		eeGameStarted = false;
		block.Release();
	}

	// Calls the stub with up to four argument words; v0 afterwards, which is firmwareAnswer when the
	// firmware's own code ran.
	u32 Call(u32 stub, std::initializer_list<u32> args = {})
	{
		u32 n = 0;
		for (u32 arg : args)
			psxRegs.gpr[4 + n++] = arg;
		psxRegs.gpr[2] = 0x5a5a5a5a;
		psxRegs.gpr[25] = stub;
		psxRegs.gpr[29] = stack;
		psxRegs.pc = callRoutine;
		iopInterpreterProvider.runSlice(8 * 64);
		EXPECT_EQ(psxRegs.pc & 0x1ffffff8, callRoutine + 8) << "the call did not come back";
		return psxRegs.gpr[2];
	}
	static s32 Signed(u32 v) { return static_cast<s32>(v); }

	static void PutString(u32 address, const std::string& s)
	{
		std::memcpy(iopMemory->Main + address, s.c_str(), s.size() + 1);
	}
	static void PutWord(u32 address, u32 value) { std::memcpy(iopMemory->Main + address, &value, 4); }
	static u32 Word(u32 address)
	{
		u32 value;
		std::memcpy(&value, iopMemory->Main + address, 4);
		return value;
	}
	u32 Open(const std::string& path, u32 flags)
	{
		PutString(text, path);
		return Call(openStub, {text, flags});
	}

	// The raw IOP text written since the capture started.
	static std::string RawText()
	{
		std::string all;
		for (const std::string& e : ConsoleCapture::Events())
			if (e.rfind("R:", 0) == 0)
				all += e.substr(2);
		return all;
	}

	IopMemoryBlock block;
	ScratchDir dir{"tavri-hle"};
	std::string m_savedRoot;
	bool m_savedHostFs = false;
	bool m_savedConsole = false;
};

// ---- The import hook -------------------------------------------------------------------------------

TEST_F(IopHleTest, TheHandlerTableHoldsTheSixServices)
{
	struct Case
	{
		const char library[8];
		u32 index;
		IrxHleHandler handler;
	};
	const Case cases[] = {
		{"sysmem", 14, hleKprintf},
		{"ioman", 4, hleIomanOpen},
		{"ioman", 5, hleIomanClose},
		{"ioman", 6, hleIomanRead},
		{"ioman", 7, hleIomanWrite},
		{"ioman", 8, hleIomanLseek},
		{"sysmem", 4, nullptr},
		{"ioman", 14, nullptr},
		{"ioman", 9, nullptr},
		{{'i', 'o', 'm', 'a', 'n', 'X', 0, 0}, 4, nullptr}, // compared over all 8 bytes
		{{'l', 'o', 'a', 'd', 'c', 'o', 'r', 'e'}, 6, nullptr},
	};
	for (const Case& c : cases)
		EXPECT_EQ(irxHleHandler(c.library, c.index), c.handler) << c.library << " " << c.index;
}

TEST_F(IopHleTest, AnExportWithoutHandlerRunsTheFirmware)
{
	EXPECT_EQ(Call(unservedStub), firmwareAnswer);
}

TEST_F(IopHleTest, TheImportTableSearchIsBounded)
{
	// A marker far below the stub is not taken for the stub's table.
	PutWord(0x40000, 0x41e00000);
	PutString(0x4000c, "ioman");
	EXPECT_NE(irxImportLibraryName(0x40000 + 0x8000), nullptr);
	EXPECT_EQ(irxImportLibraryName(0x40000 + 0x40000), nullptr);
	EXPECT_STREQ(irxImportLibraryName(openStub + 4), "ioman");
}

// ---- Kernel text -----------------------------------------------------------------------------------

TEST_F(IopHleTest, KprintfFormatsTheGuestsConversions)
{
	PutString(text + 0x800, "str");
	struct Case
	{
		const char* format;
		std::vector<u32> args; // a1, a2, a3, then the words the caller left at sp + 16 on
		const char* expected;
	};
	const Case cases[] = {
		{"%d %x %s %c %f", {static_cast<u32>(-5), 0xbeef, text + 0x800, 0x1241, 3}, "-5 beef str A 3.000000"},
		{"%u|%d", {7}, "|7"},                         // u drops its conversion and takes no argument
		{"%ld,%lx,%l5d", {9, 0xff, 4}, "9,ff,    4"}, // the guest's long is 32 bits: "l" is dropped
		{"%05d|%-3d|", {42, 1}, "00042|3d|"},         // '-' is no part of a conversion: it is dropped with it
		{"100%% %X %o %i %D", {0xabc, 8, static_cast<u32>(-1), 12}, "100% ABC 10 -1 12"},
		{"%.2f %e", {7, 1}, "7.00 1.000000e+00"},
		{"%f", {0x80000000}, "2147483648.000000"}, // the word is unsigned
		{"a%", {}, "a"},                           // a lone % ends the text
		{"%q%d", {5}, "5"},
		{"ab%cde", {0x100}, "ab"}, // a zero character ends the line
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		PutString(text, c.format);
		const u32 stackArgs = c.args.size() > 3 ? static_cast<u32>(c.args.size()) - 3 : 0;
		for (u32 i = 0; i < stackArgs; ++i)
			PutWord(stack + 16 + 4 * i, c.args[3 + i]);
		const auto arg = [&c](size_t i) { return i < c.args.size() ? c.args[i] : 0u; };
		Call(kprintfStub, {text, arg(0), arg(1), arg(2)});
		EXPECT_EQ(RawText(), c.expected) << c.format;
	}
}

TEST_F(IopHleTest, KprintfWritesRawInTheIopColourAndLeavesV0)
{
	ConsoleCapture capture;
	PutString(text, "line %d\n");
	EXPECT_EQ(Call(kprintfStub, {text, 1, 2, 3}), 0x5a5a5a5au);
	const std::vector<std::string> events = ConsoleCapture::Events();
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[0], "C:8");
	EXPECT_EQ(events[1], "R:line 1\n");
	EXPECT_EQ(events[2], "C:" + std::to_string(static_cast<int>(ConsoleColor::Default)));
	// The arguments lie one word apart from sp on.
	for (u32 n = 0; n < 4; ++n)
		EXPECT_EQ(Word(stack + 4 * n), n == 0 ? text : n) << n;
}

TEST_F(IopHleTest, KprintfWithIopOutDisabledCompletesSilently)
{
	SysConsole.iopConsole.Enabled = false;
	ConsoleCapture capture;
	PutString(text, "quiet %d");
	EXPECT_EQ(Call(kprintfStub, {text, 9}), 0x5a5a5a5au);
	EXPECT_TRUE(ConsoleCapture::Events().empty());
	EXPECT_EQ(Word(stack + 4), 9u);
}

TEST_F(IopHleTest, KprintfBoundsWidthsStringsAndTheLine)
{
	// A huge width, a string without a terminator, a format at an address that is not memory: the text
	// never passes the 1023 bytes of the kernel's line.
	std::memset(iopMemory->Main + data, 'a', 4000);
	struct Case
	{
		const char* format;
		u32 arg;
		size_t length;
		char last;
	};
	const Case cases[] = {
		{"%999999999d", 1, 1023, '1'},
		{"%.4000000000f", 1, 1023, '0'},
		{"%s", data, 1023, 'a'},
		{"<%s>", 0x1f400000, 2, '>'}, // the CDVD registers are no string
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		PutString(text, c.format);
		Call(kprintfStub, {text, c.arg});
		const std::string out = RawText();
		EXPECT_EQ(out.size(), c.length) << c.format;
		if (!out.empty())
		{
			EXPECT_EQ(out.back(), c.last) << c.format;
		}
	}

	ConsoleCapture capture;
	Call(kprintfStub, {0x1f400000});
	EXPECT_EQ(RawText(), "");
	std::memset(iopMemory->Main + text, 'b', 3000); // a format without a terminator
	Call(kprintfStub, {text});
	EXPECT_EQ(RawText(), std::string(1023, 'b'));
}

TEST_F(IopHleTest, StandardOutputWritesPrintUpToAZero)
{
	ConsoleCapture capture;
	std::memcpy(iopMemory->Main + data, "hello\0world", 11);
	EXPECT_EQ(Call(writeStub, {1, data, 11}), 11u);
	EXPECT_EQ(RawText(), "hello");
	EXPECT_EQ(ConsoleCapture::Events().front(), "C:8");
}

// ---- Host files ------------------------------------------------------------------------------------

TEST_F(IopHleTest, FilesRoundTripThroughTheStubs)
{
	const std::string payload = "0123456789abcdef";
	std::memcpy(iopMemory->Main + data, payload.data(), payload.size());
	const u32 fd = Open("host:out.bin", 0x602); // write only, create, truncate
	ASSERT_EQ(fd, 0x100u);
	EXPECT_EQ(hleOpenFileCount, 1u);
	EXPECT_EQ(Call(writeStub, {fd, data, 16}), 16u);
	EXPECT_EQ(Call(closeStub, {fd}), 0u);
	EXPECT_EQ(hleOpenFileCount, 0u);
	EXPECT_EQ(ReadFileText(dir.Path("out.bin")), payload);

	const u32 in = Open("host0:out.bin", 1);
	ASSERT_EQ(in, 0x100u);
	EXPECT_EQ(Call(lseekStub, {in, 10, 0}), 10u);
	EXPECT_EQ(Call(readStub, {in, data + 0x100, 4}), 4u);
	EXPECT_EQ(std::string(reinterpret_cast<char*>(iopMemory->Main + data + 0x100), 4), "abcd");
	EXPECT_EQ(Call(lseekStub, {in, static_cast<u32>(-3), 1}), 11u);
	EXPECT_EQ(Call(lseekStub, {in, 0, 2}), 16u);
	EXPECT_EQ(Call(readStub, {in, data + 0x100, 4}), 0u); // at the end
	EXPECT_EQ(Signed(Call(lseekStub, {in, 0, 3})), hleErrIo);
	EXPECT_EQ(Signed(Call(writeStub, {in, data, 4})), hleErrIo); // opened for reading
	EXPECT_EQ(Call(closeStub, {in}), 0u);
	EXPECT_EQ(Call(closeStub, {in}), firmwareAnswer); // no longer open

	// Append adds at the end.
	const u32 add = Open("host:out.bin", 0x102);
	EXPECT_EQ(Call(writeStub, {add, data, 2}), 2u);
	EXPECT_EQ(Call(closeStub, {add}), 0u);
	EXPECT_EQ(ReadFileText(dir.Path("out.bin")), payload + "01");

	struct stat info;
	ASSERT_EQ(::stat(dir.Path("out.bin").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777 & ~0022u, 0644u & ~0022u);
}

TEST_F(IopHleTest, OnlyTheHostDeviceIsServed)
{
	std::ofstream(dir.Path("f")) << "x";
	struct Case
	{
		const char* path;
		bool served;
	};
	const Case cases[] = {
		{"host:f", true},    {"host7:f", true}, {"host12:f", true},   {"hostA:f", false},
		{"cdrom0:f", false}, {"host", false},   {"rom0:HOST", false},
	};
	for (const Case& c : cases)
	{
		const u32 result = Open(c.path, 1);
		if (c.served)
		{
			EXPECT_EQ(result, 0x100u) << c.path;
			EXPECT_EQ(Call(closeStub, {result}), 0u);
		}
		else
			EXPECT_EQ(result, firmwareAnswer) << c.path;
	}
	EXPECT_EQ(Call(closeStub, {3}), firmwareAnswer); // descriptors below 0x100 are the firmware's
	EXPECT_EQ(Call(readStub, {0x1ff, data, 1}), firmwareAnswer);
	EXPECT_EQ(Call(lseekStub, {0x200, 0, 0}), firmwareAnswer);
	EXPECT_EQ(Call(writeStub, {2, data, 1}), firmwareAnswer);
}

TEST_F(IopHleTest, OpenFailuresGiveTheGuestsErrorCodes)
{
	std::filesystem::create_directory(dir.Path("folder"));
	EXPECT_EQ(Signed(Open("host:missing.bin", 1)), hleErrNoEntry);
	EXPECT_EQ(Signed(Open("host:missing/x.bin", 0x602)), hleErrNoEntry);
	EXPECT_EQ(Signed(Open("host:folder", 1)), hleErrIsDirectory);
	EXPECT_EQ(hleOpenFileCount, 0u);

	struct Case
	{
		int error;
		s32 code;
	};
	for (const Case c : {Case{ENOENT, -2}, Case{EACCES, -13}, Case{EPERM, -13}, Case{EISDIR, -21}, Case{ENOMEM, -12},
						 Case{EMFILE, -24}, Case{EIO, -5}, Case{EINVAL, -5}})
		EXPECT_EQ(HostFile::ErrorCode(c.error), c.code) << c.error;
}

TEST_F(IopHleTest, The257thOpenFileIsRefused)
{
	std::ofstream(dir.Path("f")) << "x";
	for (u32 i = 0; i < hleFileSlots; ++i)
		ASSERT_EQ(Open("host:f", 1), 0x100 + i);
	EXPECT_EQ(Signed(Open("host:f", 1)), hleErrTooManyFiles);
	EXPECT_EQ(Signed(Open("cdrom0:f", 1)), Signed(firmwareAnswer)); // other devices still reach the firmware
	EXPECT_EQ(Call(closeStub, {0x180}), 0u);
	EXPECT_EQ(Open("host:f", 1), 0x180u); // the first free entry
}

TEST_F(IopHleTest, AnIopResetClosesEveryHostFile)
{
	std::ofstream(dir.Path("f")) << "x";
	ASSERT_EQ(Open("host:f", 1), 0x100u);
	ASSERT_EQ(Open("host:f", 1), 0x101u);
	iopCpuReset();
	EXPECT_EQ(hleOpenFileCount, 0u);
	EXPECT_EQ(hleFileTable[0].type, 0);
	EXPECT_EQ(hleFileTable[1].file, nullptr);
	EXPECT_EQ(Call(closeStub, {0x100}), firmwareAnswer);
}

TEST_F(IopHleTest, AfterTheGameStartedHostFilesNeedHostFs)
{
	std::ofstream(dir.Path("f")) << "x";
	eeGameStarted = true;
	EXPECT_EQ(Open("host:f", 1), firmwareAnswer);
	EmuConfig.HostFs = true;
	EXPECT_EQ(Open("host:f", 1), 0x100u);
}

TEST_F(IopHleTest, BuffersAreClippedToIopRam)
{
	std::ofstream(dir.Path("f")) << std::string(64, 'z');
	const u32 fd = Open("host:f", 3);
	ASSERT_EQ(fd, 0x100u);
	iopMemory->Main[0] = 0x11;
	// A read that would run past the end of the RAM fills only up to it (not the mirror at 0).
	EXPECT_EQ(Call(readStub, {fd, ramEnd - 16, 64}), 16u);
	EXPECT_EQ(iopMemory->Main[ramEnd - 1], 'z');
	EXPECT_EQ(iopMemory->Main[0], 0x11);
	// Memory the host may not fill, and memory that is not mapped for reading.
	EXPECT_EQ(Signed(Call(readStub, {fd, 0x1f801000, 4})), hleErrIo);
	EXPECT_EQ(Call(readStub, {fd, 0x1f400000, 4}), firmwareAnswer);
	EXPECT_EQ(Call(readStub, {fd, 0x1d000000, 4}), firmwareAnswer); // the SIF registers are no buffer

	EXPECT_EQ(Call(lseekStub, {fd, 0, 0}), 0u);
	std::memset(iopMemory->Main + ramEnd - 8, 'y', 8);
	EXPECT_EQ(Call(writeStub, {fd, 0x80000000 + ramEnd - 8, 0x7fffffff}), 8u);
	EXPECT_EQ(Call(closeStub, {fd}), 0u);
	EXPECT_EQ(ReadFileText(dir.Path("f")), std::string(8, 'y') + std::string(56, 'z'));
}

TEST_F(IopHleTest, EveryHostPathOpenedIsLogged)
{
	ConsoleCapture capture;
	std::ofstream(dir.Path("f")) << "x";
	Open("host:f", 1);
	Open("host:nothing", 1);
	EXPECT_TRUE(ConsoleCapture::Contains(
		wxString::FromUTF8("HLE Host: open " + dir.Path("f").string() + " (flags 0x1): opened")));
	EXPECT_TRUE(ConsoleCapture::Contains(
		wxString::FromUTF8("HLE Host: open " + dir.Path("nothing").string() + " (flags 0x1): failed")));
}

TEST_F(IopHleTest, LongAndUnterminatedPathsAreRefused)
{
	std::memset(iopMemory->Main + text, 'p', 3000);
	std::memcpy(iopMemory->Main + text, "host:", 5);
	EXPECT_EQ(Signed(Call(openStub, {text, 1})), hleErrIo);
	// Fits the guest's buffer, but not with the root in front.
	hleHostRoot = std::string(900, 'r') + "/";
	EXPECT_EQ(Signed(Open("host:" + std::string(200, 'n'), 1)), hleErrIo);
}

// ---- Paths -----------------------------------------------------------------------------------------

TEST(IopHlePaths, GuestPathsMapOntoTheRoot)
{
	const std::string saved = hleHostRoot;
	hleHostRoot = "/games/x/";
	struct Case
	{
		const char* guest;
		const char* host;
	};
	const Case cases[] = {
		{"host:/usr/local/save.dat", "/games/x/save.dat"},
		{"host:/tmp/abs.bin", "/tmp/abs.bin"},
		{"host:\\share\\f", "\\share\\f"},
		{"host:C:/dos/f", "C:/dos/f"},
		{"host:data/f.bin", "/games/x/data/f.bin"},
		{"host3:../up.bin", "/games/x/../up.bin"},
		{"host:/usr/localx", "/usr/localx"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(hleHostPath(c.guest), c.host) << c.guest;
	EXPECT_EQ(hleHostPath(("host:" + std::string(1015, 'a')).c_str()), ""); // 1024 with the root
	EXPECT_EQ(hleHostPath(("host:" + std::string(1014, 'a')).c_str()).size(), 1023u);
	hleHostRoot = saved;
}

TEST(IopHlePaths, TheBootElfsFolderBecomesTheRoot)
{
	const std::string saved = hleHostRoot;
	ConsoleCapture capture;
	struct Case
	{
		const char* elf;
		const char* root;
	};
	const Case cases[] = {
		{"/games/demo/demo.elf", "/games/demo/"},
		{"C:\\games\\demo.elf", "C:\\games\\"},
		{"/a\\b/c.elf", "/a\\b/"},
		{"/a/b\\c.elf", "/a/b\\"},
	};
	for (const Case& c : cases)
	{
		hleHostSetRootFromElfPath(c.elf);
		EXPECT_EQ(hleHostRoot, c.root) << c.elf;
	}
	EXPECT_TRUE(ConsoleCapture::Contains(L"HLE Host: Set 'host:' root path to: /games/demo/"));

	// With developer diagnostics on, the ELF itself is announced first.
	const bool savedDevel = DevelLogEnabled;
	DevelLogEnabled = true;
	hleHostSetRootFromElfPath("/games/devel/devel.elf");
	DevelLogEnabled = savedDevel;
	EXPECT_TRUE(ConsoleCapture::Contains(L"HLE Host: Will load ELF: /games/devel/devel.elf"));

	const std::string cwd = std::filesystem::current_path().string();
	hleHostSetRootFromElfPath("demo.elf");
	EXPECT_EQ(hleHostRoot, (cwd == "/" ? std::string() : cwd) + "/host/");
	EXPECT_TRUE(ConsoleCapture::Contains(L"HLE Notice: ELF does not have a path."));

	// A folder longer than the root holds leaves the root as it was.
	hleHostSetRootFromElfPath("/games/demo/demo.elf");
	hleHostSetRootFromElfPath(("/" + std::string(1000, 'd') + "/x.elf").c_str());
	EXPECT_EQ(hleHostRoot, "/games/demo/");
	hleHostRoot = saved;
}
} // namespace

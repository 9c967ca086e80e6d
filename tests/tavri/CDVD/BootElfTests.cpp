#include "ConsoleCapture.h"
#include "DiscImageFixtures.h"
#include "DiscSourceFixtures.h"
#include "FileText.h"

#include "CDVD/BootElf.h"
#include "CDVD/Cdvd.h"
#include "EE/R5900.h"
#include "System/CpuProviders.h"

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

using namespace DiscTest;

namespace
{

// The entry point as the toolchain's readelf prints it.
u32 ReadelfEntry(const std::string& path)
{
	const std::string command = std::string(TAVRI_MIPS_READELF) + " -h '" + path + "'";
	// The deleter runs pclose on the early return as well. When popen fails the pointer is null:
	// the loop is skipped and the failure below is reported.
	std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
	char line[256];
	while (pipe && fgets(line, sizeof(line), pipe.get()))
	{
		unsigned entry = 0;
		// The leading space matches any run of blanks, and %x takes the 0x prefix too.
		if (std::sscanf(line, " Entry point address: %x", &entry) == 1)
			return entry;
	}
	ADD_FAILURE() << "readelf printed no entry point for " << path;
	return 0;
}

// The CRC expected of the machine: the XOR of the little-endian 32-bit words. One to three bytes
// left at the end are ignored, so 10 bytes count as two words, and data shorter than a word gives
// 0.
u32 XorOfWords(const Bytes& data)
{
	u32 crc = 0;
	for (size_t i = 0; i + 4 <= data.size(); i += 4)
		crc ^= u32(data[i]) | (u32(data[i + 1]) << 8) | (u32(data[i + 2]) << 16) | (u32(data[i + 3]) << 24);
	return crc;
}

// The EE engine as the reload sees it: failures handed to it are recorded, not thrown.
namespace FakeEe
{
std::vector<std::string> handed;
// Returns normally, so the reload carries on after the call and the tests can check what it sets
// afterwards.
void RethrowException(const Exception::BaseException& ex)
{
	handed.push_back(std::string(ex.GetDiagnosticMessage().utf8_str()));
}
R5900CpuProvider Provider()
{
	R5900CpuProvider p = {};
	p.rethrowException = RethrowException;
	return p;
}
} // namespace FakeEe

// Scratch folder, ELF bytes and entry point are made once for the suite and shared, so tests must
// not change them; the provider and the ELF info are set up afresh for each test.
class BootElfTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		s_scratch = new ScratchDir("tavri-bootelf");
		s_elf = new Bytes(ReadFileBytes(TAVRI_BOOT_ELF));
		s_entry = ReadelfEntry(TAVRI_BOOT_ELF);
	}
	static void TearDownTestSuite()
	{
		delete s_elf;
		delete s_scratch;
	}

	void SetUp() override
	{
		// A reload skips a boot path it already has, and most discs here name the same one, so a
		// path left over would keep the ELF from being read.
		cdvdResetElfInfo();
		FakeEe::handed.clear();
		m_provider = FakeEe::Provider();
		m_savedProvider = eeActiveProvider;
		eeActiveProvider = &m_provider;
	}
	void TearDown() override
	{
		// The active provider points into this fixture object, so it has to be put back before the
		// object goes away.
		eeActiveProvider = m_savedProvider;
		cdvdResetElfInfo();
	}

	// A disc image made by xorriso.
	static wxString MakeDisc(const std::string& name, std::vector<FileSpec> files, bool dvd = false,
							 const std::string& options = "")
	{
		// The 90 empty files are all that sets the DVD image's content apart from the CD one. They
		// lengthen the root directory beyond one 2048-byte sector.
		if (dvd)
			for (int i = 0; i < 90; ++i)
				files.push_back({"PAD" + std::to_string(i) + ".DAT", {}});
		return s_scratch->Write(name, MakeIsoWith("xorriso -as mkisofs", *s_scratch, files, options));
	}

	// The ELF is stored as SLUS_200.62 whatever the given text names, so a test can ask for the
	// file in a different spelling.
	static std::vector<FileSpec> Ps2Files(const std::string& cnf = "BOOT2 = cdrom0:\\SLUS_200.62;1\r\nVER = 1.00\r\n")
	{
		return {{"SYSTEM.CNF", FromText(cnf)}, {"SLUS_200.62", *s_elf}};
	}

	DiscSourceScope m_scope;
	R5900CpuProvider m_provider = {};
	const R5900CpuProvider* m_savedProvider = nullptr;
	inline static ScratchDir* s_scratch = nullptr;
	inline static Bytes* s_elf = nullptr;
	inline static u32 s_entry = 0;
};
} // namespace

TEST_F(BootElfTest, Ps2DiscNamesTheGame)
{
	struct Case
	{
		bool dvd;
		s32 type;
	};
	for (const Case& c : {Case{true, CDVD_TYPE_PS2DVD}, Case{false, CDVD_TYPE_PS2CD}})
	{
		// Both rounds use the same boot path; without the reset the second would not read the ELF
		// again.
		cdvdResetElfInfo();
		const wxString image = MakeDisc(c.dvd ? "ps2dvd.iso" : "ps2cd.iso", Ps2Files(), c.dvd);
		ASSERT_TRUE(DiscSourceScope::OpenIso(image));
		cdvd.discType = 0;
		ConsoleCapture capture;
		CdvdHostNewDisk();
		EXPECT_EQ(cdvd.discType, c.type);
		EXPECT_EQ(BootElfPath, L"cdrom0:\\SLUS_200.62;1");
		EXPECT_EQ(DiscSerial, L"SLUS-20062");
		EXPECT_EQ(GameCrc, XorOfWords(*s_elf));
		EXPECT_EQ(eeElfEntryPoint, s_entry);
		// Pins the entry point of the ELF itself: building it with another start address fails
		// here, even if readelf and the machine agree.
		EXPECT_EQ(eeElfEntryPoint, 0x00100008u);
		EXPECT_EQ(
			capture.ColorOf(wxString::Format(L"ELF (cdrom0:\\SLUS_200.62;1) Game CRC = 0x%08X, EntryPoint = 0x%08X",
											 XorOfWords(*s_elf), s_entry)),
			(int)ConsoleColor::BoldBlue)
			<< capture.AllText();
		EXPECT_TRUE(FakeEe::handed.empty());
		cdvdSourceClose();
	}
}

TEST_F(BootElfTest, Ps1DiscIsReportedToTheEngine)
{
	// The boot file is the same MIPS ELF under a PlayStation name; the BOOT key makes the disc
	// count as a PlayStation one.
	const wxString image =
		MakeDisc("ps1.iso", {{"SYSTEM.CNF", FromText("BOOT = cdrom:\\SLPS_000.01;1\r\n")}, {"SLPS_000.01", *s_elf}});
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	CdvdHostNewDisk();
	EXPECT_EQ(cdvd.discType, CDVD_TYPE_PSCD);
	ASSERT_EQ(FakeEe::handed.size(), 1u);
	EXPECT_EQ(FakeEe::handed[0], "PSX game discs are not supported by Tavri.");
	EXPECT_EQ(DiscSerial, L"SLPS-00001") << "the reload goes on with the path found";
}

TEST_F(BootElfTest, DiscWithoutFilesChangesNothing)
{
	// xorriso makes no image of an empty tree.
	const wxString image = s_scratch->Write("empty.iso", MakeIso(*s_scratch, {}));
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	// Seeded so that either clearing or rewriting the serial would show.
	DiscSerial = L"KEPT-00000";
	CdvdHostNewDisk();
	EXPECT_EQ(cdvd.discType, CDVD_TYPE_ILLEGAL);
	EXPECT_EQ(BootElfPath, L"");
	EXPECT_EQ(DiscSerial, L"KEPT-00000");
	EXPECT_EQ(eeElfEntryPoint, 0xFFFFFFFFu);
	EXPECT_TRUE(FakeEe::handed.empty());
}

TEST_F(BootElfTest, JolietDiscIsNamed)
{
	const wxString image = MakeDisc("joliet.iso", Ps2Files(), false, "-J");
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	CdvdSectorSource source;
	IsoFileSystem fs(source);
	EXPECT_EQ(fs.GetTypeName(), L"Joliet");
	CdvdHostNewDisk();
	EXPECT_EQ(DiscSerial, L"SLUS-20062");
}

TEST_F(BootElfTest, SameBootPathIsReadOnce)
{
	const wxString image = MakeDisc("twice.iso", Ps2Files());
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	ConsoleCapture capture;
	cdvdReloadElfInfo();
	cdvdReloadElfInfo();
	// Names in full the path the first two calls take from SYSTEM.CNF, so it must count as the
	// same one.
	cdvdReloadElfInfo(L"cdrom0:\\SLUS_200.62;1");
	int lines = 0;
	// rfind with position 0 is a starts-with test; each matching line adds 1.
	for (const std::string& line : capture.Lines())
		lines += line.rfind("ELF (", 0) == 0;
	EXPECT_EQ(lines, 1);
}

TEST_F(BootElfTest, VersionSuffixIsReplaced)
{
	for (const char* cnf : {"BOOT2 = cdrom0:\\SLUS_200.62\r\n", "BOOT2 = cdrom0:\\SLUS_200.62;2\r\n"})
	{
		cdvdResetElfInfo();
		const wxString image = MakeDisc("suffix.iso", Ps2Files(cnf));
		ASSERT_TRUE(DiscSourceScope::OpenIso(image));
		ConsoleCapture capture;
		cdvdReloadElfInfo();
		EXPECT_EQ(capture.ColorOf(L"(LoadELF) Non-conforming version suffix detected and replaced."),
				  (int)ConsoleColor::Blue)
			<< cnf;
		EXPECT_EQ(GameCrc, XorOfWords(*s_elf)) << cnf;
		EXPECT_EQ(DiscSerial, L"SLUS-20062") << cnf;
		// Lets go of the image before the next round writes suffix.iso again.
		cdvdSourceClose();
	}
}

TEST_F(BootElfTest, HostPathsAreHostFiles)
{
	std::filesystem::create_directories(s_scratch->Path("elf"));
	const wxString file = s_scratch->Write("elf/test.elf", *s_elf);
	cdvdReloadElfInfo(L"host:" + file);
	EXPECT_EQ(BootElfPath, L"host:" + file);
	EXPECT_EQ(GameCrc, XorOfWords(*s_elf));
	EXPECT_EQ(eeElfEntryPoint, s_entry);
	EXPECT_TRUE(FakeEe::handed.empty());

	// A missing host file is handed to the engine, and the same path is not tried again.
	cdvdReloadElfInfo(L"host0:" + s_scratch->WxPath("elf/none.elf"));
	ASSERT_EQ(FakeEe::handed.size(), 1u);
	cdvdReloadElfInfo(L"host0:" + s_scratch->WxPath("elf/none.elf"));
	EXPECT_EQ(FakeEe::handed.size(), 1u);
}

TEST_F(BootElfTest, MissingBootFileIsHandedToTheEngine)
{
	// The disc names a file it does not hold. Path and serial come from the name alone and are
	// still set, while the CRC stays 0.
	const wxString image = MakeDisc("noelf.iso", {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_999.99;1\r\n")}});
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	cdvdReloadElfInfo();
	ASSERT_EQ(FakeEe::handed.size(), 1u);
	EXPECT_EQ(BootElfPath, L"cdrom0:\\SLUS_999.99;1") << "the path stays set";
	EXPECT_EQ(DiscSerial, L"SLUS-99999");
	EXPECT_EQ(GameCrc, 0u);
	cdvdReloadElfInfo();
	EXPECT_EQ(FakeEe::handed.size(), 1u) << "a second reload of the same path does nothing";
}

TEST_F(BootElfTest, DamagedElfLeavesAsAnException)
{
	// The boot file exists but has no bytes. Unlike a missing file, this is thrown to the caller
	// instead of being handed to the provider.
	const wxString image = MakeDisc(
		"empty-elf.iso", {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}, {"SLUS_200.62", {}}});
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	EXPECT_THROW(cdvdReloadElfInfo(), Exception::BadStream);
	// The lock was let go: a medium change right after still runs.
	cdvd.discType = 0xAB;
	CdvdHostNewDisk();
	EXPECT_EQ(cdvd.discType, CDVD_TYPE_PS2CD);
}

TEST_F(BootElfTest, NewDiscWhileAReloadRunsIsDropped)
{
	const wxString image = MakeDisc("busy.iso", Ps2Files());
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	// held tells the test that the thread owns the lock; done tells the thread to release it.
	Threading::Semaphore held, done;
	std::thread reloader(
		[&]
		{
			// Has to be taken on another thread: the lock is recursive, so the test's own thread
			// would simply enter it again.
			cdvdElfInfoLock().Acquire();
			held.Post();
			done.WaitWithoutYield();
			cdvdElfInfoLock().Release();
		});
	held.WaitWithoutYield();
	// A marker that detecting the disc would overwrite, as the second medium change below does.
	cdvd.discType = 0xAB;
	CdvdHostNewDisk();
	EXPECT_EQ(cdvd.discType, 0xAB) << "dropped, not waited for";
	EXPECT_EQ(BootElfPath, L"");
	// Must come before the join, since the thread holds the lock until this post and the join
	// would otherwise not return.
	done.Post();
	reloader.join();

	CdvdHostNewDisk();
	EXPECT_EQ(cdvd.discType, CDVD_TYPE_PS2CD);
	EXPECT_EQ(DiscSerial, L"SLUS-20062");
}

TEST_F(BootElfTest, CopyOfTheInfoIsTheMachinesValuesAndOwnsThem)
{
	const wxString image = MakeDisc("copy.iso", Ps2Files());
	ASSERT_TRUE(DiscSourceScope::OpenIso(image));
	CdvdHostNewDisk();
	// Bound to a reference on purpose: it must be a value of its own, not a view of the machine's.
	const ElfInfo& copy = cdvdCopyElfInfo();
	EXPECT_EQ(copy.path, L"cdrom0:\\SLUS_200.62;1");
	EXPECT_EQ(copy.serial, L"SLUS-20062");
	EXPECT_EQ(copy.crc, XorOfWords(*s_elf));
	// Compares buffer addresses, not text: a string sharing the machine's buffer would pass the
	// equality checks above.
	EXPECT_NE(static_cast<const wchar_t*>(copy.serial.wc_str()), static_cast<const wchar_t*>(DiscSerial.wc_str()))
		<< "no text shared with the machine's";

	cdvdResetElfInfo();
	EXPECT_EQ(copy.path, L"cdrom0:\\SLUS_200.62;1") << "a later change does not reach the copy";
	EXPECT_EQ(copy.serial, L"SLUS-20062");
	EXPECT_EQ(copy.crc, XorOfWords(*s_elf));

	// The lock is recursive: a copy taken where the lock is already held (a reload's own logging) does not wait.
	Threading::ScopedLock lock(cdvdElfInfoLock());
	DiscSerial = L"HELD-00000";
	EXPECT_EQ(cdvdCopyElfInfo().serial, L"HELD-00000");
	EXPECT_EQ(cdvdCopyElfInfo().path, L"");
	EXPECT_EQ(cdvdCopyElfInfo().crc, 0u);
}

// The file part starts after the last backslash. SLES_500.03;1 loses its version suffix and its
// dot, and the underscore becomes a hyphen, giving SLES-50003; a name not of that form, such as
// MAIN.ELF, gives an empty serial.
TEST(BootElfSerial, FromTheFilePart)
{
	struct Case
	{
		const wchar_t* path;
		const wchar_t* serial;
	};
	for (const Case& c : {
			 Case{L"cdrom0:\\SLES_500.03;1", L"SLES-50003"},
			 Case{L"cdrom0:\\SLUS_123.45;1", L"SLUS-12345"},
			 Case{L"cdrom0:\\DIR\\SCUS_971.13;1", L"SCUS-97113"},
			 Case{L"cdrom0:\\MAIN.ELF;1", L""},
			 Case{L"SLPM_123.45", L"SLPM-12345"},
			 Case{L"host:/games/SLUS_200.62", L""}, // no backslash: the whole path is the file part
			 Case{L"cdrom0:\\", L""},
		 })
		EXPECT_EQ(cdvdSerialFromPath(c.path), c.serial) << wxString(c.path);
}

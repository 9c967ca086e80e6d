/*
 * Checks the ISO 9660 reader against images held in memory: listing, path lookup, file streams,
 * and how it ends on damaged discs. The suite masters one image up front; tests wrap a copy of it,
 * or an image of their own, in MemorySectorSource and open an IsoFileSystem or IsoFileStream on
 * that. The damage tests patch bytes of the copy or make chosen sectors fail. The source also
 * counts reads, so a test can tell that a scan stopped early and did not merely end in the right
 * error.
 */
#include "ConsoleCapture.h"
#include "DiscImageFixtures.h"

#include "CDVD/IsoFileSystem.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace DiscTest;

namespace
{
// Sectors of a 2048-byte image held in memory. Sectors in `failing`, and sectors past the image, cannot be read
// and leave the buffer alone, as a drive would.
class MemorySectorSource final : public IsoSectorSource
{
public:
	// A negative count means the image's own size in blocks. Any other value is reported as given,
	// so a test can claim a size that differs from what can be read.
	explicit MemorySectorSource(Bytes image, s32 reportedCount = -1)
		: m_image(std::move(image)), m_count(reportedCount < 0 ? s32(m_image.size() / 2048) : reportedCount)
	{
	}

	s32 GetSectorCount() override { return m_count; }
	bool ReadSector(u8* dest, s32 lsn) override
	{
		// Counted before the checks, so failed attempts count towards the read limits the tests
		// set.
		++reads;
		if (failing.count(lsn) || lsn < 0)
			return false;
		// The image's real size decides here, not the reported count.
		if (size_t(lsn + 1) * 2048 > m_image.size())
		{
			if (!zerosPastTheEnd)
				return false;
			std::memset(dest, 0, 2048);
			return true;
		}
		std::memcpy(dest, m_image.data() + size_t(lsn) * 2048, 2048);
		return true;
	}

	std::set<s32> failing;
	bool zerosPastTheEnd = false; // a source that answers every sector number
	int reads = 0;

private:
	Bytes m_image;
	s32 m_count;
};

const std::string Cnf = "BOOT2 = cdrom0:\\SLUS_200.62;1\r\nVER = 1.00\r\n";

class IsoFileSystemTest : public testing::Test
{
protected:
	// The mastering tool runs once for the whole suite. Tests share the result through a const
	// reference and copy it before they damage it.
	static void SetUpTestSuite()
	{
		s_scratch = new ScratchDir("tavri-isofs");
		s_iso = new Bytes(MakeIso(*s_scratch, {{"SYSTEM.CNF", FromText(Cnf)},
											   {"DATA.BIN", Pattern(3000, 1)},
											   {"BIG.BIN", Pattern(10000, 2)},
											   {"EMPTY.BIN", {}},
											   {"DIR/SUB/FILE.TXT", FromText("deep\n")}}));
	}
	static void TearDownTestSuite()
	{
		delete s_iso;
		delete s_scratch;
	}

	static const Bytes& Iso() { return *s_iso; }
	// The primary descriptor is sector 16, its root directory record starts at byte 156, and the
	// record's little-endian start sector is at byte 2 of that.
	static u32 RootLsn() { return Get32(Iso(), 16 * 2048 + 156 + 2); }

	inline static ScratchDir* s_scratch = nullptr;
	inline static Bytes* s_iso = nullptr;
};

std::vector<wxString> Names(const IsoFolder& folder)
{
	std::vector<wxString> names;
	for (const IsoEntry& e : folder.GetEntries())
		names.push_back(e.name);
	return names;
}
} // namespace

TEST_F(IsoFileSystemTest, ListsTheRootOfThePrimaryTree)
{
	MemorySectorSource source(Iso());
	IsoFileSystem fs(source);
	EXPECT_EQ(fs.GetType(), IsoFolder::FS_ISO9660);
	EXPECT_EQ(fs.GetTypeName(), L"ISO9660");
	EXPECT_EQ(Names(fs), (std::vector<wxString>{L".", L"..", L"BIG.BIN;1", L"DATA.BIN;1", L"DIR", L"EMPTY.BIN;1",
												L"SYSTEM.CNF;1"}));

	const IsoEntry cnf = fs.FindEntry(L"SYSTEM.CNF;1");
	EXPECT_EQ(cnf.size, Cnf.size());
	EXPECT_TRUE(cnf.IsFile());
	// The mastered file was written moments ago, so its recorded date is that of the test run.
	EXPECT_GE(cnf.year, 2020);
	EXPECT_GE(cnf.month, 1);
	EXPECT_TRUE(fs.GetEntries()[fs.IndexOf(L"DIR")].IsDirectory());
}

TEST_F(IsoFileSystemTest, FindsPathsExactly)
{
	MemorySectorSource source(Iso());
	IsoFileSystem fs(source);
	struct Case
	{
		const wchar_t* path;
		const wchar_t* found; // null: FileNotFound
	};
	// A device prefix, a leading or trailing separator and either slash are accepted. The version
	// suffix and the case must match, a file cannot be used as a folder, and an empty path finds
	// nothing.
	for (const Case& c : {
			 Case{L"SYSTEM.CNF;1", L"SYSTEM.CNF;1"},
			 Case{L"cdrom0:\\SYSTEM.CNF;1", L"SYSTEM.CNF;1"},
			 Case{L"\\DIR\\SUB\\FILE.TXT;1", L"FILE.TXT;1"},
			 Case{L"DIR/SUB/FILE.TXT;1", L"FILE.TXT;1"},
			 Case{L"DIR\\SUB\\", L"SUB"},
			 Case{L"SYSTEM.CNF", nullptr},
			 Case{L"system.cnf;1", nullptr},
			 Case{L"SYSTEM.CNF;1\\X", nullptr},
			 Case{L"DIR\\NONE\\FILE.TXT;1", nullptr},
			 Case{L"", nullptr},
		 })
	{
		if (c.found)
			EXPECT_EQ(fs.FindEntry(c.path).name, c.found) << wxString(c.path);
		else
			EXPECT_THROW(fs.FindEntry(c.path), Exception::FileNotFound) << wxString(c.path);
	}
}

TEST_F(IsoFileSystemTest, JolietIsReportedButNamesStayPrimary)
{
	ScratchDir scratch("tavri-joliet");
	MemorySectorSource source(MakeIso(scratch, {{"SYSTEM.CNF", FromText(Cnf)}, {"Mixed Case Name.txt", {}}}, "-J"));
	IsoFileSystem fs(source);
	EXPECT_EQ(fs.GetType(), IsoFolder::FS_Joliet);
	EXPECT_EQ(fs.GetTypeName(), L"Joliet");
	EXPECT_EQ(fs.GetEntries()[fs.IndexOf(L"SYSTEM.CNF;1")].size, Cnf.size());
	// The long name exists only in the Joliet tree; the primary tree holds a shortened form of it,
	// so the lookup has to fail.
	EXPECT_THROW(fs.IndexOf(L"Mixed Case Name.txt"), Exception::FileNotFound);
}

TEST_F(IsoFileSystemTest, NoVolumeDescriptorAtSector16)
{
	Bytes image = Iso();
	std::memset(image.data() + 16 * 2048, 0, 2048);
	// The identifier starts at byte 1, after the descriptor's type; the log message quotes eight
	// bytes from there.
	std::memcpy(image.data() + 16 * 2048 + 1, "XYZZY123", 8);
	MemorySectorSource source(image);
	ConsoleCapture capture;
	try
	{
		IsoFileSystem fs(source);
		FAIL() << "a disc without descriptors has a root";
	}
	catch (const Exception::FileNotFound& ex)
	{
		EXPECT_EQ(ex.m_stream_path, L"IsoFileSystem");
		EXPECT_EQ(ex.DiagMsg(), L"IsoFS could not find the root directory on the ISO image.");
	}
	EXPECT_TRUE(capture.Contains(L"(IsoFS) Invalid partition descriptor encountered at block 0x10: 'XYZZY123'"));
}

// Records do not cross a sector boundary. After "." and ".." (34 bytes each), 47 records of 42
// bytes reach byte 2042 of the first sector, so the reader must skip the 6 bytes of padding to
// find the rest.
TEST_F(IsoFileSystemTest, DirectoryOfTwoSectorsListsBoth)
{
	ScratchDir scratch("tavri-longdir");
	std::vector<FileSpec> files;
	for (int i = 0; i < 90; ++i)
		files.push_back({"F" + std::to_string(i) + ".DAT", {}});
	MemorySectorSource source(MakeIso(scratch, files));
	IsoFileSystem fs(source);
	// The first entry is ".", whose size is that of the directory itself.
	const IsoEntry& self = fs.GetEntries()[0];
	EXPECT_GT(self.size, 2048u);
	// The 90 files plus "." and "..".
	EXPECT_EQ(fs.GetEntries().size(), 92u);
	// F89.DAT sorts next to last: its record lies in the directory's second sector.
	const int last = fs.IndexOf(L"F89.DAT;1");
	EXPECT_EQ(fs.GetEntries()[last].name, L"F89.DAT;1");
	EXPECT_TRUE(fs.GetEntries()[last].IsFile());
}

TEST_F(IsoFileSystemTest, StreamsReadShortAtTheEnd)
{
	MemorySectorSource source(Iso());
	IsoFileSystem fs(source);
	IsoFileStream big(fs, L"BIG.BIN;1");
	const Bytes expected = Pattern(10000, 2);
	Bytes got(10000);
	EXPECT_EQ(big.Read(got.data(), 100), 100);
	EXPECT_EQ(big.Read(got.data() + 100, 2500), 2500) << "across a sector boundary";
	// Copied at position 2600, before the original reads on, so a position shared by the two would
	// show up below.
	IsoFileStream copy = big;
	EXPECT_EQ(big.Read(got.data() + 2600, 20000), 10000 - 2600);
	EXPECT_EQ(got, expected);
	EXPECT_TRUE(big.IsEof());
	// At the end, Read answers 0 while ReadByte, which has no count to return, throws.
	EXPECT_EQ(big.Read(got.data(), 10), 0);
	EXPECT_EQ(big.Read(got.data(), 0), 0);
	EXPECT_THROW(big.ReadByte(), Exception::EndOfStream);

	// The copy goes on from where the original was when copied.
	EXPECT_EQ(copy.Tell(), 2600);
	EXPECT_EQ(copy.ReadByte(), expected[2600]);

	IsoFileStream data = IsoFileStream::Open(source, L"DATA.BIN;1");
	EXPECT_EQ(data.Length(), 3000);
	EXPECT_EQ(data.Read(got.data(), 10000), 3000);
	data.Rewind();
	EXPECT_EQ(data.ReadByte(), Pattern(3000, 1)[0]);
}

TEST_F(IsoFileSystemTest, ReadLineSplitsAtZeroAndLineEnds)
{
	MemorySectorSource source(Iso());
	IsoFileStream cnf = IsoFileStream::Open(source, L"SYSTEM.CNF;1");
	std::vector<std::string> lines;
	while (!cnf.IsEof())
		lines.push_back(cnf.ReadLine());
	// CR and LF each end a line, so every CR LF pair leaves an empty string after the text before
	// it.
	EXPECT_EQ(lines, (std::vector<std::string>{"BOOT2 = cdrom0:\\SLUS_200.62;1", "", "VER = 1.00", ""}));
}

TEST_F(IsoFileSystemTest, EmptyFileReadsNoSector)
{
	MemorySectorSource source(Iso());
	IsoFileSystem fs(source);
	const IsoEntry empty = fs.FindEntry(L"EMPTY.BIN;1");
	// Opening the file system has already read sectors; only reads made by the stream matter here.
	const int before = source.reads;
	IsoFileStream stream(source, empty);
	EXPECT_EQ(source.reads, before);
	EXPECT_TRUE(stream.IsEof());
	EXPECT_EQ(stream.ReadLine(), "");
}

// ---------------------------------------------------------------------------------------------------------------
// Damaged discs end with a clear error, never a loop or a read outside a buffer.

TEST_F(IsoFileSystemTest, DescriptorChainWithoutTerminator)
{
	// Every sector from 16 to 415 is a primary descriptor: the scan stops after a bounded number of them. The
	// rest of the image follows the copies, and the descriptor's root moves with it.
	constexpr u32 copies = 400;
	Bytes descriptor(Iso().begin() + 16 * 2048, Iso().begin() + 17 * 2048);
	// One descriptor becomes 400, so everything behind it moves by 399 sectors: a root at sector
	// 20 would end up at 419.
	Put32(descriptor, 156 + 2, RootLsn() + copies - 1);
	Bytes image(Iso().begin(), Iso().begin() + 16 * 2048);
	for (u32 i = 0; i < copies; ++i)
		image.insert(image.end(), descriptor.begin(), descriptor.end());
	image.insert(image.end(), Iso().begin() + 17 * 2048, Iso().end());
	MemorySectorSource source(image);
	ConsoleCapture capture;
	IsoFileSystem fs(source);
	// The two reads on top of the limit leave room for the root directory.
	EXPECT_LE(source.reads, IsoFileSystem::MaxVolumeDescriptors + 2);
	EXPECT_TRUE(capture.Contains(L"end without a terminator"));
	// Only the size is checked: the records in the moved directory still hold the old start
	// sectors of their files.
	EXPECT_EQ(fs.GetEntries()[fs.IndexOf(L"SYSTEM.CNF;1")].size, Cnf.size());
}

TEST_F(IsoFileSystemTest, DescriptorScanStopsAtAFailedRead)
{
	enum Outcome
	{
		Opens,
		NoRoot,
		ReadError,
	};
	struct Case
	{
		const char* what;
		bool shortened;    // only sectors 0-16: everything after the primary descriptor fails to read
		s32 reportedCount; // -1: the image's, 0: unknown
		std::set<s32> failing;
		Outcome outcome;
	};
	const Bytes shortened(Iso().begin(), Iso().begin() + 17 * 2048);
	// With sector 17 failing, the primary descriptor is already known and the disc opens. With
	// sector 16 failing there is no root at all. In the last case the descriptor is read, but the
	// root it points to is not in the 17 sectors left.
	for (const Case& c : {Case{"terminator unreadable", false, -1, {17}, Opens},
						  Case{"first descriptor unreadable", false, -1, {16}, NoRoot},
						  Case{"size unknown, reads fail after the descriptor", true, 0, {}, ReadError}})
	{
		MemorySectorSource source(c.shortened ? shortened : Iso(), c.reportedCount);
		source.failing = c.failing;
		ConsoleCapture capture;
		Outcome outcome = Opens;
		try
		{
			IsoFileSystem fs(source);
		}
		catch (const Exception::FileNotFound&)
		{
			outcome = NoRoot;
		}
		catch (const Exception::BadStream&)
		{
			// The root directory lies past what can be read.
			outcome = ReadError;
		}
		EXPECT_EQ(outcome, c.outcome) << c.what;
		EXPECT_TRUE(capture.Contains(L"(IsoFS) Cannot read the volume descriptor at block")) << c.what;
		// A scan that went on past the failed sector, trying one after another, would exceed this.
		EXPECT_LT(source.reads, 10) << c.what;
	}
}

TEST_F(IsoFileSystemTest, DamagedDirectoryRecords)
{
	struct Case
	{
		const char* what;
		void (*damage)(Bytes& image, size_t record); // record: offset of the root's third record
	};
	// The fixed part of a record is 33 bytes, and byte 32 holds the name's length. A directory
	// size of 34 + 34 + 10 covers "." and ".." but just 10 bytes of the third record. The last
	// case damages the root record inside the volume descriptor instead.
	const Case cases[] = {
		{"record shorter than its fixed part", [](Bytes& image, size_t record) { image[record] = 20; }},
		{"name past the record", [](Bytes& image, size_t record) { image[record + 32] = 200; }},
		{"record past the directory", [](Bytes& image, size_t) { Put32(image, 16 * 2048 + 156 + 10, 34 + 34 + 10); }},
		{"root record too short", [](Bytes& image, size_t) { image[16 * 2048 + 156] = 12; }},
	};
	for (const Case& c : cases)
	{
		Bytes image = Iso();
		const size_t root = size_t(RootLsn()) * 2048;
		// A record's first byte is its length, so adding the lengths of "." and ".." leads to the
		// third record: root + 34 + 34.
		c.damage(image, root + image[root] + image[root + image[root]]);
		MemorySectorSource source(image);
		EXPECT_THROW(IsoFileSystem fs(source), Exception::BadStream) << c.what;
	}
}

TEST_F(IsoFileSystemTest, HugeDirectoryIsBoundedByTheDisc)
{
	Bytes image = Iso();
	// Sets the root directory's size to 0x7ffff800 bytes, which is 1048575 sectors.
	Put32(image, 16 * 2048 + 156 + 10, 0x7ffff800u);
	MemorySectorSource source(image);
	// With reads past the image succeeding, a failed read cannot be what ends the walk.
	source.zerosPastTheEnd = true;
	// The walk goes on past the root's real records into the file data behind them, which are no records: that
	// is damage, found within the disc.
	EXPECT_THROW(IsoFileSystem fs(source), Exception::BadStream);
	EXPECT_LE(source.reads, int(Iso().size() / 2048) + 20);
}

TEST_F(IsoFileSystemTest, FileBeyondTheDiscIsAReadError)
{
	MemorySectorSource source(Iso());
	IsoEntry entry;
	// The file starts in the last sector and its 5000 bytes need three, so the first sector can be
	// read and the second cannot. This must throw, unlike a read past the file's own end, which
	// just comes back short.
	entry.lsn = u32(Iso().size() / 2048) - 1;
	entry.size = 5000;
	entry.name = L"PAST.BIN;1";
	IsoFileStream stream(source, entry);
	u8 buffer[5000];
	EXPECT_THROW(stream.Read(buffer, sizeof(buffer)), Exception::BadStream);
}

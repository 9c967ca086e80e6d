/*
 * Drives the ISO disc source through its function table: mounting, sector reads in the different
 * modes, track and sub-channel data, the table of contents and the search for the second layer of
 * a DVD. The functions take no handle, so the mounted image is state shared by all calls: a test
 * opens an image, calls readTrack before it asks for the buffer, and TearDown closes what is left.
 * The layer tests mount large sparse images and follow the result from the search through
 * getDualInfo and the table of contents into the cache file.
 */
#include "ConsoleCapture.h"
#include "DiscImageFixtures.h"
#include "DiscSourceFixtures.h"

#include "CDVD/IsoSource.h"

#include "Utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include <cstring>

using namespace DiscTest;

namespace
{
const CdvdSourceApi& Iso = IsoSourceApi;

class IsoSourceTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// The folder comes first because the images are made and stored in it. The layer tests
		// inherit this setup, so it runs again for their suite.
		s_scratch = new ScratchDir("tavri-isosource");
		s_cd = new Bytes(MakeIso(*s_scratch, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")},
											  {"DATA.BIN", Pattern(30000, 5)}}));
		s_dvd = new Bytes(MakeDvdIso(*s_scratch, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}}));
		s_cdPath = new wxString(s_scratch->Write("cd.iso", *s_cd));
		s_dvdPath = new wxString(s_scratch->Write("dvd.iso", *s_dvd));
	}
	static void TearDownTestSuite()
	{
		delete s_cdPath;
		delete s_dvdPath;
		delete s_cd;
		delete s_dvd;
		delete s_scratch;
	}

	// Runs even when an ASSERT ended the test early. It also follows tests in which no mount
	// succeeded, so closing with nothing open has to work.
	void TearDown() override { Iso.close(); }

	// The converted name is a temporary that lives until open returns.
	static s32 Open(const wxString& path) { return Iso.open(path.utf8_str()); }
	static u32 Blocks(const Bytes& image) { return u32(image.size() / 2048); }

	// Destroyed with the fixture object, so it outlives the close in TearDown.
	DiscSourceScope m_scope;
	inline static ScratchDir* s_scratch = nullptr;
	inline static Bytes* s_cd = nullptr;
	inline static Bytes* s_dvd = nullptr;
	inline static wxString* s_cdPath = nullptr;
	inline static wxString* s_dvdPath = nullptr;
};

// Copies from a bare pointer, so the bytes can be compared and printed as one value.
Bytes Take(const u8* p, size_t n)
{
	return Bytes(p, p + n);
}
} // namespace

TEST_F(IsoSourceTest, OpenNeedsAName)
{
	ConsoleCapture capture;
	EXPECT_EQ(Iso.open(nullptr), -1);
	EXPECT_EQ(Iso.open(""), -1);
	EXPECT_TRUE(capture.Contains(L"Ostrel Error: No filename specified."));
	EXPECT_EQ(Open(s_scratch->WxPath("missing.iso")), -1);
	EXPECT_TRUE(capture.Contains(L"Unable to open the file for reading")) << capture.AllText();
	EXPECT_EQ(Iso.readTrack(0, 3), -1) << "nothing mounted";
}

TEST_F(IsoSourceTest, DiscTypeFollowsTheImage)
{
	// 48960 bytes without a volume descriptor, long enough to be accepted as audio.
	const wxString audio = s_scratch->Write("audio.bin", Pattern(2448 * 20, 9));
	struct Case
	{
		const wxString* path;
		s32 type;
	};
	for (const Case& c :
		 {Case{s_cdPath, CDVD_TYPE_PS2CD}, Case{s_dvdPath, CDVD_TYPE_PS2DVD}, Case{&audio, CDVD_TYPE_CDDA}})
	{
		// Each image is opened while the previous one is still mounted, so open has to replace it.
		ASSERT_EQ(Open(*c.path), 0);
		EXPECT_EQ(Iso.getDiskType(), c.type) << *c.path;
		EXPECT_EQ(Iso.getTrayStatus(), 0);
		EXPECT_EQ(Iso.ctrlTrayOpen(), 0);
		EXPECT_EQ(Iso.ctrlTrayClose(), 0);
	}
}

TEST_F(IsoSourceTest, ReadModesDeliverTheirPartOfTheSector)
{
	ASSERT_EQ(Open(*s_cdPath), 0);
	const Bytes raw = RawSector(s_cd->data() + 20 * 2048, 20);
	struct Case
	{
		s32 mode;
		// Where the mode's bytes start in the raw sector. Modes 0, 1 and 2 all run to its end, as
		// in 12 + 2340 = 2352, while mode 3 stops after the user data at 24 + 2048 = 2072.
		size_t offset;
		size_t size;
	};
	for (const Case& c : {Case{0, 0, 2352}, Case{1, 12, 2340}, Case{2, 24, 2328}, Case{3, 24, 2048}})
	{
		ASSERT_EQ(Iso.readTrack(20, c.mode), 0);
		const u8* data = Iso.getBuffer();
		// Eight marker bytes behind the data show a copy that is too long.
		Bytes copy(c.size + 8, 0xEE);
		ASSERT_EQ(Iso.getBuffer2(copy.data()), 0);
		EXPECT_EQ(copy[c.size], 0xEE) << "getBuffer2 copies exactly the mode's bytes, mode " << c.mode;
		// User data start at byte 24 of the sector, which is 24 in the copy for mode 0, 12 for
		// mode 1 and 0 for modes 2 and 3.
		EXPECT_EQ(Take(copy.data() + (24 - c.offset), 2048), Block(*s_cd, 20)) << "mode " << c.mode;
		EXPECT_EQ(Take(data, c.size), Take(copy.data(), c.size));
		// Only modes 0 and 1 include the header at bytes 12 to 15 of the sector.
		if (c.offset <= 12)
		{
			EXPECT_EQ(Take(data + 12 - c.offset, 4), Take(raw.data() + 12, 4)) << "BCD header, mode " << c.mode;
		}
	}

	// A CD-audio read (mode 4) starts at the sector and keeps the size of the read before it.
	ASSERT_EQ(Iso.readTrack(16, 4), 0);
	Bytes copy(2100, 0xEE);
	ASSERT_EQ(Iso.getBuffer2(copy.data()), 0);
	// The loop above ended with mode 3, so 2048 bytes are copied. Reordering its cases would
	// change this number.
	EXPECT_EQ(copy[2048], 0xEE);
	EXPECT_EQ(std::memcmp(copy.data() + 25, "CD001", 5), 0);
}

TEST_F(IsoSourceTest, BlockNumbersCountBackFromTheEnd)
{
	ASSERT_EQ(Open(*s_cdPath), 0);
	const u32 blocks = Blocks(*s_cd);
	// Taken as signed this is -1, which counts back from the end to the last block.
	ASSERT_EQ(Iso.readTrack(u32(-1), 3), 0);
	EXPECT_EQ(Take(Iso.getBuffer(), 2048), Block(*s_cd, blocks - 1));
	EXPECT_EQ(Iso.readTrack(blocks + 1, 3), -1);
	Bytes dest(2048);
	EXPECT_EQ(Iso.readSector(dest.data(), blocks + 1, 3), -1);
	ConsoleCapture capture;
	EXPECT_EQ(Iso.readTrack(blocks, 3), 0) << "the block count itself passes";
	EXPECT_TRUE(capture.Contains(L"ISO read problem"));
}

TEST_F(IsoSourceTest, ReadSectorFillsOnlyTheModesBytes)
{
	ASSERT_EQ(Open(*s_cdPath), 0);
	struct Case
	{
		s32 mode;
		size_t offset; // inside the raw sector
		size_t size;
	};
	// Mode 7 is not a known mode and is served like mode 3.
	for (const Case& c : {Case{0, 0, 2352}, Case{1, 12, 2340}, Case{2, 24, 2328}, Case{3, 24, 2048}, Case{7, 24, 2048}})
	{
		// Exactly the mode's bytes: a larger write would be caught by the sanitizer build.
		std::vector<u8> dest(c.size);
		ASSERT_EQ(Iso.readSector(dest.data(), 16, c.mode), 0) << c.mode;
		// The identifier sits at byte 25 of the sector, so it is found at 25, 13 or 1 depending on
		// where the mode starts.
		EXPECT_EQ(std::memcmp(dest.data() + (25 - c.offset), "CD001", 5), 0) << c.mode;
		Bytes again(c.size);
		ASSERT_EQ(Iso.getBuffer2(again.data()), 0);
		if (c.mode != 0)
		{
			EXPECT_EQ(again, dest) << "getBuffer2 repeats the sector, mode " << c.mode;
		}
	}
}

TEST_F(IsoSourceTest, TracksAndSubChannel)
{
	ASSERT_EQ(Open(*s_cdPath), 0);
	// Preset to 9 so that both fields are seen to be written.
	CdvdTrackNumbers tn = {9, 9};
	EXPECT_EQ(Iso.getTN(&tn), 0);
	EXPECT_EQ(tn.first, 1);
	EXPECT_EQ(tn.last, 1);
	CdvdTrackDescriptor td = {};
	EXPECT_EQ(Iso.getTD(0, &td), 0);
	// Track 0 stands for the disc as a whole, so its position is the end of the image; track 1
	// starts at block 0.
	EXPECT_EQ(td.lsn, Blocks(*s_cd));
	EXPECT_EQ(Iso.getTD(1, &td), 0);
	EXPECT_EQ(td.lsn, 0u);
	EXPECT_EQ(td.type, 0x41);

	struct Case
	{
		u32 lsn;
		// Bytes 3 to 5 and 7 to 9 are BCD minute, second and frame. The first time is the block
		// number plus 150 frames, the second plus 300. Block 224 gives 374 frames, or 4 seconds
		// and 74 frames, and then 524, or 6 seconds and 74 frames.
		Bytes subq;
	};
	for (const Case& c : {Case{0, {0x14, 1, 1, 0x00, 0x02, 0x00, 0, 0x00, 0x04, 0x00}},
						  Case{4350, {0x14, 1, 1, 0x01, 0x00, 0x00, 0, 0x01, 0x02, 0x00}},
						  Case{224, {0x14, 1, 1, 0x00, 0x04, 0x74, 0, 0x00, 0x06, 0x74}}})
	{
		CdvdSubQ subq;
		// With a marker in place, the zero at byte 6 must have been written too.
		std::memset(&subq, 0xAA, sizeof(subq));
		EXPECT_EQ(Iso.readSubQ(c.lsn, &subq), 0);
		EXPECT_EQ(Take(reinterpret_cast<const u8*>(&subq), sizeof(subq)), c.subq) << c.lsn;
	}
}

TEST_F(IsoSourceTest, TableOfContents)
{
	struct Case
	{
		const char* what;
		wxString path;
		std::vector<std::pair<size_t, u8>> bytes; // every other byte of the cleared area is 0
		// How far the call clears the buffer; the bytes behind it must keep their marker.
		size_t cleared;
	};
	ScratchDir dir("tavri-toc");
	// A CD image of 225,000 blocks ends at 50:02 (BCD) after the 150-block lead-in.
	const wxString longCd = WriteSparseImage(dir, "long.iso", 225000, *s_cd);
	// In the CD tables the points 0xA0, 0xA1 and 0xA2 announce the first track, the last track and
	// the start of the lead-out, so bytes 27 and 28 hold the disc's end in minutes and seconds.
	// The entry at 40 is track 1, which starts at second 2.
	const Case cases[] = {
		{"cd",
		 *s_cdPath,
		 {{0, 0x41},
		  {2, 0xA0},
		  {7, 0x01},
		  {12, 0xA1},
		  {17, 0x01},
		  {22, 0xA2},
		  {27, 0x00},
		  {28, 0x04},
		  {40, 0x41},
		  {42, 0x01},
		  {48, 0x02}},
		 1024},
		{"long cd",
		 longCd,
		 {{0, 0x41},
		  {2, 0xA0},
		  {7, 0x01},
		  {12, 0xA1},
		  {17, 0x01},
		  {22, 0xA2},
		  {27, 0x50},
		  {28, 0x02},
		  {40, 0x41},
		  {42, 0x01},
		  {48, 0x02}},
		 1024},
		{"single-layer dvd", *s_dvdPath, {{0, 0x04}, {1, 0x02}, {2, 0xF2}, {4, 0x86}, {5, 0x72}, {17, 0x03}}, 2048},
	};
	for (const Case& c : cases)
	{
		ASSERT_EQ(Open(c.path), 0) << c.what;
		Bytes toc(2064, 0xEE);
		EXPECT_EQ(Iso.getTOC(toc.data()), 0) << c.what;
		Bytes expected(2064, 0xEE);
		std::fill(expected.begin(), expected.begin() + c.cleared, 0);
		for (const auto& [at, value] : c.bytes)
			expected[at] = value;
		// The size of this image depends on how it was built, so its end is worked out here and
		// replaces the two values in the table.
		if (std::string(c.what) == "cd")
		{
			// The end of the small image, after the 150-block lead-in.
			const u32 end = Blocks(*s_cd) + 150;
			// A minute has 60 * 75 = 4500 frames. The tens go into the high four bits and the
			// units into the low ones, so 12 minutes become 0x12.
			expected[27] = u8(((end / 4500) / 10) << 4 | ((end / 4500) % 10));
			expected[28] = u8((((end / 75) % 60) / 10) << 4 | (((end / 75) % 60) % 10));
		}
		EXPECT_EQ(toc, expected) << c.what;
	}

	const wxString audio = s_scratch->Write("toc-audio.bin", Pattern(2448 * 20, 9));
	ASSERT_EQ(Open(audio), 0);
	Bytes toc(2064, 0);
	EXPECT_EQ(Iso.getTOC(toc.data()), 0) << "an audio CD has a CD table of contents";
	EXPECT_EQ(toc[0], 0x41);
}

// ---------------------------------------------------------------------------------------------------------------
// The second layer of a full-size DVD image

namespace
{
class IsoLayerBreakTest : public IsoSourceTest
{
protected:
	// Hides the inherited Blocks function, which therefore has to be called with its class name in
	// this suite.
	static constexpr u32 Blocks = IsoDualLayerMinBlocks;
	// Half the disc, rounded down to a multiple of 16. The tests place the second layer in steps
	// of 16 blocks from here.
	static constexpr u32 Mid = (Blocks / 2) & ~15u;

	// A 4.7 GB sparse DVD image with a volume descriptor at each of the given blocks.
	wxString MakeImage(const std::string& name, const std::vector<u32>& descriptors, u8 type = 1)
	{
		Bytes pvd = Block(*s_dvd, 16);
		// The first byte of a volume descriptor is its type, and 1 means primary.
		pvd[0] = type;
		std::vector<std::pair<u32, Bytes>> extra;
		for (u32 lsn : descriptors)
			extra.push_back({lsn, pvd});
		return WriteSparseImage(m_dir, name, Blocks, *s_dvd, extra);
	}

	s32 DualInfo(u32& layer1)
	{
		// Stays -1 if the call does not fill it in, which matches neither the single-layer 0 nor
		// the dual-layer 1.
		s32 type = -1;
		EXPECT_EQ(Iso.getDualInfo(&type, &layer1), 0);
		return type;
	}

	// New for each test, so a cache file written by one is not seen by the next.
	ScratchDir m_dir{"tavri-layers"};
};
} // namespace

TEST_F(IsoLayerBreakTest, FindsTheSecondLayerAndRemembersIt)
{
	// A global setting that names the folder of the cache file. It must be set before the search,
	// since without a folder nothing is stored.
	IsoSourceSettingsFolder = wxDirName(wxString::FromUTF8(m_dir.Root().string()));
	const u32 layer1 = Mid + 48;
	const wxString path = MakeImage("dual.iso", {layer1});
	{
		ConsoleCapture capture;
		ASSERT_EQ(Open(path), 0);
		u32 start = 0;
		EXPECT_EQ(DualInfo(start), 1);
		EXPECT_EQ(start, layer1);
		EXPECT_TRUE(capture.Contains(L"isoFile: searching for layer1..."));
		EXPECT_EQ(capture.ColorOf(wxString::Format(L"isoFile: second layer found at sector 0x%08x", layer1)),
				  (int)ConsoleColor::Blue);

		Bytes toc(2064, 0xEE);
		EXPECT_EQ(Iso.getTOC(toc.data()), 0);
		EXPECT_EQ(Take(toc.data(), 6), (Bytes{0x24, 0x02, 0xF2, 0x00, 0x41, 0x95}));
		EXPECT_EQ(toc[14], 0x60);
		EXPECT_EQ(Take(toc.data() + 16, 4), (Bytes{0x00, 0x03, 0x00, 0x00}));
		// Physical sectors of the data area start at 0x30000, the value in bytes 16 to 19. The
		// last sector of the first layer is therefore 0x30000 + layer1 - 1, stored with the high
		// byte first.
		const u32 be = layer1 + 0x2FFFF;
		EXPECT_EQ(Take(toc.data() + 20, 4), (Bytes{u8(be >> 24), u8(be >> 16), u8(be >> 8), u8(be)}));
	}

	// Reads the file independently while the image is still mounted, so the entry must already
	// have been written to disk.
	wxFileConfig cache(wxEmptyString, wxEmptyString, wxString::FromUTF8(m_dir.Path("LayerBreakCache.ini").string()),
					   wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
	long stored = 0;
	EXPECT_TRUE(cache.Read(L"/" + IsoLayerBreakCacheKey(path), &stored));
	EXPECT_EQ(stored, long(layer1));

	// A second mount takes the cached block without searching.
	ConsoleCapture capture;
	ASSERT_EQ(Open(path), 0);
	u32 start = 0;
	EXPECT_EQ(DualInfo(start), 1);
	EXPECT_EQ(start, layer1);
	EXPECT_TRUE(
		capture.Contains(wxString::Format(L"isoFile: loaded second layer from settings cache, sector=0x%08x", layer1)));
	EXPECT_FALSE(capture.Contains(L"second layer found"));
}

TEST_F(IsoLayerBreakTest, StaleCacheEntryIsIgnored)
{
	IsoSourceSettingsFolder = wxDirName(wxString::FromUTF8(m_dir.Root().string()));
	const wxString path = MakeImage("stale.iso", {Mid - 32});
	{
		// The config object saves its entries when it is destroyed, so this scope has to end
		// before the mount.
		wxFileConfig cache(wxEmptyString, wxEmptyString, wxString::FromUTF8(m_dir.Path("LayerBreakCache.ini").string()),
						   wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
		// No descriptor was placed at block 1000, so the entry cannot be confirmed and the search
		// has to run.
		cache.Write(L"/" + IsoLayerBreakCacheKey(path), 1000L);
	}
	ConsoleCapture capture;
	ASSERT_EQ(Open(path), 0);
	u32 start = 0;
	EXPECT_EQ(DualInfo(start), 1);
	EXPECT_EQ(start, Mid - 32);
	EXPECT_TRUE(capture.Contains(
		L"isoFile: second layer info in the settings cache appears to be obsolete or invalid.  Ignoring..."));
}

TEST_F(IsoLayerBreakTest, SearchGoesDownBeforeUp)
{
	// Both candidates lie 16 blocks from the middle, so only the search direction decides. Type 2
	// is not a primary descriptor; it causes a warning, but the block is still accepted.
	const wxString path = MakeImage("both.iso", {Mid - 16, Mid + 16}, 2);
	ConsoleCapture capture;
	ASSERT_EQ(Open(path), 0);
	u32 start = 0;
	EXPECT_EQ(DualInfo(start), 1);
	EXPECT_EQ(start, Mid - 16);
	EXPECT_TRUE(capture.Contains(L"isoFile: Invalid partition type on layer 1!? (type=0x2)"));
	EXPECT_FALSE(std::filesystem::exists(m_dir.Path("LayerBreakCache.ini"))) << "no settings folder, no cache";
}

TEST_F(IsoLayerBreakTest, SingleLayerImageReportsTheWholeDisc)
{
	IsoSourceSettingsFolder = wxDirName(wxString::FromUTF8(m_dir.Root().string()));
	const wxString path = MakeImage("single.iso", {});
	ConsoleCapture capture;
	ASSERT_EQ(Open(path), 0);
	u32 start = 0;
	EXPECT_EQ(DualInfo(start), 0);
	// Without a second layer the reported start is the block count of the image.
	EXPECT_EQ(start, Blocks);
	EXPECT_TRUE(capture.Contains(L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete."));
	Bytes toc(2064, 0);
	EXPECT_EQ(Iso.getTOC(toc.data()), 0);
	EXPECT_EQ(Take(toc.data(), 6), (Bytes{0x04, 0x02, 0xF2, 0x00, 0x86, 0x72}));
	EXPECT_FALSE(std::filesystem::exists(m_dir.Path("LayerBreakCache.ini"))) << "nothing found, nothing written";

	// Searched once per mount.
	capture.Clear();
	EXPECT_EQ(DualInfo(start), 0);
	EXPECT_FALSE(capture.Contains(L"searching"));
}

// An image below IsoDualLayerMinBlocks gets the single-layer answer without a search or its log
// line.
TEST_F(IsoLayerBreakTest, SmallImagesAreNotSearched)
{
	ConsoleCapture capture;
	ASSERT_EQ(Open(*s_dvdPath), 0);
	u32 start = 0;
	EXPECT_EQ(DualInfo(start), 0);
	EXPECT_EQ(start, IsoSourceTest::Blocks(*s_dvd));
	EXPECT_FALSE(capture.Contains(L"searching"));
}

TEST(IsoLayerBreakCacheKey, HashesUtf16CodeUnits)
{
	struct Case
	{
		wxString name;
		std::vector<u16> units;
	};
	// The second name has a character beyond 16 bits, which becomes the surrogate pair 0xD83D,
	// 0xDE00. Hashing wide characters directly would give another key where they are 32 bits wide.
	for (const Case& c : {Case{L"/tmp/Game.iso", {'/', 't', 'm', 'p', '/', 'G', 'a', 'm', 'e', '.', 'i', 's', 'o'}},
						  Case{wxString::FromUTF8("/d/\xc3\xa9\xf0\x9f\x98\x80.iso"),
							   {'/', 'd', '/', 0x00E9, 0xD83D, 0xDE00, '.', 'i', 's', 'o'}}})
	{
		// The length is in bytes: 13 code units make 26. The key is the hash in upper-case hex
		// without leading zeros.
		const u32 hash = SuperFastHash(reinterpret_cast<const char*>(c.units.data()), int(c.units.size() * 2));
		EXPECT_EQ(IsoLayerBreakCacheKey(c.name), wxString::Format(L"%X", hash)) << c.name;
	}
}

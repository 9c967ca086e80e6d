/*
 * Runs the same disc images through the host's ISO source and through CDVD plug-in libraries, and
 * requires both to answer alike. Record drives one source through a fixed series of calls and
 * turns each answer into a line of text, so a test only has to compare two transcripts. The small
 * test libraries are bound by TestCdvdLibrary, whose BindAll has to run before the plug-in source
 * is recorded; the last test goes through the plug-in manager instead. The selected source is
 * shared state, so the comparing tests select the empty source when they are done.
 */
#include "DiscImageFixtures.h"
#include "DiscSourceFixtures.h"

#include "System/PluginStandIns.h"
#include "System/SysCorePlugins.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <sstream>

using namespace DiscTest;

namespace
{
// A test CDVD plug-in library, bound into the host's pointers the way the plug-in manager binds one: every export
// by name, the host's stand-ins where the library lacks one. The libraries stay loaded until the process ends: the
// text conversions inside them keep locale objects in their statics, which an unloaded library would leak.
class TestCdvdLibrary
{
public:
	explicit TestCdvdLibrary(const std::string& file)
	{
		const std::string path = std::string(TAVRI_TEST_PLUGIN_DIR) + "/" + file;
		// RTLD_NOW resolves the library's symbols at once, so a missing one fails here and not in
		// the middle of a test. RTLD_LOCAL keeps its exports out of later lookups, which matters
		// because the test libraries export the same names.
		m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		// ADD_FAILURE does not stop the test, so the caller has to check IsOk before going on.
		if (!m_handle)
			ADD_FAILURE() << dlerror();
	}
	TestCdvdLibrary(const TestCdvdLibrary&) = delete;
	TestCdvdLibrary& operator=(const TestCdvdLibrary&) = delete;

	bool IsOk() const { return m_handle != nullptr; }

	template <typename Fn>
	Fn Bind(const char* name, Fn standIn = nullptr)
	{
		void* found = m_handle ? dlsym(m_handle, name) : nullptr;
		return found ? reinterpret_cast<Fn>(found) : standIn;
	}

	void BindAll()
	{
		CdvdSourceApi api = {};
		api.close = Bind<CDVDcloseFn>("CDVDclose");
		api.open = Bind<CDVDopenFn>("CDVDopen");
		api.readTrack = Bind<CDVDreadTrackFn>("CDVDreadTrack");
		api.getBuffer = Bind<CDVDgetBufferFn>("CDVDgetBuffer");
		api.readSubQ = Bind<CDVDreadSubQFn>("CDVDreadSubQ");
		api.getTN = Bind<CDVDgetTNFn>("CDVDgetTN");
		api.getTD = Bind<CDVDgetTDFn>("CDVDgetTD");
		api.getTOC = Bind<CDVDgetTOCFn>("CDVDgetTOC");
		api.getDiskType = Bind<CDVDgetDiskTypeFn>("CDVDgetDiskType");
		api.getTrayStatus = Bind<CDVDgetTrayStatusFn>("CDVDgetTrayStatus");
		api.ctrlTrayOpen = Bind<CDVDctrlTrayOpenFn>("CDVDctrlTrayOpen");
		api.ctrlTrayClose = Bind<CDVDctrlTrayCloseFn>("CDVDctrlTrayClose");
		api.newDiskCB = Bind<CDVDnewDiskCBFn>("CDVDnewDiskCB", PluginStandIns::CDVDnewDiskCB);
		api.readSector = Bind<CDVDreadSectorFn>("CDVDreadSector", PluginStandIns::CDVDreadSector);
		api.getBuffer2 = Bind<CDVDgetBuffer2Fn>("CDVDgetBuffer2", PluginStandIns::CDVDgetBuffer2);
		api.getDualInfo = Bind<CDVDgetDualInfoFn>("CDVDgetDualInfo", PluginStandIns::CDVDgetDualInfo);
		DiscSourceScope::BindPlugin(api);
	}

private:
	void* m_handle = nullptr;
};

// Writes two lowercase digits for each byte in memory order, so the bytes 0x1F and 0xA0 give
// "1fa0".
std::string Hex(const void* data, size_t size)
{
	std::ostringstream out;
	const u8* p = static_cast<const u8*>(data);
	for (size_t i = 0; i < size; ++i)
		out << "0123456789abcdef"[p[i] >> 4] << "0123456789abcdef"[p[i] & 15];
	return out.str();
}

// What the drive and the file system see of a disc, one line per answer; the dual-layer answer is kept apart
// because the host's stand-in reports it with a result code of its own.
struct Transcript
{
	std::vector<std::string> lines;
	std::string dualLayer;
};

// Both sources have to get exactly the same calls in the same order, because transcripts are
// compared by position. A call added here is checked for every library at once.
Transcript Record(int sourceIndex, const wxString& image)
{
	Transcript t;
	// The call that yields the result is an argument, so it has finished before the body runs and
	// Hex sees the buffer as that call left it.
	auto line = [&](const std::string& what, s64 result, const void* data = nullptr, size_t size = 0)
	{ t.lines.push_back(what + " = " + std::to_string(result) + (data ? " " + Hex(data, size) : "")); };

	cdvdSelectSource(sourceIndex);
	cdvdSetSourceFile(sourceIndex, image);
	line("open", cdvdSourceOpen());
	const CdvdSourceApi& api = cdvdCurrentSourceApi();
	line("disc type", cdvdGetDiskType());
	line("source type", api.getDiskType());
	line("tray", api.getTrayStatus());
	line("tray open", api.ctrlTrayOpen());
	line("tray close", api.ctrlTrayClose());

	CdvdTrackNumbers tn = {};
	line("tn", api.getTN(&tn), &tn, sizeof(tn));
	CdvdTrackDescriptor td = {};
	// For track 0 only the four bytes from lsn on are recorded, so a difference in the other
	// fields of the descriptor does not count.
	line("td0", api.getTD(0, &td), &td.lsn, 4);
	// Cleared again so that what track 0 left behind cannot pass for part of the answer for track
	// 1.
	td = {};
	line("td1", api.getTD(1, &td), &td, sizeof(td));
	for (u32 lsn : {0u, 1234u})
	{
		CdvdSubQ subq = {};
		line("subq " + std::to_string(lsn), api.readSubQ(lsn, &subq), &subq, sizeof(subq));
	}
	// The whole zeroed buffer goes into the transcript, so the two sources must also agree on the
	// bytes they leave untouched.
	std::vector<u8> toc(2064, 0);
	line("toc", api.getTOC(toc.data()), toc.data(), toc.size());

	for (s32 mode = 0; mode < 4; ++mode)
	{
		// A fresh zeroed buffer for each mode, so data from a longer earlier read cannot hide a
		// short one. The array has to be at least as large as the biggest CdvdReadModeSize.
		u8 data[2448] = {};
		line("track 16 mode " + std::to_string(mode), cdvdSourceReadTrack(16, mode));
		line("buffer", cdvdSourceGetBuffer(data), data, size_t(CdvdReadModeSize(mode)));
	}
	for (s32 mode : {0, 3})
	{
		u8 data[2448] = {};
		line("sector 17 mode " + std::to_string(mode), api.readSector(data, 17, mode), data,
			 size_t(CdvdReadModeSize(mode)));
	}
	u8 data[2448] = {};
	line("iso sector", cdvdSourceReadSector(data, 18), data, 2048);
	line("last block", cdvdSourceReadTrack(u32(-1), 3));
	line("last data", cdvdSourceGetBuffer(data), data, 2048);
	line("past the end", cdvdSourceReadTrack(td.lsn + 0x100000, 3));

	// Starting from -1 makes an answer that leaves the type alone show up as "-1 0" and not as a
	// single-layer disc.
	s32 type = -1;
	u32 start = 0;
	api.getDualInfo(&type, &start);
	t.dualLayer = std::to_string(type) + " " + std::to_string(start);

	cdvdSourceClose();
	return t;
}

// The images are built once for the suite and shared through the static members, so a test must
// not change them.
class PluginSourceTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		s_scratch = new ScratchDir("tavri-pluginsource");
		const std::vector<FileSpec> files = {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")},
											 {"DATA.BIN", Pattern(20000, 8)}};
		s_images = new std::vector<wxString>{
			s_scratch->Write("cd.iso", MakeIso(*s_scratch, files)),
			s_scratch->Write("dvd.iso", MakeDvdIso(*s_scratch, files)),
		};
		// A dual-layer DVD: the second layer's volume descriptor a little above the middle.
		const Bytes dvd = MakeDvdIso(*s_scratch, files);
		const u32 blocks = IsoDualLayerMinBlocks + 64;
		// Half the blocks, rounded down to a multiple of 16, plus 32. The position is kept because
		// the test expects it back as the start of the second layer.
		s_dualLayer1 = ((blocks / 2) & ~15u) + 32;
		s_images->push_back(WriteSparseImage(*s_scratch, "dual.iso", blocks, dvd, {{s_dualLayer1, Block(dvd, 16)}}));
	}
	static void TearDownTestSuite()
	{
		delete s_images;
		delete s_scratch;
	}

	DiscSourceScope m_scope;
	inline static ScratchDir* s_scratch = nullptr;
	inline static std::vector<wxString>* s_images = nullptr;
	inline static u32 s_dualLayer1 = 0;
};
} // namespace

TEST_F(PluginSourceTest, PluginBackedByTheImageAnswersAsTheIsoSource)
{
	for (const char* library : {"ImageCdvdFull.so", "ImageCdvdMinimal.so"})
	{
		TestCdvdLibrary plugin(library);
		ASSERT_TRUE(plugin.IsOk());
		plugin.BindAll();
		for (const wxString& image : *s_images)
		{
			SCOPED_TRACE(std::string(library) + " " + std::string(image.utf8_str()));
			const Transcript iso = Record(CDVDsrc_Iso, image);
			const Transcript viaPlugin = Record(CDVDsrc_Plugin, image);
			// Fatal on purpose: the loop below indexes both lists by the length of the first.
			ASSERT_EQ(iso.lines.size(), viaPlugin.lines.size());
			for (size_t i = 0; i < iso.lines.size(); ++i)
				EXPECT_EQ(viaPlugin.lines[i], iso.lines[i]);
			// For a single-layer image the dual-layer answer is compared for the full library
			// alone; the minimal one's is left unchecked.
			if (image.EndsWith(L"dual.iso"))
			{
				EXPECT_EQ(iso.dualLayer, "1 " + std::to_string(s_dualLayer1));
				EXPECT_EQ(viaPlugin.dualLayer, iso.dualLayer) << "the host reads the layers from the TOC";
			}
			else if (std::string(library) == "ImageCdvdFull.so")
			{
				EXPECT_EQ(viaPlugin.dualLayer, iso.dualLayer);
			}
		}
		cdvdSelectSource(CDVDsrc_NoDisc);
	}
}

TEST_F(PluginSourceTest, IdentifiesItself)
{
	TestCdvdLibrary plugin("ImageCdvdMinimal.so");
	ASSERT_TRUE(plugin.IsOk());
	EXPECT_EQ(plugin.Bind<KOVAgetLibTypeFn>("KOVAgetLibType")(), u32(PluginType_CDVD));
	EXPECT_STREQ(plugin.Bind<KOVAgetLibNameFn>("KOVAgetLibName")(), "Image CDVD (test)");
	EXPECT_EQ(plugin.Bind<CDVDreadSectorFn>("CDVDreadSector"), nullptr) << "the minimal build leaves it to the host";
}

TEST_F(PluginSourceTest, OstrelLoadedByThePluginManagerAnswersAsTheIsoSource)
{
	// Bound as the host binds it; the manager stays alive (the library stays loaded, as above).
	static SysCorePlugins* plugins = new SysCorePlugins;
	plugins->LoadOne(PluginId_CDVD, wxString::FromUTF8(TAVRI_OSTREL_SO));
	plugins->SetSettingsFolder(wxString::FromUTF8(s_scratch->Root().string()));
	plugins->SendSettingsFolder();
	EXPECT_EQ(plugins->GetName(PluginId_CDVD), L"REVARER");
	EXPECT_EQ(plugins->GetVersion(PluginId_CDVD), L"0.9.0");

	// A dual-layer image large enough for Ostrel's search (it looks only from 0x300000 blocks on).
	const Bytes dvd = MakeDvdIso(*s_scratch, {{"SYSTEM.CNF", FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")}});
	const u32 blocks = 0x300000 + 64;
	// With 0x300040 blocks the half is 0x180020, already a multiple of 16, so the second layer
	// starts at 0x180040 and the expected answer is "1 1572928".
	const u32 layer1 = ((blocks / 2) & ~15u) + 32;
	// Takes cd.iso and dvd.iso and leaves out the suite's dual.iso, whose place the larger image
	// takes.
	std::vector<wxString> images(s_images->begin(), s_images->begin() + 2);
	images.push_back(WriteSparseImage(*s_scratch, "bigdual.iso", blocks, dvd, {{layer1, Block(dvd, 16)}}));
	for (const wxString& image : images)
	{
		SCOPED_TRACE(std::string(image.utf8_str()));
		const Transcript iso = Record(CDVDsrc_Iso, image);
		const Transcript viaOstrel = Record(CDVDsrc_Plugin, image);
		ASSERT_EQ(iso.lines.size(), viaOstrel.lines.size());
		for (size_t i = 0; i < iso.lines.size(); ++i)
			EXPECT_EQ(viaOstrel.lines[i], iso.lines[i]);
		if (image.EndsWith(L"bigdual.iso"))
		{
			EXPECT_EQ(viaOstrel.dualLayer, "1 " + std::to_string(layer1)) << "the host reads the layers from the TOC";
			EXPECT_EQ(viaOstrel.dualLayer, iso.dualLayer);
		}
		else
		{
			// Single layer: the host's reading of the TOC gives no meaningful start, only the type.
			EXPECT_EQ(viaOstrel.dualLayer.substr(0, 2), "0 ");
			EXPECT_EQ(iso.dualLayer.substr(0, 2), "0 ");
		}
	}
	cdvdSelectSource(CDVDsrc_NoDisc);
}

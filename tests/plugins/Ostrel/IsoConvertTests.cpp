// Compressing and decompressing images as the settings dialog runs it, through a recording stand-in for the dialog.

#include "IsoConvert.h"
#include "OstrelFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
using namespace OstrelTest;

class RecordingUi : public ConversionUi
{
public:
	std::string path;
	std::string storedPath;
	int method = 0;
	std::vector<bool> buttons; // every enable/disable, in order
	std::vector<int> progress; // every position
	std::vector<std::string> messages;
	int stopAfterPumps = -1; // the stop button is pressed during this pump
	int pumps = 0;
	bool stop = true; // a stale flag from an earlier run: the conversion must clear it

	std::string PathText() override { return path; }
	void SetPathText(const std::string& text) override { path = text; }
	void StoreImagePath(const std::string& text) override { storedPath = text; }
	int Method() override { return method; }
	void EnableButtons(bool enable) override { buttons.push_back(enable); }
	void SetProgress(int percent) override { progress.push_back(percent); }
	void Pump() override
	{
		if (++pumps == stopAfterPumps)
			stop = true;
	}
	bool StopRequested() override { return stop; }
	void ClearStop() override { stop = false; }
	void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

class IsoConvertTest : public testing::Test
{
protected:
	ScratchDir scratch{"ostrel-convert"};
	Bytes iso = SmallIso(scratch);
	std::string isoPath = Put("game.iso", iso);

	std::string Put(const std::string& name, const Bytes& bytes)
	{
		const std::string path = scratch.Path(name).string();
		WriteFile(path, bytes);
		return path;
	}
};

TEST_F(IsoConvertTest, EveryRoundTripRestoresTheImage)
{
	struct Case
	{
		const char* what;
		int method;
		const char* extension;
		bool raw;
	};
	const Case cases[] = {
		{"zlib of an ISO", 0, ".Z2", false},
		{"bzip2 of an ISO", 1, ".BZ", false},
		{"zlib of raw sectors", 0, ".Z2", true},
		{"bzip2 of raw sectors", 1, ".BZ", true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const Bytes original = c.raw ? DiscTest::ConvertLayout(iso, {2352, 0}) : iso;
		const std::string path = Put(std::string(c.raw ? "raw" : "iso") + std::to_string(c.method) + ".img", original);
		StdoutCapture out;

		RecordingUi ui;
		ui.path = path;
		ui.method = c.method;
		CompressImage(ui);
		const std::string compressed = path + c.extension;
		EXPECT_EQ(ui.messages, std::vector<std::string>{"Iso image compressed OK"});
		EXPECT_EQ(ui.storedPath, path);
		EXPECT_EQ(ui.path, compressed);
		EXPECT_EQ(ui.buttons, (std::vector<bool>{false, true}));
		const int32_t blocks = int32_t(original.size() / (c.raw ? 2352 : 2048));
		ASSERT_EQ(ui.progress.size(), size_t(blocks));
		EXPECT_EQ(ui.progress.back(), (blocks - 1) * 100 / blocks);

		// Decompressing writes beside the compressed file under the source's name.
		std::filesystem::rename(path, path + ".orig");
		RecordingUi back;
		back.path = compressed;
		DecompressImage(back);
		EXPECT_EQ(back.messages, std::vector<std::string>{"Iso image decompressed OK"});
		EXPECT_EQ(back.path, path);
		EXPECT_EQ(ReadFileBytes(path), original);
		const std::string log = out.Take();
		EXPECT_NE(log.find("block " + std::to_string(blocks - 1) + " \r"), std::string::npos);
	}
}

TEST_F(IsoConvertTest, APlainImageIsNotDecompressed)
{
	RecordingUi ui;
	ui.path = isoPath;
	StdoutCapture out;
	DecompressImage(ui);
	EXPECT_EQ(ui.messages, std::vector<std::string>{isoPath + " is not a compressed image"});
	EXPECT_EQ(ui.path, isoPath);
	EXPECT_TRUE(ui.buttons.empty());
	EXPECT_FALSE(Exists(isoPath.substr(0, isoPath.size() - 3)));
}

TEST_F(IsoConvertTest, AnExistingIndexIsNamedAndLeftAlone)
{
	const std::string index = isoPath + ".Z2.DAT";
	Put("game.iso.Z2.DAT", {7, 7});
	RecordingUi ui;
	ui.path = isoPath;
	StdoutCapture out;
	CompressImage(ui);
	EXPECT_EQ(ui.messages, std::vector<std::string>{"Error compressing iso image: " + index + " already exists"});
	EXPECT_EQ(ReadFileBytes(index), (Bytes{7, 7}));
	EXPECT_FALSE(Exists(isoPath + ".Z2"));
	EXPECT_EQ(ui.path, isoPath);

	RecordingUi missing;
	missing.path = scratch.Path("nothing.iso").string();
	CompressImage(missing);
	EXPECT_EQ(missing.messages, std::vector<std::string>{"Error compressing iso image: cannot open " + missing.path});
}

// Writes of regular files stop at `bytes` while it lives (the failure a full disc gives).
class FileSizeLimit
{
public:
	explicit FileSizeLimit(rlim_t bytes)
	{
		m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
		getrlimit(RLIMIT_FSIZE, &m_old);
		rlimit limit = m_old;
		limit.rlim_cur = bytes;
		setrlimit(RLIMIT_FSIZE, &limit);
	}
	~FileSizeLimit()
	{
		setrlimit(RLIMIT_FSIZE, &m_old);
		std::signal(SIGXFSZ, m_oldHandler);
	}

private:
	rlimit m_old{};
	void (*m_oldHandler)(int) = nullptr;
};

TEST_F(IsoConvertTest, FailedWritesAreReported)
{
	struct Case
	{
		const char* what;
		rlim_t limit;
		int method;
		std::string message;
	};
	const Case cases[] = {
		{"header", 8, 0, "Error compressing iso image: cannot write to " + isoPath + ".Z2"},
		{"zlib blocks", 20000, 0, "Error compressing iso image"},
		{"bzip2 chunks", 20000, 1, "Error compressing iso image"},
	};
	for (const Case& c : cases)
	{
		std::filesystem::remove(isoPath + ".Z2");
		std::filesystem::remove(isoPath + ".Z2.DAT");
		std::filesystem::remove(isoPath + ".BZ");
		std::filesystem::remove(isoPath + ".BZ.DAT");
		RecordingUi ui;
		ui.path = isoPath;
		ui.method = c.method;
		{
			FileSizeLimit limit(c.limit);
			CompressImage(ui);
		}
		EXPECT_EQ(ui.messages, std::vector<std::string>{c.message}) << c.what;
		if (!ui.buttons.empty())
		{
			EXPECT_TRUE(ui.buttons.back()) << c.what; // the buttons come back
		}
	}

	// Decompressing into a file that cannot take the blocks.
	std::filesystem::remove(isoPath + ".Z2");
	std::filesystem::remove(isoPath + ".Z2.DAT");
	RecordingUi compress;
	compress.path = isoPath;
	CompressImage(compress);
	ASSERT_EQ(compress.messages, std::vector<std::string>{"Iso image compressed OK"});
	std::filesystem::remove(isoPath);
	RecordingUi ui;
	ui.path = isoPath + ".Z2";
	{
		FileSizeLimit limit(20000);
		DecompressImage(ui);
	}
	EXPECT_EQ(ui.messages, std::vector<std::string>{"Error decompressing iso image"});
	EXPECT_EQ(ui.path, isoPath); // the output's name, also after a failure
}

TEST_F(IsoConvertTest, StoppingKeepsThePartialOutputSilently)
{
	for (const bool compress : {true, false})
	{
		SCOPED_TRACE(compress ? "compress" : "decompress");
		std::string source = isoPath;
		if (!compress)
		{
			std::filesystem::remove(isoPath + ".Z2");
			std::filesystem::remove(isoPath + ".Z2.DAT");
			RecordingUi first;
			first.path = isoPath;
			StdoutCapture quiet;
			CompressImage(first);
			source = first.path;
			std::filesystem::remove(isoPath);
		}
		RecordingUi ui;
		ui.path = source;
		ui.stopAfterPumps = 6;
		StdoutCapture out;
		if (compress)
			CompressImage(ui);
		else
			DecompressImage(ui);
		const std::string log = out.Take();
		EXPECT_TRUE(ui.messages.empty());
		EXPECT_EQ(ui.path, source); // the path box keeps the source
		EXPECT_EQ(ui.progress.size(), 6u);
		EXPECT_EQ(ui.buttons, (std::vector<bool>{false, true}));
		const std::string output = compress ? isoPath + ".Z2" : isoPath;
		EXPECT_TRUE(Exists(output));
		EXPECT_GT(ReadFileBytes(output).size(), 16u);
		const std::string blocks = std::to_string(iso.size() / 2048);
		EXPECT_NE(log.find(std::string(compress ? "Compression" : "Decompression") + " stopped after 6 of " + blocks +
						   " blocks; " + output + " keeps what was written\n"),
				  std::string::npos)
			<< log;
	}
}
} // namespace

namespace
{
// A mode-1 raw image of the ISO's blocks: sync, header (mode 1), the 2048 bytes at 16, then 288 bytes standing for
// the error codes.
Bytes Mode1Raw(const Bytes& iso)
{
	Bytes out;
	for (uint32_t lsn = 0; lsn < iso.size() / 2048; ++lsn)
	{
		const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
		out.insert(out.end(), sync, sync + 12);
		uint8_t header[4];
		lsnToMsfBcd(lsn, header);
		header[3] = 1;
		out.insert(out.end(), header, header + 4);
		const Bytes block = DiscTest::Block(iso, lsn);
		out.insert(out.end(), block.begin(), block.end());
		for (int i = 0; i < 288; ++i)
			out.push_back(uint8_t(lsn * 7 + i));
	}
	return out;
}

// Raw mode-2 sectors whose header bytes (12-15) hold anything but what the block number gives.
Bytes OddHeaders(const Bytes& iso)
{
	Bytes raw = DiscTest::ConvertLayout(iso, {2352, 0});
	for (size_t at = 0; at < raw.size(); at += 2352)
		for (size_t i = 12; i < 16; ++i)
			raw[at + i] = uint8_t(at / 2352 * 31 + i * 17);
	return raw;
}
} // namespace

// Converting keeps every byte of the file: the sector headers the reads give the machine are not written into
// the compressed image, and a mode-1 image keeps its first and last bytes.
TEST_F(IsoConvertTest, ConversionsKeepEveryByteOfTheSource)
{
	struct Source
	{
		const char* what;
		Bytes bytes;
	};
	const Source sources[] = {
		{"iso", iso},
		{"mode2", DiscTest::ConvertLayout(iso, {2352, 0})},
		{"mode1", Mode1Raw(iso)},
		{"headers", OddHeaders(iso)},
	};
	for (const Source& source : sources)
	{
		for (const auto& [method, extension] : {std::pair{0, ".Z2"}, std::pair{1, ".BZ"}})
		{
			SCOPED_TRACE(std::string(source.what) + extension);
			const std::string path = Put(std::string(source.what) + ".img", source.bytes);
			StdoutCapture out;
			RecordingUi ui;
			ui.path = path;
			ui.method = method;
			CompressImage(ui);
			ASSERT_EQ(ui.messages, std::vector<std::string>{"Iso image compressed OK"});

			// The compressed image's blocks, as stored, are the file's.
			IsoImage* compressed = isoOpen((path + extension).c_str());
			ASSERT_NE(compressed, nullptr) << out.Take();
			EXPECT_EQ(ReadAllBlocks(compressed), source.bytes);
			isoClose(compressed);

			std::filesystem::rename(path, path + ".orig");
			RecordingUi back;
			back.path = path + extension;
			DecompressImage(back);
			ASSERT_EQ(back.messages, std::vector<std::string>{"Iso image decompressed OK"});
			const std::string cmp = "cmp '" + path + ".orig' '" + path + "'";
			EXPECT_EQ(std::system(cmp.c_str()), 0) << cmp;
			std::filesystem::remove(path);
			std::filesystem::remove(path + ".orig");
		}
	}
}

// A mode-1 image opens with its sectors where they lie in the file: the user data at 24, the header made for the
// machine, and as many blocks as the file has sectors.
TEST_F(IsoConvertTest, AMode1ImageIsReadInWholeSectors)
{
	const Bytes mode1 = Mode1Raw(iso);
	const std::string path = Put("mode1.img", mode1);
	StdoutCapture out;
	IsoImage* image = isoOpen(path.c_str());
	ASSERT_NE(image, nullptr) << out.Take();
	EXPECT_EQ(image->offset, 0);
	EXPECT_EQ(image->blockofs, IsoMode1Shift);
	EXPECT_EQ(image->blocks, int32_t(mode1.size() / 2352));
	uint8_t buffer[IsoRawBufferSize];
	const uint32_t last = uint32_t(image->blocks - 1);
	for (uint32_t block : {0u, 16u, last})
	{
		ASSERT_EQ(isoReadBlock(block, image, buffer), 0);
		EXPECT_EQ(Bytes(buffer + 24, buffer + 24 + 2048), DiscTest::Block(iso, block)) << block;
		EXPECT_EQ(buffer[15], 2) << "the header the machine gets";
	}
	isoClose(image);
}

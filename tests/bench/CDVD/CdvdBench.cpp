#include "CDVD/Cdvd.h"
#include "CDVD/CdvdSource.h"
#include "CDVD/IsoFile.h"
#include "CDVD/IsoFileSystem.h"

#include "Hw/Intc.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/Plugins.h"
#include "Utilities/Console.h"

#include "TempFolder.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Block reads from disc images in the layouts the drive meets (the page cache holds the file, so these measure
// the reader itself), the block-dump lookup, and a file read through the ISO 9660 reader.

namespace
{
constexpr u32 Blocks = 8192; // a 16 MB image

// The images of this run, in a folder of its own that goes with the program.
const TempFolder& Scratch()
{
	static const TempFolder folder("tavri-cdvd-bench");
	return folder;
}

std::string MakeImage(u32 blockSize, u32 offset)
{
	const std::string path =
		Scratch().Path("image-" + std::to_string(blockSize) + "-" + std::to_string(offset) + ".img").string();
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		std::abort();
	std::vector<u8> block(blockSize, 0);
	for (u32 lsn = 0; lsn < Blocks; ++lsn)
	{
		std::memset(block.data(), int(lsn), block.size());
		if (lsn == 16)
		{
			// A primary volume descriptor (with a one-sector root directory, so a CD) where every layout expects it.
			const u32 user = blockSize == 2048 ? 0 : blockSize == 2336 ? 8 : 24;
			std::memset(block.data(), 0, block.size());
			std::memcpy(block.data() + user,
						"\x01"
						"CD001",
						6);
			block[user + 166] = 0x00;
			block[user + 167] = 0x08;
		}
		if (pwrite(fd, block.data(), block.size(), off_t(lsn) * blockSize + offset) != ssize_t(block.size()))
			std::abort();
	}
	close(fd);
	return path;
}

void BM_ReadBlock(benchmark::State& state)
{
	const u32 blockSize = u32(state.range(0));
	const std::string path = MakeImage(blockSize, u32(state.range(1)));
	isoFile iso;
	iso.Open(wxString::FromUTF8(path));
	u8 buffer[isoFile::RawBlockSize];
	u32 lsn = 0;
	for (auto _ : state)
	{
		iso.ReadBlock(buffer, lsn);
		benchmark::DoNotOptimize(buffer);
		lsn = (lsn + 1) % Blocks;
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * blockSize);
	iso.Close();
	unlink(path.c_str());
}
BENCHMARK(BM_ReadBlock)->Args({2048, 0})->Args({2352, 0})->Args({2448, 0})->Args({2352, 307200});

void BM_DumpReadBlock(benchmark::State& state)
{
	const std::string path = Scratch().Path("blocks.dump").string();
	const u32 records = u32(state.range(0));
	{
		isoFile dump;
		dump.Create(wxString::FromUTF8(path));
		dump.WriteHeader(2048, records * 2);
		u8 raw[isoFile::RawBlockSize] = {};
		std::memcpy(raw + 24,
					"\x01"
					"CD001",
					6);
		dump.WriteBlock(raw, 16);
		// Blocks in a scattered order, as a game reads them.
		for (u32 i = 1; i < records; ++i)
			dump.WriteBlock(raw, (i * 7919u) % (records * 2));
	}
	isoFile iso;
	iso.Open(wxString::FromUTF8(path));
	u8 buffer[isoFile::RawBlockSize];
	u32 i = 0;
	for (auto _ : state)
	{
		iso.ReadBlock(buffer, ((1 + i++ % (records - 1)) * 7919u) % (records * 2));
		benchmark::DoNotOptimize(buffer);
	}
	iso.Close();
	unlink(path.c_str());
}
BENCHMARK(BM_DumpReadBlock)->Arg(1000)->Arg(100000);

// Sectors of a 2048-byte image in memory, for the file system alone.
class MemorySource final : public IsoSectorSource
{
public:
	explicit MemorySource(std::vector<u8> image) : m_image(std::move(image)) {}
	s32 GetSectorCount() override { return s32(m_image.size() / 2048); }
	bool ReadSector(u8* dest, s32 lsn) override
	{
		std::memcpy(dest, m_image.data() + size_t(lsn) * 2048, 2048);
		return true;
	}

private:
	std::vector<u8> m_image;
};

void BM_IsoFileStreamRead(benchmark::State& state)
{
	// A file of 4 MB at block 32 of a hand-made file system: descriptor at 16, terminator at 17, root at 18.
	std::vector<u8> image(size_t(40 + 2048) * 2048, 0);
	auto record = [&](size_t at, u32 lsn, u32 size, u8 flags, const char* name)
	{
		const u8 nameLength = u8(std::strlen(name));
		image[at] = u8(33 + nameLength + (nameLength % 2 == 0));
		for (int i = 0; i < 4; ++i)
		{
			image[at + 2 + i] = u8(lsn >> (8 * i));
			image[at + 10 + i] = u8(size >> (8 * i));
		}
		image[at + 25] = flags;
		image[at + 32] = nameLength;
		std::memcpy(&image[at + 33], name, nameLength);
		return at + image[at];
	};
	std::memcpy(&image[16 * 2048],
				"\x01"
				"CD001",
				6);
	record(16 * 2048 + 156, 18, 2048, 2, "\0");
	std::memcpy(&image[17 * 2048],
				"\xff"
				"CD001",
				6);
	size_t at = record(18 * 2048, 18, 2048, 2, "\0");
	at = record(at, 18, 2048, 2, "\1");
	record(at, 32, 2048 * 2048, 0, "BIG.BIN;1");
	MemorySource source(image);
	IsoFileStream stream = IsoFileStream::Open(source, L"BIG.BIN;1");
	std::vector<u8> buffer(size_t(state.range(0)));
	for (auto _ : state)
	{
		if (stream.Read(buffer.data(), s64(buffer.size())) < s64(buffer.size()))
			stream.Rewind();
		benchmark::DoNotOptimize(buffer.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_IsoFileStreamRead)->Arg(2048)->Arg(65536);

// One block of a DVD read as the drive delivers it: the block event, the source's buffer, the 2064-byte block with
// its header into IOP RAM through channel 3, and the next track read. The source answers from memory.
u8 sourceSector[2448];
s32 TV_CALLBACK BenchReadTrack(u32, s32)
{
	return 0;
}
s32 TV_CALLBACK BenchGetBuffer2(u8* dest)
{
	std::memcpy(dest, sourceSector, 2048);
	return 0;
}
s32 TV_CALLBACK BenchDualInfo(s32* type, u32* start)
{
	*type = 0;
	*start = 0;
	return 0;
}

void BM_DvdBlockEvent(benchmark::State& state)
{
	static IopMemoryLayout ram;
	iopMemory = &ram;
	CDVDreadTrack = BenchReadTrack;
	CDVDgetBuffer2 = BenchGetBuffer2;
	CDVDgetDualInfo = BenchDualInfo;
	cdvdSelectSource(CDVDsrc_Plugin);
	iopCpuReset();
	cdvdReset();
	cdvd.spinning = 1;
	cdvd.atPosition = 1;
	cdvd.reading = 1;
	cdvd.readMode = 3;
	cdvd.blockSize = 2064;
	cdvd.readTime = 11610;
	for (auto _ : state)
	{
		iopHw32(iopDmaRegAddress(3, 0)) = 0x10000;
		iopHw32(iopDmaRegAddress(3, 4)) = (2u << 16) | (2064 / 4);
		cdvd.sectorsLeft = 2;
		cdvd.readResult = 0;
		psxRegs.interrupt = 0;
		cdvdReadInterrupt();
		benchmark::DoNotOptimize(ram.Main[0x10000]);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 2064);
	cdvdSelectSource(CDVDsrc_NoDisc);
	iopMemory = nullptr;
}
BENCHMARK(BM_DvdBlockEvent);
} // namespace

// The bench runs the drive without the IOP's memory map: its byte accesses do nothing here.
u8 __fastcall iopRead8(u32)
{
	return 0;
}
void __fastcall iopWrite8(u32, u8) {}

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	wxInitializer wx;
	SetConsoleWriter(BufferedConsoleWriter);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}

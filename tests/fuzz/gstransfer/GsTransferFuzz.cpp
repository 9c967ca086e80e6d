// GS memory transfers as a game drives them: GIF packets into Vantor that set BITBLTBUF, TRXPOS, TRXREG and
// TRXDIR and then move image data host to local (IMAGE and HWREG), local to host (the FIFO reads) and local to
// local, over any register values. GS memory has a trap behind it (VantorFuzzSupport.h), every packet ends at
// a page without access, and every read-back fills a buffer that ends at one, so no transfer may touch
// anything outside GS memory, its input or its output.
//
// Input: commands one after the other until the input runs out; each starts with a byte whose low three bits
// choose it:
//   0  the transfer registers in one A+D packet: 8 bytes BITBLTBUF, 8 bytes TRXPOS, 8 bytes TRXREG (the
//      rectangle cut to at most 1024 pixels, VantorFuzzSupport.h), 1 byte TRXDIR
//   1  IMAGE: a byte n, then up to n + 1 quadwords of data (as many as are left)
//   2  HWREG: 8 bytes
//   3  read-back: GSreadFIFO2 of (next byte) + 1 quadwords
//   4  read-back: GSreadFIFO of one quadword
//   5  any packet: a byte n, then up to n + 1 quadwords handed to GSgifTransfer as they are
//   6  GSgifSoftReset with the next byte
//   7  path 1: a byte n and up to n + 1 quadwords written into VU1 memory at the quadword the next 2 bytes
//      give, followed by an empty tag with EOP, then GSgifTransfer1 from that quadword

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "FuzzInput.h"
#include "GuardedBytes.h"
#include "QuietStdout.h"
#include "VantorFuzzSupport.h"

namespace
{
// A GIF packet built up in quadwords.
struct Packet
{
	std::vector<uint8_t> bytes;
	void Qword(uint64_t lo, uint64_t hi)
	{
		const size_t at = bytes.size();
		bytes.resize(at + 16);
		std::memcpy(bytes.data() + at, &lo, 8);
		std::memcpy(bytes.data() + at + 8, &hi, 8);
	}
	void Tag(uint32_t nloop, uint32_t flg, uint32_t nreg, uint64_t regs)
	{
		Qword(nloop | static_cast<uint64_t>(flg << 26 | nreg << 28) << 32, regs);
	}
	void Ad(uint32_t address, uint64_t value) { Qword(value, address); }
};

GuardedBytes& PacketPages()
{
	static GuardedBytes pages(16 * 300);
	return pages;
}

void Send(const uint8_t* data, size_t qwc)
{
	const uint8_t* at = PacketPages().Place(data, 16 * qwc);
	GSgifTransfer(reinterpret_cast<const uint32_t*>(at), static_cast<uint32_t>(qwc));
}

void Send(const Packet& p)
{
	Send(p.bytes.data(), p.bytes.size() / 16);
}

void ReadBack(uint32_t qwc)
{
	static GuardedBytes out(16 * 256);
	uint8_t* room = out.Room(16 * qwc);
	if (qwc == 1)
		GSreadFIFO(reinterpret_cast<uint64_t*>(room));
	else
		GSreadFIFO2(reinterpret_cast<uint64_t*>(room), qwc);
}

void Path1(FuzzInput& in)
{
	// VU1 data memory: 16 KB, the last byte just before a page without access.
	static GuardedBytes vu1(0x4000);
	uint8_t* memory = vu1.Room(0x4000);
	// Nothing of an earlier command: what the input did not write reads as empty tags.
	std::memset(memory, 0, 0x4000);
	const uint8_t* data;
	const size_t n = in.Quadwords(in.Byte() + 1u, data);
	const uint32_t qword = static_cast<uint32_t>(in.Bytes(2)) & 0x3FF;
	for (size_t i = 0; i < n; ++i)
		std::memcpy(memory + 16 * ((qword + i) & 0x3FF), data + 16 * i, 16);
	// The packet ends after the data unless the data say otherwise: the rest of the memory is not walked.
	if (n < 0x400)
		memory[16 * ((qword + n) & 0x3FF) + 1] = 0x80;
	GSgifTransfer1(reinterpret_cast<const uint32_t*>(memory), 16 * qword);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	QuietStdout quiet;
	VantorFuzz::ResetPlugin();
	FuzzInput in(data, size);
	while (!in.Empty())
	{
		switch (in.Byte() & 7)
		{
			case 0:
			{
				Packet p;
				p.Tag(4, 0, 1, 0xE);
				p.Ad(0x50, in.Bytes(8));
				p.Ad(0x51, in.Bytes(8));
				p.Ad(0x52, in.Bytes(8));
				p.Ad(0x53, in.Byte());
				Send(p);
				break;
			}
			case 1:
			{
				const uint8_t* image;
				const size_t n = in.Quadwords(in.Byte() + 1u, image);
				Packet p;
				p.Tag(static_cast<uint32_t>(n), 2, 0, 0);
				p.bytes.insert(p.bytes.end(), image, image + 16 * n);
				Send(p);
				break;
			}
			case 2:
			{
				Packet p;
				p.Tag(1, 0, 1, 0xE);
				p.Ad(0x54, in.Bytes(8));
				Send(p);
				break;
			}
			case 3: ReadBack(in.Byte() + 1u); break;
			case 4: ReadBack(1); break;
			case 5:
			{
				const uint8_t* raw;
				const size_t n = in.Quadwords(in.Byte() + 1u, raw);
				Send(raw, n);
				break;
			}
			case 6: GSgifSoftReset(in.Byte()); break;
			default: Path1(in); break;
		}
	}
	return 0;
}

#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IPU/Ipu.h"
#include "IPU/IpuDecoder.h"

// Records what the IPU asks of the rest of the machine.
struct IpuMachineRecorder
{
	static inline int interrupts = 0;
	static inline std::vector<s32> scheduled;
	static inline bool waiting = false;

	static void Install()
	{
		interrupts = 0;
		scheduled.clear();
		waiting = false;
		ipuMachine.raiseInterrupt = [] { ++interrupts; };
		ipuMachine.scheduleToIpu = [](s32 cycles) { scheduled.push_back(cycles); };
		ipuMachine.toIpuWaiting = [] { return waiting; };
	}
};

class IpuTest : public ::testing::Test
{
protected:
	IpuMachineLinks m_saved = ipuMachine;

	void SetUp() override
	{
		IpuMachineRecorder::Install();
		ipuHardReset();
		ipuTh0 = ipuTh1 = 0;
		ipuLastCbp = 0;
	}
	void TearDown() override { ipuMachine = m_saved; }
};

// Bytes as FIFO entries, the last one padded with zeros.
inline std::vector<u8> PadToEntries(std::vector<u8> bytes)
{
	bytes.resize((bytes.size() + 15) / 16 * 16, 0);
	return bytes;
}

// Writes a bit string ("0101 1...", spaces ignored) into bytes, most significant bit first.
class BitWriter
{
public:
	void Put(u32 value, u32 bits)
	{
		for (u32 i = bits; i-- > 0;)
			PutBit((value >> i) & 1);
	}
	void Put(const char* text)
	{
		for (; *text; ++text)
			if (*text == '0' || *text == '1')
				PutBit(*text == '1');
	}
	void PutBit(bool b)
	{
		if (m_bits % 8 == 0)
			m_bytes.push_back(0);
		if (b)
			m_bytes.back() |= static_cast<u8>(0x80 >> (m_bits % 8));
		++m_bits;
	}
	size_t Bits() const { return m_bits; }
	std::vector<u8> Bytes() const { return m_bytes; }

private:
	std::vector<u8> m_bytes;
	size_t m_bits = 0;
};

// Drives the IPU as a game and its DMA channels do: the input stream goes into the input FIFO as
// far as it has room, and the output FIFO is drained into a buffer, in steps of at most `chunk`
// entries each way, until the command is no longer busy.
class IpuDriver
{
public:
	explicit IpuDriver(std::vector<u8> stream = {}) : m_stream(PadToEntries(std::move(stream))) {}

	void SetStream(std::vector<u8> stream)
	{
		m_stream = PadToEntries(std::move(stream));
		m_next = 0;
	}
	void SetChunk(u32 in, u32 out)
	{
		m_inChunk = in;
		m_outChunk = out;
	}
	// Past its end the stream continues with zero entries (on by default).
	void PadAtEnd(bool pad) { m_pad = pad; }
	// Called before each step with the IPU suspended; lets a test look at the decoder.
	std::function<void()> onStep;

	std::vector<u8> output;

	// Writes the command and runs it to completion. Returns false when it did not complete.
	bool Run(u32 command)
	{
		Feed();
		ipuWrite32(0x00, command);
		return Finish();
	}

	bool Finish()
	{
		for (int guard = 0; guard < 1000000; ++guard)
		{
			if (!ipuRegs().ctrl.BUSY)
			{
				Drain(8);
				return true;
			}
			if (onStep)
				onStep();
			Drain(m_outChunk);
			const bool fed = Feed();
			if (!fed && m_pad && m_next >= m_stream.size())
			{
				// Beyond the stream the channel delivers zeros, as a game's padding does.
				static const u8 zeros[16] = {};
				if (ipuWindow.IFC < 8)
					ipuInFifoWrite(1, zeros);
			}
			ipuProcessCommand();
		}
		return false;
	}

	bool Feed()
	{
		u32 entries = static_cast<u32>((m_stream.size() - m_next) / 16);
		if (entries > m_inChunk)
			entries = m_inChunk;
		if (entries == 0)
			return false;
		const u32 taken = ipuInFifoWrite(entries, m_stream.data() + m_next);
		m_next += 16 * taken;
		return taken != 0;
	}

	void Drain(u32 limit)
	{
		u32 n = ipuRegs().ctrl.OFC;
		if (n > limit)
			n = limit;
		if (n == 0)
			return;
		const size_t at = output.size();
		output.resize(at + 16 * n);
		ipuOutFifoRead(n, output.data() + at);
	}

	size_t Consumed() const { return m_next; }

private:
	std::vector<u8> m_stream;
	size_t m_next = 0;
	u32 m_inChunk = 8;
	u32 m_outChunk = 8;
	bool m_pad = true;
};

inline u32 IpuCommand(u32 code, u32 fields = 0)
{
	return (code << 28) | fields;
}

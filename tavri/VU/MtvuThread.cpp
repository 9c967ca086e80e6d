/*
 * Carries VU1 work from the core thread to the worker through a ring of 32-bit words. Each
 * producer method reserves room, writes its words beyond writePos, where the worker does not look
 * yet, and then publishes them all at once. Only program starts and unpacks also wake the worker;
 * memory, ROW and COL writes stay queued until the next wake. The worker sleeps on its semaphore,
 * drains the ring in order under busyMutex and sleeps again. writePos and writeOffset are moved by
 * the producer alone, readPos by the worker alone.
 */
#include "VU/MtvuThread.h"

#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

#include "Config.h"
#include "EE/R5900.h"
#include "System/CpuProviders.h"

#include <algorithm>
#include <cstring>

MtvuThread vu1Thread;

namespace
{
constexpr u32 WordsFor(u32 bytes)
{
	return (bytes + 3) / 4;
}

// Copies into a memory of `size` bytes (a power of two) from `address` on, wrapping at its end.
void CopyWrapped(u8* memory, u32 size, u32 address, const u8* data, u32 bytes)
{
	address &= size - 1;
	while (bytes != 0)
	{
		// At 0x3FF0 in a memory of 0x4000 bytes, 0x20 bytes go as 16 to the end and 16 to address
		// 0.
		const u32 piece = std::min(bytes, size - address);
		std::memcpy(memory + address, data, piece);
		data += piece;
		bytes -= piece;
		address = 0;
	}
}
} // namespace

bool vu1WorkerInUse()
{
	return vuThreadInUse();
}

// The thread itself: it only runs the owner's loop.
class MtvuThread::Worker final : public Threading::tvThread
{
public:
	explicit Worker(MtvuThread& owner) : tvThread(L"MTVU"), m_owner(owner) {}
	// At exit the worker sleeps on its semaphore, a cancellation point.
	~Worker() override
	{
		if (IsRunning())
			Cancel();
	}

protected:
	void RunThreadBody() override { m_owner.WorkerLoop(); }

private:
	MtvuThread& m_owner;
};

// The ring's words start out uninitialised; the worker reads a word only once writePos has moved
// past it.
MtvuThread::MtvuThread() : m_ring(new u32[RingWords]) {}

// The worker is a function-local static of Start: made after the program's statics, it is destroyed before them,
// so its cleanup can still log.
MtvuThread::~MtvuThread() = default;

void MtvuThread::Start()
{
	static Worker worker(*this);
	if (m_worker == nullptr)
	{
		// Set before the thread starts, because WorkerLoop reaches its own thread object through
		// m_worker.
		m_worker = &worker;
		worker.Start();
	}
}

bool MtvuThread::IsRunning() const
{
	return m_worker != nullptr && m_worker->IsRunning();
}

// ---- Producer side ----------------------------------------------------------------------------------------------

void MtvuThread::WaitForSpace(u32 words)
{
	for (;;)
	{
		const u32 r = m_readPos.load();
		const u32 w = m_writePos.load();
		// With the reader at or behind the writer, the room up to the ring's end is free, and
		// ReserveSpace has checked that the words fit there. With the writer wrapped behind the
		// reader, the comparison is strict because equal positions mean an empty ring: at w = 100,
		// 8 words need r to be at least 109.
		if (r <= w || r > w + words)
			return;
		KickStart();
		m_busyMutex.AcquireWithoutYield();
		m_busyMutex.Release();
	}
}

void MtvuThread::ReserveSpace(u32 words)
{
	// Commands stay contiguous so that both sides can use plain memcpy on their data. At writePos
	// 0x3FFFFE a command of 4 words would end at 0x400002, so it starts at word 0 instead.
	if (m_writePos.load() + words > RingWords)
	{
		WaitForSpace(1);
		m_ring[m_writePos.load()] = MTVU_NULL_PACKET;
		m_writeOffset = 0;
		m_writePos.exchange(0);
	}
	WaitForSpace(words);
}

void MtvuThread::Write(u32 word)
{
	m_ring[(m_writePos.load() + m_writeOffset) & RingMask] = word;
	++m_writeOffset;
}

void MtvuThread::WriteBytes(const void* data, u32 size)
{
	std::memcpy(&m_ring[(m_writePos.load() + m_writeOffset) & RingMask], data, size);
	m_writeOffset += WordsFor(size);
}

void MtvuThread::Publish()
{
	// The exchange comes after the words are stored, so a worker that sees the new position also
	// sees the complete command.
	m_writePos.exchange((m_writePos.load() + m_writeOffset) & RingMask);
	m_writeOffset = 0;
}

void MtvuThread::QueueExecute(u32 start, u32 top, u32 itop)
{
	// The estimate comes from the programs before this one: read before the worker can start it, so the charge
	// never depends on how fast the worker picks the command up.
	const u32 average = (vuCycles[0].load() + vuCycles[1].load() + vuCycles[2].load() + vuCycles[3].load()) >> 2;
	ReserveSpace(4);
	Write(MTVU_VU_EXECUTE);
	Write(start);
	Write(top);
	Write(itop);
	Publish();
	vuMachine.workerPacketQueued();
	KickStart();
	cpuRegs.cycle += std::min(average, 3000u) * EmuConfig.Speedhacks.VUCycleSteal;
}

void MtvuThread::WriteMicroMem(u32 address, const void* data, u32 size)
{
	ReserveSpace(WordsFor(size) + 3);
	Write(MTVU_VU_WRITE_MICRO);
	Write(address);
	Write(size);
	WriteBytes(data, size);
	Publish();
}

void MtvuThread::WriteDataMem(u32 address, const void* data, u32 size)
{
	ReserveSpace(WordsFor(size) + 3);
	Write(MTVU_VU_WRITE_DATA);
	Write(address);
	Write(size);
	WriteBytes(data, size);
	Publish();
}

void MtvuThread::WriteCol(const u32 col[4])
{
	ReserveSpace(5);
	Write(MTVU_VIF_WRITE_COL);
	WriteBytes(col, 16);
	Publish();
}

void MtvuThread::WriteRow(const u32 row[4])
{
	ReserveSpace(5);
	Write(MTVU_VIF_WRITE_ROW);
	WriteBytes(row, 16);
	Publish();
}

void MtvuThread::VifUnpack(const void* vifState, const void* vifRegisters, const void* data, u32 size)
{
	// 107 words besides the data: the command, 7 of state, 98 of registers (392 / 4) and the size.
	ReserveSpace(WordsFor(size) + 107);
	Write(MTVU_VIF_UNPACK);
	// 25 bytes are sent in 7 whole words, the last 3 bytes zero. vifState points at the first byte
	// sent, not at the start of the VIF state.
	u32 state[7] = {};
	std::memcpy(state, vifState, UnpackStateSize);
	WriteBytes(state, sizeof(state));
	WriteBytes(vifRegisters, VifRegistersSize);
	Write(size);
	WriteBytes(data, size);
	Publish();
	KickStart();
}

void MtvuThread::KickStart()
{
	// A busy worker gets no post: ExecuteRing reloads writePos after each command and so picks up
	// what is published while it drains.
	if (!m_busy.load() && m_readPos.load() != m_writePos.load())
		m_wakeSemaphore.Post();
}

void MtvuThread::KickStartForXgkick()
{
	if (m_wakeSemaphore.Count() == 0 || (!m_busy.load() && m_readPos.load() != m_writePos.load()))
		m_wakeSemaphore.Post();
}

void MtvuThread::WaitUntilIdle()
{
	if (!IsRunning())
		return;
	for (;;)
	{
		// Equal positions alone do not mean idle, since readPos moves past the words of a program
		// start before the program runs.
		if (!m_busy.load())
		{
			if (m_readPos.load() == m_writePos.load())
				return;
			m_wakeSemaphore.Post();
		}
		// Blocks until the batch in progress ends; then the loop checks again.
		m_busyMutex.AcquireWithoutYield();
		m_busyMutex.Release();
	}
}

// ---- Worker side ------------------------------------------------------------------------------------------------

u32 MtvuThread::Read()
{
	const u32 pos = m_readPos.load();
	const u32 word = m_ring[pos];
	// Moved only after the word is loaded, because moving readPos gives the slot back to the
	// producer.
	m_readPos.exchange((pos + 1) & RingMask);
	return word;
}

void MtvuThread::ReadBytes(void* dest, u32 size)
{
	const u32 pos = m_readPos.load();
	std::memcpy(dest, &m_ring[pos], size);
	m_readPos.exchange((pos + WordsFor(size)) & RingMask);
}

void MtvuThread::ExecuteRing()
{
	while (m_readPos.load() != m_writePos.load())
	{
		switch (Read())
		{
			case MTVU_VU_EXECUTE:
			{
				const u32 start = Read();
				Top() = Read();
				Itop() = Read();
				// Counts from zero for each program, so that the value stored in vuCycles below is
				// the length of this run alone.
				VU1.cycle = 0;
				if (start != 0xFFFFFFFF)
					VU1.VI[REG_MICRO_PC].UL[0] = start;
				activeVu1Provider->Execute(3000000);
				vuMachine.workerPacketDone();
				xgkickSemaphore.Post();
				vuCycles[vuCycleIndex].store(VU1.cycle);
				vuCycleIndex = (vuCycleIndex + 1) & 3;
				break;
			}
			case MTVU_VU_WRITE_MICRO:
			{
				const u32 address = Read();
				const u32 size = Read();
				// Called before the bytes change, and with the address as queued; wrapping is done
				// only inside CopyWrapped.
				activeVu1Provider->ClearRange(address, size);
				CopyWrapped(VU1.microMem, VuMemory::Vu1MicroSize, address,
							reinterpret_cast<const u8*>(&m_ring[m_readPos.load()]), size);
				// The data are used in place in the ring, so their words are released only after
				// the copy.
				m_readPos.exchange((m_readPos.load() + WordsFor(size)) & RingMask);
				break;
			}
			case MTVU_VU_WRITE_DATA:
			{
				const u32 address = Read();
				const u32 size = Read();
				CopyWrapped(VU1.dataMem, VuMemory::Vu1DataSize, address,
							reinterpret_cast<const u8*>(&m_ring[m_readPos.load()]), size);
				m_readPos.exchange((m_readPos.load() + WordsFor(size)) & RingMask);
				break;
			}
			case MTVU_VIF_WRITE_COL: ReadBytes(vif + 0x10, 16); break;
			case MTVU_VIF_WRITE_ROW: ReadBytes(vif + 0x00, 16); break;
			case MTVU_VIF_UNPACK:
			{
				u32 state[7];
				ReadBytes(state, sizeof(state));
				// Replaces only bytes 0x20 to 0x38 of the copy. ROW at 0x00 and COL at 0x10 keep
				// what earlier commands and unpacks left in them.
				std::memcpy(vif + UnpackStateOffset, state, UnpackStateSize);
				ReadBytes(vifRegs, VifRegistersSize);
				const u32 size = Read();
				vuMachine.workerUnpack(vif, vifRegs, reinterpret_cast<const u8*>(&m_ring[m_readPos.load()]), size);
				m_readPos.exchange((m_readPos.load() + WordsFor(size)) & RingMask);
				break;
			}
			case MTVU_NULL_PACKET: m_readPos.exchange(0); break;
			default: break;
		}
	}
}

void MtvuThread::WorkerLoop()
{
	for (;;)
	{
		// One batch can use up commands for which several wakes were posted; a surplus wake finds
		// the ring empty and just comes back here.
		m_wakeSemaphore.WaitWithoutYield();
		m_worker->TestCancel();
		m_busyMutex.AcquireWithoutYield();
		m_busy.store(true);
		ExecuteRing();
		m_busy.store(false);
		m_busyMutex.Release();
	}
}

u64 MtvuThread::GetCpuTime() const
{
	return m_worker ? m_worker->GetCpuTime() : 0;
}

// Diagnostic names of the IOP's registers, for logs and the debugger.

#include "IOP/IopHw.h"

namespace
{
// Turns an IOP register address into a short text for logs. Both public functions pass their
// address to one lookup, which tries the exact-address table first and then falls back to block
// ranges, so a table entry wins over a range that covers it. The lookup only compares addresses:
// it neither reads the register image nor triggers a register's side effects. The names are string
// literals, so a caller may keep the pointer and must not free it.
struct NamedRegister
{
	// Kept in physical form, with the top three bits clear; an entry with any of them set could
	// never match the masked address.
	u32 address;
	const char* name;
	const char* name16; // the 16- and 8-bit name where it differs, else null
};

// Matching is by exact address, so the upper halfwords that have names need entries of their own:
// 0x1f801072 gives "IREG_hi", while 0x1f801071 gives null. Order matters only for duplicates,
// where the first entry wins.
constexpr NamedRegister registerNames[] = {
	{0x1f801000, "SSBUS spd_addr", nullptr},
	{0x1f801004, "SSBUS pio_addr", nullptr},
	{0x1f801008, "SSBUS spd_delay", nullptr},
	{0x1f80100c, "SSBUS dev1_delay", nullptr},
	{0x1f801010, "SSBUS rom_delay", nullptr},
	{0x1f801014, "SSBUS spu_delay", nullptr},
	{0x1f801018, "SSBUS dev5_delay", nullptr},
	{0x1f80101c, "SSBUS pio_delay", nullptr},
	{0x1f801020, "SSBUS com_delay", nullptr},
	{0x1f801040, "SIO", nullptr},
	{0x1f801044, "SIO STAT", nullptr},
	{0x1f801048, "SIO_MODE+CTRL", "SIO MODE"},
	{0x1f80104a, "SIO CTRL", nullptr},
	{0x1f80104e, "SIO BAUD", nullptr},
	{0x1f801060, "RAM_SIZE", nullptr},
	{0x1f801070, "IREG", nullptr},
	{0x1f801072, "IREG_hi", nullptr},
	{0x1f801074, "IMASK", nullptr},
	{0x1f801076, "IMASK_hi", nullptr},
	{0x1f801078, "ICTRL", nullptr},
	{0x1f80107a, "ICTRL_hi", nullptr},
	{0x1f8010a0, "DMA2 MADR", nullptr},
	{0x1f8010a4, "DMA2 BCR", "DMA2 BCR_size"},
	{0x1f8010a6, "DMA2 BCR_count", nullptr},
	{0x1f8010a8, "DMA2 CHCR", nullptr},
	{0x1f8010ac, "DMA2 TADR", nullptr},
	{0x1f8010b0, "DMA3 MADR", nullptr},
	{0x1f8010b4, "DMA3 BCR", "DMA3 BCR_size"},
	{0x1f8010b6, "DMA3 BCR_count", nullptr},
	{0x1f8010b8, "DMA3 CHCR", nullptr},
	{0x1f8010bc, "DMA3 TADR", nullptr},
	{0x1f8010c0, "[SPU]DMA4 MADR", nullptr},
	{0x1f8010c4, "DMA4 BCR", "DMA4 BCR_size"},
	{0x1f8010c6, "[SPU]DMA4 BCR_count", nullptr},
	{0x1f8010c8, "[SPU]DMA4 CHCR", nullptr},
	{0x1f8010cc, "[SPU]DMA4 TADR", nullptr},
	{0x1f8010f0, "DMA PCR", nullptr},
	{0x1f8010f4, "DMA ICR", nullptr},
	{0x1f8010f6, "DMA ICR_hi", nullptr},
	{0x1f801400, "SSBUS dev1_addr", nullptr},
	{0x1f801404, "SSBUS spu_addr", nullptr},
	{0x1f801408, "SSBUS dev5_addr", nullptr},
	{0x1f80140c, "SSBUS spu1_addr", nullptr},
	{0x1f801410, "SSBUS dev9_addr3", nullptr},
	{0x1f801414, "SSBUS spu1_delay", nullptr},
	{0x1f801418, "SSBUS dev9_delay2", nullptr},
	{0x1f80141c, "SSBUS dev9_delay3", nullptr},
	{0x1f801420, "SSBUS dev9_delay1", nullptr},
	{0x1f801450, "ICFG", nullptr},
	{0x1f80146e, "DEV9_R_REV/DATA", nullptr},
	{0x1f8014c0, "RTC_HOLDMODE", nullptr},
	{0x1f801500, "[SPU2]DMA7 MADR", nullptr},
	{0x1f801504, "DMA7 BCR", "DMA7 BCR_size"},
	{0x1f801506, "[SPU2]DMA7 BCR_count", nullptr},
	{0x1f801508, "[SPU2]DMA7 CHCR", nullptr},
	{0x1f80150c, "[SPU2]DMA7 TADR", nullptr},
	{0x1f801520, "DMA9 MADR", nullptr},
	{0x1f801524, "DMA9 BCR", "DMA9 BCR_size"},
	{0x1f801526, "DMA9 BCR_count", nullptr},
	{0x1f801528, "DMA9 CHCR", nullptr},
	{0x1f80152c, "DMA9 TADR", nullptr},
	{0x1f801530, "DMA10 MADR", nullptr},
	{0x1f801534, "DMA10 BCR", "DMA10 BCR_size"},
	{0x1f801536, "DMA10 BCR_count", nullptr},
	{0x1f801538, "DMA10 CHCR", nullptr},
	{0x1f80153c, "DMA10 TADR", nullptr},
	{0x1f801570, "DMA PCR2", nullptr},
	{0x1f801574, "DMA ICR2", nullptr},
	{0x1f801576, "DMA ICR2_hi", nullptr},
	{0x1f801800, "CDROM DATA0", nullptr},
	{0x1f801801, "CDROM DATA1", nullptr},
	{0x1f801802, "CDROM DATA2", nullptr},
	{0x1f801803, "CDROM DATA3", nullptr},
	{0x1f801810, "PS1 GPU DATA", nullptr},
	{0x1f801814, "PS1 GPU STATUS", nullptr},
	{0x1f80380c, "STDOUT", nullptr},
	{0x1f808264, "SIO2 FIFO", nullptr},
	{0x1f808268, "SIO2 CTRL", nullptr},
	{0x1f80826c, "SIO2 RECV1", nullptr},
	{0x1f808270, "SIO2 RECV2", nullptr},
	{0x1f808274, "SIO2 RECV3", nullptr},
	{0x1f808278, "SIO2 8278", nullptr},
	{0x1f80827c, "SIO2 827C", nullptr},
	{0x1f808280, "SIO2 INTR", nullptr},
};

// The narrow flag affects only table entries with a second name: 0x1f801048 gives "SIO MODE" when
// it is set and "SIO_MODE+CTRL" otherwise. The range names ignore it.
const char* lookup(u32 address, bool narrow)
{
	// Drops the segment bits, so the mirror 0xbf801070 is looked up as 0x1f801070.
	const u32 a = address & 0x1fffffff;
	for (const NamedRegister& r : registerNames)
		if (r.address == a)
			return narrow && r.name16 ? r.name16 : r.name;

	const auto within = [a](u32 first, u32 last) { return a >= first && a <= last; };
	if (within(0x1f801100, 0x1f80112f))
	{
		// Counter blocks are 16 bytes apart, so the low four bits pick the register: 0x1f801114
		// gives 4, "CNT16_MODE". The name does not tell which counter it was.
		switch (a & 0xf)
		{
			case 0x0: return "CNT16_COUNT";
			case 0x4: return "CNT16_MODE";
			case 0x8: return "CNT16_TARGET";
		}
		// Gaps inside the block, such as 0x1f801102, still get a non-null name.
		return "Invalid Counter";
	}
	if (within(0x1f801480, 0x1f8014af))
	{
		// These counters also name the high halves of count and target: 0x1f801492 gives 2,
		// "CNT32_COUNT_hi".
		switch (a & 0xf)
		{
			case 0x0: return "CNT32_COUNT";
			case 0x2: return "CNT32_COUNT_hi";
			case 0x4: return "CNT32_MODE";
			case 0x8: return "CNT32_TARGET";
			case 0xa: return "CNT32_TARGET_hi";
		}
		return "Invalid Counter";
	}
	if (within(0x1f801600, 0x1f8016ff))
		return "USB";
	if (within(0x1f801c00, 0x1f801dff))
		return "SPU2";
	if (within(0x1f808200, 0x1f80823f))
		return "SIO2 param";
	if (within(0x1f808240, 0x1f80825f))
		return "SIO2 send";
	// Both bounds are inclusive, so 0x1f808550 is the last address named here.
	if (within(0x1f808400, 0x1f808550))
		return "FW";
	// Callers must handle null before printing the name.
	return nullptr;
}
} // namespace

const char* iopHwRegisterName(u32 address)
{
	return lookup(address, false);
}

const char* iopHwRegisterName16(u32 address)
{
	return lookup(address, true);
}

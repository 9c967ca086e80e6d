// The code tables of MPEG-2 video, Annex B of ISO/IEC 13818-2, as the texts printed there.

#include "IPU/IpuVlc.h"

#include "Utilities/Assertions.h"

// Builds lookup tables from lists of bit strings, so that a decoder can match a code without
// walking it bit by bit. The constructor first measures the codes by their number of leading
// zeros, then gives each such group a slice of the table's storage, and finally writes the
// entries. Lookup repeats the same split on a 16-bit peek: the leading zeros choose the group, the
// bits after the first one choose the entry. A caller skips as many bits as the entry's length.
// This shared entry has length 0 and answers peeks in groups that hold no code.
const VlcEntry VlcTable::s_invalid = {0, 0, 0};

// The codes must be prefix-free and at most 16 bits long. Values and lengths are copied into the
// table, so the texts are not needed for a lookup.
VlcTable::VlcTable(const VlcCode* codes, size_t count)
{
	struct Parsed
	{
		// Leading zeros vanish from the value, so the length has to travel with it: "011" and
		// "0001 1" both give 3, with lengths 3 and 5.
		u32 value;
		u32 length;
	};
	auto parse = [](const char* text)
	{
		Parsed p{0, 0};
		for (; *text; ++text)
		{
			if (*text == ' ')
				continue;
			// A character other than '1' or a space counts as a 0 bit, so a mistyped digit changes
			// the code without stopping the parse.
			p.value = (p.value << 1) | (*text == '1' ? 1u : 0u);
			p.length++;
		}
		return p;
	};

	// Bits after the leading one that each leading-zero group needs. A code made only of zeros
	// (L of them) owns every peek with at least L leading zeros.
	u32 groupBits[17] = {};
	// A width of 0 does not mean an empty group: "01" alone in its group has no bits after its
	// one. This flag tells the two cases apart.
	bool used[17] = {};
	// 17 lies above the largest group number, so a list without an all-zero code never enters the
	// branch for it below.
	u32 zeroCodeLength = 17;
	size_t zeroCode = 0;
	for (size_t i = 0; i < count; ++i)
	{
		const Parsed p = parse(codes[i].bits);
		// This test must come before the leading-zero count, because __builtin_clz is undefined
		// for 0. A prefix-free list has at most one such code, since the shorter of two would
		// begin the longer.
		if (p.value == 0)
		{
			zeroCodeLength = p.length;
			zeroCode = i;
			continue;
		}
		// For "0001 1" the value 3 has two significant bits, so 5 - 2 gives three leading zeros
		// and one bit remains after the leading one.
		const u32 zeros = p.length - (32 - __builtin_clz(p.value));
		const u32 rest = p.length - zeros - 1;
		used[zeros] = true;
		// The longest code of a group sets its index width; shorter ones are repeated to fill it.
		if (rest > groupBits[zeros])
			groupBits[zeros] = rest;
	}

	size_t next = 0;
	for (u32 z = 0; z <= 16; ++z)
	{
		Group& g = m_groups[z];
		// With "00" in the list, groups 2 to 16 all land here. A mask of 0 makes the index 0
		// whatever the peek holds, and the stored length stays 2, so zeros beyond the code are
		// left for the next read.
		if (z >= zeroCodeLength)
		{
			m_storage[next] = {codes[zeroCode].a, codes[zeroCode].b, static_cast<u8>(zeroCodeLength)};
			g.entries = &m_storage[next++];
			g.shift = 0;
			g.mask = 0;
			continue;
		}
		// Group 16 is a peek of zero, which has no leading one to index from; the shift computed
		// below would be negative for it.
		if (!used[z] || z == 16)
		{
			g.entries = &s_invalid;
			g.shift = 0;
			g.mask = 0;
			continue;
		}
		const size_t size = size_t(1) << groupBits[z];
		// The chrominance DC table, for instance, takes 528 entries: 512 for the codes that start
		// with 1, one for "01" and 15 for its all-zero code.
		tvAssert(next + size <= std::size(m_storage));
		// Slots that no code claims must keep length 0. In the address increment table, group 7
		// has eight slots and two codes, so six of them report no match. The duplicate check in
		// the last pass relies on this fill too.
		for (size_t i = 0; i < size; ++i)
			m_storage[next + i] = s_invalid;
		// The pointer leads into this object's own storage, so a member-wise copy of the table
		// would still read from the original.
		g.entries = &m_storage[next];
		// Brings the bits after the leading one down to bit 0; the mask then removes the one
		// itself. For motion codes with four leading zeros the width is 2, so the shift is 9 and
		// the mask 3: peek 0x0B00 gives 5, then index 1, the entry of "0000 101".
		g.shift = 16 - z - 1 - groupBits[z];
		g.mask = static_cast<u32>(size - 1);
		next += size;
	}

	// Entries can be written only now, because a code's slots depend on the final width of its
	// group.
	for (size_t i = 0; i < count; ++i)
	{
		const Parsed p = parse(codes[i].bits);
		// The layout pass has already stored the all-zero code.
		if (p.value == 0)
			continue;
		const u32 zeros = p.length - (32 - __builtin_clz(p.value));
		const u32 rest = p.length - zeros - 1;
		// A code with that many zeros would begin with the all-zero code, and its group has just
		// the single slot stored for that.
		tvAssert(zeros < zeroCodeLength);
		const Group& g = m_groups[zeros];
		const u32 spare = groupBits[zeros] - rest;
		// A code shorter than the group's width owns every index that begins with its bits. "0000
		// 11" among the motion codes has one bit after the one and one spare, so first is 2 and
		// slots 2 and 3 both receive it.
		const u32 first = (p.value & ((1u << rest) - 1)) << spare;
		// The cast is sound because a group that holds a code of at most 16 bits points into
		// m_storage, not at the shared invalid entry.
		VlcEntry* entries = const_cast<VlcEntry*>(g.entries);
		for (u32 k = 0; k < (1u << spare); ++k)
		{
			VlcEntry& e = entries[first + k];
			tvAssert(e.length == 0); // two codes with one prefix: a fault in the table text
			e = {codes[i].a, codes[i].b, static_cast<u8>(p.length)};
		}
	}
}

namespace
{
// B.1 macroblock_address_increment
const VlcCode mbaCodes[] = {
	{"1", 1, 0},
	{"011", 2, 0},
	{"010", 3, 0},
	{"0011", 4, 0},
	{"0010", 5, 0},
	{"0001 1", 6, 0},
	{"0001 0", 7, 0},
	{"0000 111", 8, 0},
	{"0000 110", 9, 0},
	{"0000 1011", 10, 0},
	{"0000 1010", 11, 0},
	{"0000 1001", 12, 0},
	{"0000 1000", 13, 0},
	{"0000 0111", 14, 0},
	{"0000 0110", 15, 0},
	{"0000 0101 11", 16, 0},
	{"0000 0101 10", 17, 0},
	{"0000 0101 01", 18, 0},
	{"0000 0101 00", 19, 0},
	{"0000 0100 11", 20, 0},
	{"0000 0100 10", 21, 0},
	{"0000 0100 011", 22, 0},
	{"0000 0100 010", 23, 0},
	{"0000 0100 001", 24, 0},
	{"0000 0100 000", 25, 0},
	{"0000 0011 111", 26, 0},
	{"0000 0011 110", 27, 0},
	{"0000 0011 101", 28, 0},
	{"0000 0011 100", 29, 0},
	{"0000 0011 011", 30, 0},
	{"0000 0011 010", 31, 0},
	{"0000 0011 001", 32, 0},
	{"0000 0011 000", 33, 0},
	{"0000 0001 111", MbaStuffing, 0},
	{"0000 0001 000", MbaEscape, 0},
};

// B.2 macroblock_type in I pictures (value: macroblock modes)
const VlcCode mbTypeICodes[] = {
	{"1", 0x01, 0},
	{"01", 0x11, 0},
};

// B.3 macroblock_type in P pictures
const VlcCode mbTypePCodes[] = {
	{"1", 0x0A, 0},      // MC, coded
	{"01", 0x02, 0},     // no MC, coded
	{"001", 0x08, 0},    // MC, not coded
	{"0001 1", 0x01, 0}, // intra
	{"0001 0", 0x1A, 0}, // MC, coded, quant
	{"0000 1", 0x12, 0}, // no MC, coded, quant
	{"0000 01", 0x11, 0} // intra, quant
};

// B.4 macroblock_type in B pictures
const VlcCode mbTypeBCodes[] = {
	{"10", 0x0C, 0},      // interpolated, not coded
	{"11", 0x0E, 0},      // interpolated, coded
	{"010", 0x04, 0},     // backward, not coded
	{"011", 0x06, 0},     // backward, coded
	{"0010", 0x08, 0},    // forward, not coded
	{"0011", 0x0A, 0},    // forward, coded
	{"0001 1", 0x01, 0},  // intra
	{"0001 0", 0x1E, 0},  // interpolated, coded, quant
	{"0000 11", 0x1A, 0}, // forward, coded, quant
	{"0000 10", 0x16, 0}, // backward, coded, quant
	{"0000 01", 0x11, 0}, // intra, quant
};

// B.9 coded_block_pattern
const VlcCode cbpCodes[] = {
	{"111", 60, 0},         {"1101", 4, 0},         {"1100", 8, 0},         {"1011", 16, 0},
	{"1010", 32, 0},        {"1001 1", 12, 0},      {"1001 0", 48, 0},      {"1000 1", 20, 0},
	{"1000 0", 40, 0},      {"0111 1", 28, 0},      {"0111 0", 44, 0},      {"0110 1", 52, 0},
	{"0110 0", 56, 0},      {"0101 1", 1, 0},       {"0101 0", 61, 0},      {"0100 1", 2, 0},
	{"0100 0", 62, 0},      {"0011 11", 24, 0},     {"0011 10", 36, 0},     {"0011 01", 3, 0},
	{"0011 00", 63, 0},     {"0010 111", 5, 0},     {"0010 110", 9, 0},     {"0010 101", 17, 0},
	{"0010 100", 33, 0},    {"0010 011", 6, 0},     {"0010 010", 10, 0},    {"0010 001", 18, 0},
	{"0010 000", 34, 0},    {"0001 1111", 7, 0},    {"0001 1110", 11, 0},   {"0001 1101", 19, 0},
	{"0001 1100", 35, 0},   {"0001 1011", 13, 0},   {"0001 1010", 49, 0},   {"0001 1001", 21, 0},
	{"0001 1000", 41, 0},   {"0001 0111", 14, 0},   {"0001 0110", 50, 0},   {"0001 0101", 22, 0},
	{"0001 0100", 42, 0},   {"0001 0011", 15, 0},   {"0001 0010", 51, 0},   {"0001 0001", 23, 0},
	{"0001 0000", 43, 0},   {"0000 1111", 25, 0},   {"0000 1110", 37, 0},   {"0000 1101", 26, 0},
	{"0000 1100", 38, 0},   {"0000 1011", 29, 0},   {"0000 1010", 45, 0},   {"0000 1001", 53, 0},
	{"0000 1000", 57, 0},   {"0000 0111", 30, 0},   {"0000 0110", 46, 0},   {"0000 0101", 54, 0},
	{"0000 0100", 58, 0},   {"0000 0011 1", 31, 0}, {"0000 0011 0", 47, 0}, {"0000 0010 1", 55, 0},
	{"0000 0010 0", 59, 0}, {"0000 0001 1", 27, 0}, {"0000 0001 0", 39, 0}, {"0000 0000 1", 0, 0},
};

// B.10 motion_code magnitude; the sign bit follows every code but 0.
const VlcCode motionCodes[] = {
	{"1", 0, 0},
	{"01", 1, 0},
	{"001", 2, 0},
	{"0001", 3, 0},
	{"0000 11", 4, 0},
	{"0000 101", 5, 0},
	{"0000 100", 6, 0},
	{"0000 011", 7, 0},
	{"0000 0101 1", 8, 0},
	{"0000 0101 0", 9, 0},
	{"0000 0100 1", 10, 0},
	{"0000 0100 01", 11, 0},
	{"0000 0100 00", 12, 0},
	{"0000 0011 11", 13, 0},
	{"0000 0011 10", 14, 0},
	{"0000 0011 01", 15, 0},
	{"0000 0011 00", 16, 0},
};

// B.11 dmvector
const VlcCode dualPrimeCodes[] = {
	{"0", 0, 0},
	{"10", 1, 0},
	{"11", -1, 0},
};

// B.12 dct_dc_size_luminance
const VlcCode dcLumaCodes[] = {
	{"100", 0, 0},      {"00", 1, 0},        {"01", 2, 0},           {"101", 3, 0},
	{"110", 4, 0},      {"1110", 5, 0},      {"1111 0", 6, 0},       {"1111 10", 7, 0},
	{"1111 110", 8, 0}, {"1111 1110", 9, 0}, {"1111 1111 0", 10, 0}, {"1111 1111 1", 11, 0},
};

// B.13 dct_dc_size_chrominance
const VlcCode dcChromaCodes[] = {
	{"00", 0, 0},
	{"01", 1, 0},
	{"10", 2, 0},
	{"110", 3, 0},
	{"1110", 4, 0},
	{"1111 0", 5, 0},
	{"1111 10", 6, 0},
	{"1111 110", 7, 0},
	{"1111 1110", 8, 0},
	{"1111 1111 0", 9, 0},
	{"1111 1111 10", 10, 0},
	{"1111 1111 11", 11, 0},
};

// The codes of both DCT coefficient tables from twelve bits on (from 0000 0001 on); B.15 differs
// from B.14 only in shorter codes.
#define DCT_LONG_CODES                                                                                                 \
	{"0000 0001 1101", 0, 8}, {"0000 0001 1000", 0, 9}, {"0000 0001 0011", 0, 10}, {"0000 0001 0000", 0, 11},          \
		{"0000 0001 1011", 1, 5}, {"0000 0001 0100", 2, 4}, {"0000 0001 1100", 3, 3}, {"0000 0001 0010", 4, 3},        \
		{"0000 0001 1110", 6, 2}, {"0000 0001 0101", 7, 2}, {"0000 0001 0001", 8, 2}, {"0000 0001 1111", 17, 1},       \
		{"0000 0001 1010", 18, 1}, {"0000 0001 1001", 19, 1}, {"0000 0001 0111", 20, 1}, {"0000 0001 0110", 21, 1},    \
		{"0000 0000 1101 0", 0, 12}, {"0000 0000 1100 1", 0, 13}, {"0000 0000 1100 0", 0, 14},                         \
		{"0000 0000 1011 1", 0, 15}, {"0000 0000 1011 0", 1, 6}, {"0000 0000 1010 1", 1, 7},                           \
		{"0000 0000 1010 0", 2, 5}, {"0000 0000 1001 1", 3, 4}, {"0000 0000 1001 0", 5, 3},                            \
		{"0000 0000 1000 1", 9, 2}, {"0000 0000 1000 0", 10, 2}, {"0000 0000 1111 1", 22, 1},                          \
		{"0000 0000 1111 0", 23, 1}, {"0000 0000 1110 1", 24, 1}, {"0000 0000 1110 0", 25, 1},                         \
		{"0000 0000 1101 1", 26, 1}, {"0000 0000 0111 11", 0, 16}, {"0000 0000 0111 10", 0, 17},                       \
		{"0000 0000 0111 01", 0, 18}, {"0000 0000 0111 00", 0, 19}, {"0000 0000 0110 11", 0, 20},                      \
		{"0000 0000 0110 10", 0, 21}, {"0000 0000 0110 01", 0, 22}, {"0000 0000 0110 00", 0, 23},                      \
		{"0000 0000 0101 11", 0, 24}, {"0000 0000 0101 10", 0, 25}, {"0000 0000 0101 01", 0, 26},                      \
		{"0000 0000 0101 00", 0, 27}, {"0000 0000 0100 11", 0, 28}, {"0000 0000 0100 10", 0, 29},                      \
		{"0000 0000 0100 01", 0, 30}, {"0000 0000 0100 00", 0, 31}, {"0000 0000 0011 000", 0, 32},                     \
		{"0000 0000 0010 111", 0, 33}, {"0000 0000 0010 110", 0, 34}, {"0000 0000 0010 101", 0, 35},                   \
		{"0000 0000 0010 100", 0, 36}, {"0000 0000 0010 011", 0, 37}, {"0000 0000 0010 010", 0, 38},                   \
		{"0000 0000 0010 001", 0, 39}, {"0000 0000 0010 000", 0, 40}, {"0000 0000 0011 111", 1, 8},                    \
		{"0000 0000 0011 110", 1, 9}, {"0000 0000 0011 101", 1, 10}, {"0000 0000 0011 100", 1, 11},                    \
		{"0000 0000 0011 011", 1, 12}, {"0000 0000 0011 010", 1, 13}, {"0000 0000 0011 001", 1, 14},                   \
		{"0000 0000 0001 0011", 1, 15}, {"0000 0000 0001 0010", 1, 16}, {"0000 0000 0001 0001", 1, 17},                \
		{"0000 0000 0001 0000", 1, 18}, {"0000 0000 0001 0100", 6, 3}, {"0000 0000 0001 1010", 11, 2},                 \
		{"0000 0000 0001 1001", 12, 2}, {"0000 0000 0001 1000", 13, 2}, {"0000 0000 0001 0111", 14, 2},                \
		{"0000 0000 0001 0110", 15, 2}, {"0000 0000 0001 0101", 16, 2}, {"0000 0000 0001 1111", 27, 1},                \
		{"0000 0000 0001 1110", 28, 1}, {"0000 0000 0001 1101", 29, 1}, {"0000 0000 0001 1100", 30, 1},                \
	{                                                                                                                  \
		"0000 0000 0001 1011", 31, 1                                                                                   \
	}

// B.14, the form for every coefficient but the first of a non-intra block (whose "1s" is (0, 1)).
const VlcCode dctZeroCodes[] = {
	{"10", DctEndOfBlock, 0},
	{"11", 0, 1},
	{"011", 1, 1},
	{"0100", 0, 2},
	{"0101", 2, 1},
	{"0010 1", 0, 3},
	{"0011 1", 3, 1},
	{"0011 0", 4, 1},
	{"0001 10", 1, 2},
	{"0001 11", 5, 1},
	{"0001 01", 6, 1},
	{"0001 00", 7, 1},
	{"0000 110", 0, 4},
	{"0000 100", 2, 2},
	{"0000 111", 8, 1},
	{"0000 101", 9, 1},
	{"0000 01", DctEscape, 0},
	{"0010 0110", 0, 5},
	{"0010 0001", 0, 6},
	{"0010 0101", 1, 3},
	{"0010 0100", 3, 2},
	{"0010 0111", 10, 1},
	{"0010 0011", 11, 1},
	{"0010 0010", 12, 1},
	{"0010 0000", 13, 1},
	{"0000 0010 10", 0, 7},
	{"0000 0011 00", 1, 4},
	{"0000 0010 11", 2, 3},
	{"0000 0011 11", 4, 2},
	{"0000 0010 01", 5, 2},
	{"0000 0011 10", 14, 1},
	{"0000 0011 01", 15, 1},
	{"0000 0010 00", 16, 1},
	DCT_LONG_CODES,
};

// B.15, used for intra blocks when the intra VLC format is 1.
const VlcCode dctOneCodes[] = {
	{"0110", DctEndOfBlock, 0}, {"10", 0, 1},          {"010", 1, 1},          {"110", 0, 2},
	{"0010 1", 2, 1},           {"0111", 0, 3},        {"0011 1", 3, 1},       {"0001 10", 4, 1},
	{"0011 0", 1, 2},           {"0001 11", 5, 1},     {"0000 110", 6, 1},     {"0000 100", 7, 1},
	{"1110 0", 0, 4},           {"0000 111", 2, 2},    {"0000 101", 8, 1},     {"1111 000", 9, 1},
	{"0000 01", DctEscape, 0},  {"1110 1", 0, 5},      {"0001 01", 0, 6},      {"1111 001", 1, 3},
	{"0010 0110", 3, 2},        {"1111 010", 10, 1},   {"0010 0001", 11, 1},   {"0010 0101", 12, 1},
	{"0010 0100", 13, 1},       {"0001 00", 0, 7},     {"0010 0111", 1, 4},    {"1111 1100", 2, 3},
	{"1111 1101", 4, 2},        {"0000 0010 0", 5, 2}, {"0000 0010 1", 14, 1}, {"0000 0011 1", 15, 1},
	{"0000 0011 01", 16, 1},    {"1111 011", 0, 8},    {"1111 100", 0, 9},     {"0010 0011", 0, 10},
	{"0010 0010", 0, 11},       {"0010 0000", 1, 5},   {"0000 0011 00", 2, 4}, {"1111 1010", 0, 12},
	{"1111 1011", 0, 13},       {"1111 1110", 0, 14},  {"1111 1111", 0, 15},   DCT_LONG_CODES,
};
#undef DCT_LONG_CODES
} // namespace

// These objects are filled during dynamic initialisation, so a static initialiser in another
// source file must not look anything up in them: it may run first and find null entry pointers.
const VlcTable vlcMacroblockAddressIncrement(mbaCodes);
// Peeks that start with 00 match neither code and return length 0.
const VlcTable vlcMacroblockTypeI(mbTypeICodes);
const VlcTable vlcMacroblockTypeP(mbTypePCodes);
const VlcTable vlcMacroblockTypeB(mbTypeBCodes);
// Pattern 0 is a genuine result with length 9, so a failed match must be recognised by the length,
// not by the value.
const VlcTable vlcCodedBlockPattern(cbpCodes);
// The entry's length leaves out the sign. Magnitude 5 has length 7, and its sign is the eighth
// bit.
const VlcTable vlcMotionCode(motionCodes);
const VlcTable vlcDualPrime(dualPrimeCodes);
// Both DC size tables and the dual prime table use up all bit combinations, so a lookup in them
// always finds a code.
const VlcTable vlcDcSizeLuma(dcLumaCodes);
const VlcTable vlcDcSizeChroma(dcChromaCodes);
// Here "10" ends the block. A first non-intra coefficient written as "1" plus sign 0 looks the
// same, so it has to be recognised before this table is consulted.
const VlcTable vlcDctTableZero(dctZeroCodes);
// The end of block takes four bits here against two in B.14, and "10" means run 0, level 1, so the
// two tables cannot share a fixed test for it.
const VlcTable vlcDctTableOne(dctOneCodes);

// The code arrays have internal linkage, so other source files reach them through these pointers.
// The last flag is set for the coefficient tables alone; the motion code row has false although a
// sign follows its nonzero magnitudes.
const VlcSource vlcSources[] = {
	{"B.1 macroblock address increment", mbaCodes, std::size(mbaCodes), &vlcMacroblockAddressIncrement, false},
	{"B.2 macroblock type I", mbTypeICodes, std::size(mbTypeICodes), &vlcMacroblockTypeI, false},
	{"B.3 macroblock type P", mbTypePCodes, std::size(mbTypePCodes), &vlcMacroblockTypeP, false},
	{"B.4 macroblock type B", mbTypeBCodes, std::size(mbTypeBCodes), &vlcMacroblockTypeB, false},
	{"B.9 coded block pattern", cbpCodes, std::size(cbpCodes), &vlcCodedBlockPattern, false},
	{"B.10 motion code", motionCodes, std::size(motionCodes), &vlcMotionCode, false},
	{"B.11 dual prime", dualPrimeCodes, std::size(dualPrimeCodes), &vlcDualPrime, false},
	{"B.12 DC size luminance", dcLumaCodes, std::size(dcLumaCodes), &vlcDcSizeLuma, false},
	{"B.13 DC size chrominance", dcChromaCodes, std::size(dcChromaCodes), &vlcDcSizeChroma, false},
	{"B.14 DCT coefficients", dctZeroCodes, std::size(dctZeroCodes), &vlcDctTableZero, true},
	{"B.15 DCT coefficients", dctOneCodes, std::size(dctOneCodes), &vlcDctTableOne, true},
};
// The header declares the array without a bound, so users need this count to walk it.
const size_t vlcSourceCount = std::size(vlcSources);

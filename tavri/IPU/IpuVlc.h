#pragma once

// Variable-length code tables of MPEG-2 video (ISO/IEC 13818-2 Annex B), written once as code
// texts and turned at start-up into lookup tables that decode a 16-bit peek with one leading-zero
// count and one indexed load.

#include "Utilities/Types.h"

struct VlcCode
{
	const char* bits; // the code as '0'/'1' characters; spaces are ignored
	s16 a;            // the decoded value (DCT tables: the run)
	s16 b;            // DCT tables: the level
};

struct VlcEntry
{
	s16 a;
	s16 b;
	u8 length; // 0: no code starts with these bits
};

// Lookup of codes of up to 16 bits from a 16-bit peek (code bits at the top).
class VlcTable
{
public:
	template <size_t N>
	explicit VlcTable(const VlcCode (&codes)[N]) : VlcTable(codes, N)
	{
	}
	VlcTable(const VlcCode* codes, size_t count);

	const VlcEntry& Lookup(u32 peek16) const
	{
		const u32 zeros = peek16 == 0 ? 16 : __builtin_clz(peek16) - 16;
		const Group& g = m_groups[zeros];
		return g.entries[(peek16 >> g.shift) & g.mask];
	}

private:
	struct Group
	{
		const VlcEntry* entries;
		u32 shift;
		u32 mask;
	};
	Group m_groups[17];
	VlcEntry m_storage[1024];
	static const VlcEntry s_invalid;
};

// Run values of the DCT coefficient tables that are not runs.
constexpr s16 DctEndOfBlock = 64;
constexpr s16 DctEscape = 65;

extern const VlcTable vlcMacroblockAddressIncrement; // B.1
extern const VlcTable vlcMacroblockTypeI;            // B.2 (value: modes)
extern const VlcTable vlcMacroblockTypeP;            // B.3
extern const VlcTable vlcMacroblockTypeB;            // B.4
extern const VlcTable vlcCodedBlockPattern;          // B.9
extern const VlcTable vlcMotionCode;                 // B.10 (magnitude; the sign bit follows)
extern const VlcTable vlcDualPrime;                  // B.11
extern const VlcTable vlcDcSizeLuma;                 // B.12
extern const VlcTable vlcDcSizeChroma;               // B.13
extern const VlcTable vlcDctTableZero;               // B.14, form for coefficients after the first
extern const VlcTable vlcDctTableOne;                // B.15

constexpr s16 MbaEscape = 0x23; // the VDEC results of these two codes
constexpr s16 MbaStuffing = 0x22;

// The code texts themselves, for tests that check them against hand-built bit strings.
struct VlcSource
{
	const char* name;
	const VlcCode* codes;
	size_t count;
	const VlcTable* table;
	bool signedLevels; // a sign bit follows every code but the end-of-block and escape
};
extern const VlcSource vlcSources[];
extern const size_t vlcSourceCount;

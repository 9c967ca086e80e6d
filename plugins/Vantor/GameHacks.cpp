/*
 * Turns a game's CRC into option bits, two thresholds and a skip-draw callback, and lets the user
 * step through single hacks by hand. The two sources stay apart: SetGameCrc adds a record's bits
 * to config.autoOptions, while StepHack changes config.advancedOptions. ReportActiveHacks reads
 * both and passes each nonzero set to ReportHacks, which looks up the names. The name table and
 * the stepping list share one numbering, in which 0 means no hack and n means bit n - 1, so the
 * order of the names is part of the logic.
 */
#include "GameHacks.h"

#include "MemoryTextures.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "VantorLog.h"
#include "VantorPlugin.h"

// The index is the hack number, one more than the bit number: entry 2, "Auto reset", belongs to
// bit 1. Inserting or moving a name would shift what ReportHacks logs and what StepHack shows,
// without changing which bits are set. The 32 entries cover "No hack" and bits 0 to 30, so bit 31
// would need index 32, past the end.
const char HackNameTable[32][64] = {
	"No hack",
	"Texture targs",
	"Auto reset",
	"Interlace 2x",
	"Texa",
	"No target resolve",
	"Exact color",
	"No color clamp",
	"Final Fantasy X",
	"No alpha fail",
	"No depth update",
	"Quick resolve 1",
	"No Quick resolve",
	"No target clut",
	"No stencil",
	"VSS",
	"No depth resolve",
	"Full 16 bit resolution",
	"Resolve promoted",
	"Fast update",
	"No alpha test",
	"Disable mrt depth",
	"Args 32 bit",
	"",
	"Parallel context",
	"Xenosaga spec",
	"Partial pointers",
	"Partial depth",
	"Reget",
	"Gust",
	"No logz",
	"Automatic skip draw",
};

// Searched in order: a CRC listed twice resolves to its first record.
const GameCrcRecord GameCrcTable[GameCrcRecordCount] = {
	{0x00000000, 0, 0, 0x00000000, -1, -1},  {0x2113ea2e, 1, 0, 0x00000000, -1, -1},
	{0x42e05baf, 2, 0, 0x00000000, -1, -1},  {0x7800dc84, 3, 0, 0x00000000, -1, -1},
	{0xa6167b59, 4, 0, 0x00000000, -1, -1},  {0xddb59f46, 5, 0, 0x00000000, -1, -1},
	{0xc8ee2562, 6, 0, 0x00000000, -1, -1},  {0x6cf94a43, 7, 0, 0x00000000, -1, -1},
	{0xedaf602d, 8, 0, 0x00000000, -1, -1},  {0xa39517ab, 9, 0, 0x00000000, -1, -1},
	{0xa39517ae, 9, 0, 0x00000000, -1, -1},  {0x941bb7d9, 9, 0, 0x00000000, -1, -1},
	{0xa39517a9, 9, 0, 0x00000000, -1, -1},  {0x941bb7de, 9, 0, 0x00000000, -1, -1},
	{0xb4414ea1, 9, 0, 0x00000000, -1, -1},  {0xee97db5b, 9, 0, 0x00000000, -1, -1},
	{0xaec495cc, 9, 0, 0x00000000, -1, -1},  {0xbb3d833a, 9, 0, 0x00000000, -1, -1},
	{0x6a4efe60, 9, 0, 0x00000000, -1, -1},  {0x3866ca7e, 9, 0, 0x00000000, -1, -1},
	{0x658597e2, 9, 0, 0x00000000, -1, -1},  {0x9aac5309, 10, 0, 0x00000000, -1, -1},
	{0x9aac530c, 10, 0, 0x00000000, -1, -1}, {0x9aac530a, 10, 0, 0x00000000, -1, -1},
	{0x9aac530d, 10, 0, 0x00000000, -1, -1}, {0x9aac530b, 10, 0, 0x00000000, -1, -1},
	{0x48fe0c71, 10, 0, 0x00000000, -1, -1}, {0xe1fd9a2d, 10, 0, 0x00000000, -1, -1},
	{0x78da0252, 11, 0, 0x00000000, -1, -1}, {0xc1274668, 11, 0, 0x00000000, -1, -1},
	{0xdc2a467e, 11, 0, 0x00000000, -1, -1}, {0xca284668, 11, 0, 0x00000000, -1, -1},
	{0x280ad120, 11, 0, 0x00000000, -1, -1}, {0x8be3d7b2, 12, 0, 0x00000000, -1, -1},
	{0xdefa4763, 12, 0, 0x00000000, -1, -1}, {0x21068223, 13, 0, 0x01000000, -1, -1},
	{0x891f223f, 13, 0, 0x01000000, -1, -1}, {0xc5defea0, 13, 0, 0x01000000, -1, -1},
	{0x053d2239, 14, 0, 0x00000000, -1, -1}, {0x086273d2, 14, 0, 0x00000000, -1, -1},
	{0x26a6e286, 14, 0, 0x00000000, -1, -1}, {0xaa31b5bf, 14, 0, 0x00000000, -1, -1},
	{0x9f185ce1, 14, 0, 0x00000000, -1, -1}, {0x98d4bc93, 14, 0, 0x00000000, -1, -1},
	{0x86bc3040, 14, 0, 0x00000000, -1, -1}, {0x0481ad8a, 14, 0, 0x00000000, -1, -1},
	{0x79ed26ad, 14, 0, 0x00000000, -1, -1}, {0x5e31ea42, 14, 0, 0x00000000, -1, -1},
	{0xd7ed797d, 14, 0, 0x00000000, -1, -1}, {0x278722bf, 15, 0, 0x00000000, -1, -1},
	{0xfe961d28, 15, 0, 0x00000000, -1, -1}, {0x0393b6be, 15, 0, 0x00000000, -1, -1},
	{0xe2f289ed, 15, 0, 0x00000000, -1, -1}, {0x35aa84d1, 15, 0, 0x00000000, -1, -1},
	{0x428113c2, 16, 0, 0x00000000, -1, -1}, {0xa422bb13, 16, 0, 0x00000000, -1, -1},
	{0x983c53d2, 16, 0, 0x00000000, -1, -1}, {0x983c53d3, 16, 0, 0x00000000, -1, -1},
	{0x72b3802a, 17, 0, 0x00000000, -1, -1}, {0x71521863, 17, 0, 0x00000000, -1, -1},
	{0x28703748, 18, 0, 0x00000000, -1, -1}, {0xc78a495d, 19, 0, 0x00000000, -1, -1},
	{0xc19a374e, 20, 0, 0x00000000, -1, -1}, {0x7d8f539a, 20, 0, 0x00000000, -1, -1},
	{0x3122b508, 21, 0, 0x00000000, -1, -1}, {0x8df14a24, 21, 0, 0x00000000, -1, -1},
	{0xb049dd5e, 22, 0, 0x00000000, -1, -1}, {0x5d02cc5b, 22, 0, 0x00000000, -1, -1},
	{0x6f8545db, 23, 0, 0x00000000, -1, -1}, {0xb01a4c95, 23, 0, 0x00000000, -1, -1},
	{0x5c991f4e, 23, 0, 0x00000000, -1, -1}, {0x7acf7e03, 23, 0, 0x00000000, -1, -1},
	{0xaead1ca3, 24, 0, 0x00000000, -1, -1}, {0x44a61c8f, 24, 0, 0x00000000, -1, -1},
	{0x0086e35b, 24, 0, 0x00000000, -1, -1}, {0x77e61c8a, 24, 0, 0x00000000, -1, -1},
	{0xbbc3effa, 25, 0, 0x00000000, -1, -1}, {0xbbc396ec, 25, 0, 0x00000000, -1, -1},
	{0xc164550a, 26, 0, 0x00000000, -1, -1}, {0xc1640d2c, 26, 0, 0x00000000, -1, -1},
	{0x0fcf8fe4, 26, 0, 0x00000000, -1, -1}, {0x2294d322, 26, 0, 0x00000000, -1, -1},
	{0x565b6170, 26, 0, 0x00000000, -1, -1}, {0x8b029334, 27, 0, 0x00000000, -1, -1},
	{0x09f49e37, 28, 0, 0x00000000, -1, -1}, {0x013e349d, 29, 0, 0x00000000, -1, -1},
	{0x6ba2f6b9, 29, 0, 0x00000000, -1, -1}, {0x60fa8c69, 29, 0, 0x00000000, -1, -1},
	{0x72e1e60e, 30, 0, 0x00000000, -1, -1}, {0x5ed8fb53, 31, 0, 0x00000000, -1, -1},
	{0x1b9b7563, 31, 0, 0x00000000, -1, -1}, {0xec432b24, 32, 0, 0x00000000, -1, -1},
	{0xfc46ea61, 33, 0, 0x00000000, -1, -1}, {0x1f88ee37, 33, 0, 0x00000000, -1, -1},
	{0x652050d2, 33, 0, 0x00000000, -1, -1}, {0x9e98b8ae, 34, 0, 0x00000000, -1, -1},
	{0xd6385328, 35, 0, 0x00010000, -1, -1}, {0xfb0e6d72, 35, 0, 0x00010000, -1, -1},
	{0xeb001875, 35, 0, 0x00010000, -1, -1}, {0xa61a4c6d, 35, 0, 0x00010000, -1, -1},
	{0xe23d532b, 35, 0, 0x00010000, -1, -1}, {0xdf1af973, 35, 0, 0x00010000, -1, -1},
	{0xd6385328, 35, 0, 0x00010000, -1, -1}, {0x2f123fd8, 36, 0, 0x00000000, -1, -1},
	{0x2f123fd8, 36, 0, 0x00000000, -1, -1}, {0x44a8a22a, 36, 0, 0x00000000, -1, -1},
	{0x4340c7c6, 36, 0, 0x00000000, -1, -1}, {0xf8cd3df6, 36, 0, 0x00000000, -1, -1},
	{0x0b82bff7, 36, 0, 0x00000000, -1, -1}, {0x5d482f18, 37, 0, 0x00000000, -1, -1},
	{0xf0a6d880, 38, 0, 0x00002000, -1, -1}, {0x75c01a04, 39, 0, 0x00000000, -1, -1},
	{0xbf6f101f, 40, 0, 0x00000000, -1, -1}, {0xa5768f53, 40, 0, 0x00000000, -1, -1},
	{0x6bf11378, 41, 0, 0x00000000, -1, -1}, {0xf442260c, 42, 0, 0x00000000, -1, -1},
	{0x14fe77f7, 43, 0, 0x00000000, -1, -1}, {0x045d77e9, 43, 0, 0x00000000, -1, -1},
	{0xaa5ec3a3, 43, 0, 0x00000000, -1, -1}, {0xfb236a46, 44, 0, 0x00040100, -1, -1},
	{0x4c7bb3c8, 45, 0, 0x00000000, -1, -1}, {0x4c94b32c, 45, 0, 0x00000000, -1, -1},
	{0xd71b57f4, 46, 0, 0x00000000, -1, -1}, {0x23a97857, 47, 0, 0x00000000, -1, -1},
	{0xbec32d49, 47, 0, 0x00000000, -1, -1}, {0x8192a241, 47, 0, 0x00000000, -1, -1},
	{0x23a97857, 47, 0, 0x00000000, -1, -1}, {0xcc96ce93, 48, 0, 0x00000000, -1, -1},
	{0x774de8e2, 48, 0, 0x00000000, -1, -1}, {0x04ccb600, 48, 0, 0x00000000, -1, -1},
	{0xb65e141b, 48, 0, 0x00000000, -1, -1}, {0x47b9b2fd, 49, 0, 0x00000000, -1, -1},
	{0xe8fcf8ec, 50, 0, 0x00000000, -1, -1}, {0xf0a31ee3, 50, 0, 0x00000000, -1, -1},
	{0xae0de7b7, 50, 0, 0x00000000, -1, -1}, {0xd60da6d4, 50, 0, 0x00000000, -1, -1},
	{0x0e762e8d, 50, 0, 0x00000000, -1, -1}, {0x47ba9034, 50, 0, 0x00000000, -1, -1},
	{0xd7273511, 51, 0, 0x00000000, -1, -1}, {0x1683a6be, 51, 0, 0x00000000, -1, -1},
	{0x44865ce1, 51, 0, 0x00000000, -1, -1}, {0xd382c164, 52, 0, 0x00000000, -1, -1},
	{0xd568b684, 52, 0, 0x00000000, -1, -1}, {0xe47c1a9c, 52, 0, 0x00000000, -1, -1},
	{0x0b8ab37b, 53, 0, 0x00000000, -1, -1}, {0xa3d63039, 54, 0, 0x00800000, 64, 32},
	{0x0e7807b2, 54, 0, 0x00800000, 64, 32}, {0x7d2fe035, 55, 0, 0x00000000, 24, -1},
	{0xe0426fc6, 56, 0, 0x01000000, -1, -1}, {0xa5d29941, 57, 0, 0x00040100, -1, -1},
	{0x7acf7e03, 58, 0, 0x10000000, -1, -1}, {0xf0457cef, 58, 0, 0x10000000, -1, -1},
	{0xe3981dbb, 58, 0, 0x10000000, -1, -1}, {0x9ac65d6a, 59, 0, 0x10000000, -1, -1},
	{0x4ccc9212, 60, 0, 0x10000000, -1, -1}, {0xca295e61, 60, 0, 0x10000000, -1, -1},
	{0xf95f37ee, 65, 0, 0x10000000, -1, -1}, {0xf46142d3, 65, 0, 0x10000000, -1, -1},
	{0x0baa8dd8, 68, 0, 0x00000010, -1, -1}, {0xa5c05c78, 68, 0, 0x00000010, -1, -1},
	{0x95cc86ef, 70, 0, 0x00000100, -1, -1}, {0x08c1ed4d, 87, 0, 0x00000000, -1, -1},
	{0x2cd5794c, 87, 0, 0x00000000, -1, -1}, {0x867bb945, 87, 0, 0x00000000, -1, -1},
	{0xe263bc4b, 87, 0, 0x00000000, -1, -1}, {0x901aac09, 87, 0, 0x00000000, -1, -1},
};

// An index into HackStepList, not a hack or bit number. The two agree up to position 6 and then
// part, because the list leaves out some hacks: position 7 holds hack 9, which is bit 8. It must
// stay below the list's 25 entries, since StepHack indexes with it unchecked.
u32 HackStepPosition = 0;

namespace
{
// The hacks F9 steps through: 0 none, n > 0 bit n - 1.
const u32 HackStepList[25] = {0,  1,  2,  3,  4,  5,  6,  9,  10, 11, 12, 13, 14,
							  15, 16, 17, 18, 19, 20, 24, 26, 27, 28, 29, 30};
} // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. A CRC of 0 does not give null, because the first record carries it; SetGameCrc filters 0
// out itself before searching.
const GameCrcRecord* FindGameCrc(u32 crc)
{
	// A plain linear search, so the table needs no sorting, but the order of records sharing a CRC
	// matters. For example 0x7acf7e03 is listed under title 23 and again under title 58, and the
	// search returns the title 23 record with options 0.
	for (const GameCrcRecord& record : GameCrcTable)
		if (record.crc == crc)
			return &record;
	// An unlisted CRC is a normal result that callers have to test for.
	return nullptr;
}

// Walks the bits from low to high and logs one line for each set bit. With bits = 0x00040100, bits
// 8 and 18 are set, so entries 9 and 19 are logged: "No alpha fail", then "Fast update". Zero logs
// nothing.
void ReportHacks(u32 bits)
{
	// The loop runs over all 32 bits rather than the 31 named ones, so that a set bit 31 still
	// leaves a line in the log.
	for (u32 k = 0; k < 32; ++k)
	{
		// The constant is unsigned because k reaches 31, where shifting a signed 1 would run into
		// the sign bit.
		if (!(bits & (1u << k)))
			continue;
		// Bit 31 has no name (the table names bits 0 to 30); an ini value can still set it.
		if (k == 31)
			LogMessage("'bit 31' hack enabled.");
		else
			LogMessage("'%s' hack enabled.", HackNameTable[k + 1]);
	}
}

// Keeps automatic and manual hacks under separate headings, so the log shows where a bit came
// from. A bit set in both is listed twice, once under each heading.
void ReportActiveHacks()
{
	// Tested for zero first, so that no heading appears without hacks below it.
	if (config.autoOptions)
	{
		LogMessage("Auto-enabling these hacks:");
		ReportHacks(config.autoOptions);
	}
	if (config.advancedOptions)
	{
		LogMessage("You've manually enabled these hacks:");
		ReportHacks(config.advancedOptions);
	}
}

// Works in a fixed order: fill the callbacks once, reset the validation threshold, settle MRT
// depth, store the CRC, apply the record, then report. The record is applied only when the CRC is
// nonzero and differs from the stored one, while the steps around it run on each call.
void SetGameCrc(u32 crc)
{
	// The flag is static, so the table is filled by the first call of the process and kept for
	// later games. The fill has to come before the record is applied, because that step reads
	// SkipDrawCallbacks.
	static bool callbacksFilled = false;
	if (!callbacksFilled)
	{
		FillSkipDrawCallbacks();
		callbacksFilled = true;
	}
	// The default goes in before the lookup, so a record with its own value can overwrite it
	// further down.
	ValidateThreshold = 8;
	// MRT depth follows the options as they are before this game's automatic bits.
	config.mrtDepth = (GameOptions() & GameOption_DisableMrtDepth) ? 1 : 0;
	LogMessage(config.mrtDepth ? "Enabling MRT depth writing." : "Disabling MRT depth writing.");
	// The old CRC is saved before it is overwritten, because the comparison below needs both
	// values.
	const u32 previous = GameCrc;
	GameCrc = crc;
	if (crc)
		LogMessage("Current game CRC is %x.", crc);
	// The zero test matters because the table has a record for CRC 0, which would otherwise be
	// found and applied.
	if (crc && crc != previous)
	{
		if (const GameCrcRecord* record = FindGameCrc(crc))
		{
			LogMessage("Found CRC[%x] in crc game list.", crc);
			// Records use -1 for "keep", so only positive values count. The record for 0x7d2fe035
			// has 24 and -1: ValidateThreshold becomes 24 and TexDestroyThreshold stays as it is.
			if (record->validateThreshold > 0)
			{
				ValidateThreshold = record->validateThreshold;
				LogMessage("Setting VALIDATE_THRESH to %d", ValidateThreshold);
			}
			// Unlike ValidateThreshold, this one gets no default at the top of the function, so -1
			// leaves the value it had before the call.
			if (record->texDestroyThreshold > 0)
			{
				TexDestroyThreshold = record->texDestroyThreshold;
				LogMessage("Setting TEXDESTROY_THRESH to %d", TexDestroyThreshold);
			}
			// The title is an index into an array of SkipDrawTitleCount (91) entries, so it is
			// checked before use. The largest title in the table is 87; a record numbered 91 or
			// higher would get null instead of a read past the end.
			CurrentSkipDrawCallback = record->title < SkipDrawTitleCount ? SkipDrawCallbacks[record->title] : nullptr;
			config.autoOptions |= record->options;
		}
	}
	// Comes last so that the bits just added from the record are in the report. It also runs for a
	// zero or repeated CRC.
	ReportActiveHacks();
}

// Moves one place through HackStepList and swaps the current hack's bit for the next one's in
// advancedOptions. From position 6 forward, m is 6 and n is 9: bit 5 (0x20) is cleared, bit 8
// (0x100) is set, and the message reads "***7 No alpha fail". Other bits the user has set stay
// untouched.
void StepHack(bool reverse)
{
	const u32 count = sizeof(HackStepList) / sizeof(HackStepList[0]);
	// Wraps at both ends. Going back from 0 gives (0 + 25 - 1) % 25 = 24, and going forward from
	// 24 gives 25 % 25 = 0. Adding count before subtracting keeps the unsigned value from wrapping
	// below zero; 0 - 1 would become 4294967295, whose remainder is 20 rather than 24.
	const u32 next = reverse ? (HackStepPosition + count - 1) % count : (HackStepPosition + 1) % count;
	const u32 m = HackStepList[HackStepPosition], n = HackStepList[next];
	// Entry 0 of the list has no bit, and m - 1 would wrap to a huge shift count, which is
	// undefined. The same guard protects the set below.
	if (m > 0)
		config.advancedOptions &= ~(1u << (m - 1));
	if (n > 0)
		config.advancedOptions |= 1u << (n - 1);
	// The number shown is the position in the stepping list, while the name is looked up by hack
	// number, so the two differ from position 7 on.
	ShowOnScreenMessage("***%d %s", static_cast<int>(next), HackNameTable[n]);
	// Stored only now, because m above had to be read at the old position.
	HackStepPosition = next;
	WriteIniSettings();
}

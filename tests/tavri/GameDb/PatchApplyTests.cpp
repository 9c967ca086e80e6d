/*
 * Tests what a parsed patch list does to memory. A test loads patch text into the global
 * PatchTable, runs ApplyPatchTable over a fake memory instead of the machine's, then checks the
 * write log, the resulting words, the console lines and extendedCodeState. That state is global
 * too and outlives a call, because codes made of two or more lines and pending skips span entries,
 * so Load resets it while Apply leaves it alone. FakeMemory is sparse and can refuse chosen
 * accesses; WindowMemory is a solid 64 KB block for codes with huge counts, where the number of
 * accesses matters.
 */
#include "GameDatabase.h"
#include "Patch.h"
#include "PatchMemory.h"

#include "ConsoleCapture.h"
#include "TypedPatchMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace
{
// Byte-addressed EE and IOP memories that record every access as "ee8 1000=ab" / "iop16 20" and so on.
class FakeMemory final : public PatchMemory
{
public:
	// Sparse bytes: operator[] creates a missing address as 0, so memory a test never set reads as
	// zero. The map is changed even by a read, which is why Get takes it by non-const reference.
	std::map<u32, u8> ee, iop;
	std::vector<std::string> writes;
	// Counts reads made through the PatchMemory interface only; writes go to the log above
	// instead. Get, Set, Word and SetWord touch neither, so a test can prepare and inspect memory
	// without disturbing what it measures.
	u32 reads = 0;
	// Decides which accesses are refused, given address, width in bits and whether it is a write.
	// By default nothing faults. The reads and writes of this class do not consult it themselves,
	// so a refused access that the patcher makes anyway shows up in the log or the count.
	std::function<bool(u32, u32, bool)> faults = [](u32, u32, bool) { return false; };

	// Builds the value from single bytes, lowest address first, as both processors store it: bytes
	// 44 33 22 11 at 0x1000 read as the word 0x11223344. Unaligned addresses work the same way.
	template <typename T>
	static T Get(std::map<u32, u8>& m, u32 a)
	{
		u64 v = 0;
		for (u32 i = 0; i < sizeof(T); ++i)
			v |= static_cast<u64>(m[a + i]) << (8 * i);
		return static_cast<T>(v);
	}
	template <typename T>
	static void Set(std::map<u32, u8>& m, u32 a, T v)
	{
		for (u32 i = 0; i < sizeof(T); ++i)
			m[a + i] = static_cast<u8>(static_cast<u64>(v) >> (8 * i));
	}
	void SetWord(u32 a, u32 v) { Set<u32>(ee, a, v); }
	u32 Word(u32 a) { return Get<u32>(ee, a); }

	u8 EeRead8(u32 a) override { return Read<u8>(ee, a); }
	u16 EeRead16(u32 a) override { return Read<u16>(ee, a); }
	u32 EeRead32(u32 a) override { return Read<u32>(ee, a); }
	u64 EeRead64(u32 a) override { return Read<u64>(ee, a); }
	void EeWrite8(u32 a, u8 v) override { Write("ee", ee, a, v); }
	void EeWrite16(u32 a, u16 v) override { Write("ee", ee, a, v); }
	void EeWrite32(u32 a, u32 v) override { Write("ee", ee, a, v); }
	void EeWrite64(u32 a, u64 v) override { Write("ee", ee, a, v); }
	u8 IopRead8(u32 a) override { return Read<u8>(iop, a); }
	u16 IopRead16(u32 a) override { return Read<u16>(iop, a); }
	u32 IopRead32(u32 a) override { return Read<u32>(iop, a); }
	void IopWrite8(u32 a, u8 v) override { Write("iop", iop, a, v); }
	void IopWrite16(u32 a, u16 v) override { Write("iop", iop, a, v); }
	void IopWrite32(u32 a, u32 v) override { Write("iop", iop, a, v); }
	bool EeAccessFaults(u32 a, u32 bits, bool write) override { return faults(a, bits, write); }

private:
	template <typename T>
	T Read(std::map<u32, u8>& m, u32 a)
	{
		++reads;
		return Get<T>(m, a);
	}
	template <typename T>
	void Write(const char* who, std::map<u32, u8>& m, u32 a, T v)
	{
		char text[64];
		// The width comes from the type of the value, so EeWrite16(0x100, 0xBEEF) logs "ee16
		// 100=beef". Address and value are lower-case hex without leading zeros, and expected
		// strings must be spelled the same way.
		std::snprintf(text, sizeof(text), "%s%u %x=%llx", who, static_cast<unsigned>(sizeof(T) * 8), a,
					  static_cast<unsigned long long>(v));
		writes.push_back(text);
		Set<T>(m, a, v);
	}
};

class PatchApplyTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		PatchTable.Reset();
		extendedCodeState.Reset();
	}
	// Starts from an empty table and an idle code state, so entries and half-finished codes of an
	// earlier text cannot leak in. The memory is left as it is: bytes, log, read count and fault
	// rule stay until the test changes them.
	void Load(const wxString& text)
	{
		PatchTable.Reset();
		extendedCodeState.Reset();
		ProcessPatchText(text, PatchTable);
	}
	void Apply(PatchPlace place = Continuously) { ApplyPatchTable(PatchTable, place, memory); }

	ConsoleCapture console;
	FakeMemory memory;
};

// A plain entry reads its target at its own width and writes only on a difference, so the log
// stays empty when the value is already there. That matters for entries applied again and again.
TEST_F(PatchApplyTest, PlainEntriesCompareBeforeWriting)
{
	struct Row
	{
		const wchar_t* line;
		bool iop;
		// Stored as eight bytes whatever the width of the entry, so bytes beyond that width can
		// differ. 0x12BEEF still matches the short BEEF, because only the low 16 bits are
		// compared, while 0x10007 does not match the IOP word 7.
		u64 held; // the value at 0x100 before
		std::vector<std::string> writes;
	};
	const Row rows[] = {
		{L"patch=1,EE,100,byte,5A", false, 0x5A, {}},
		{L"patch=1,EE,100,byte,15A", false, 0x5A, {}}, // only the low 8 bits count
		{L"patch=1,EE,100,byte,11", false, 0x5A, {"ee8 100=11"}},
		{L"patch=1,EE,100,short,BEEF", false, 0xBEEF, {}},
		{L"patch=1,EE,100,short,BEEF", false, 0x12BEEF, {}},
		{L"patch=1,EE,100,short,BEEF", false, 0xBEEE, {"ee16 100=beef"}},
		{L"patch=1,EE,100,word,12345678", false, 0x12345678, {}},
		{L"patch=1,EE,100,word,12345678", false, 0x12345679, {"ee32 100=12345678"}},
		{L"patch=1,EE,100,double,1111111122222222", false, 0x1111111122222222ull, {}},
		// Either half differing writes all 64 bits.
		{L"patch=1,EE,100,double,1111111122222222", false, 0x1111111022222222ull, {"ee64 100=1111111122222222"}},
		{L"patch=1,EE,100,double,1111111122222222", false, 0x1111111122222223ull, {"ee64 100=1111111122222222"}},
		{L"patch=1,IOP,100,byte,7", true, 7, {}},
		{L"patch=1,IOP,100,byte,7", true, 8, {"iop8 100=7"}},
		{L"patch=1,IOP,100,short,7", true, 8, {"iop16 100=7"}},
		{L"patch=1,IOP,100,word,7", true, 0x10007, {"iop32 100=7"}},
		// The IOP has no 64-bit or extended patches.
		{L"patch=1,IOP,100,double,7", true, 8, {}},
		{L"patch=1,IOP,100,extended,7", true, 8, {}},
	};
	for (const Row& row : rows)
	{
		memory.ee.clear();
		memory.iop.clear();
		memory.writes.clear();
		FakeMemory::Set<u64>(row.iop ? memory.iop : memory.ee, 0x100, row.held);
		Load(row.line);
		// The entry must have been accepted by the parser; otherwise an empty log would pass for a
		// successful compare.
		ASSERT_EQ(PatchTable.Count(), 1u) << wxString(row.line);
		Apply();
		EXPECT_EQ(memory.writes, row.writes) << wxString(row.line) << " over " << std::hex << row.held;
	}
	// An unchanged log cannot tell an ignored entry from one that compared equal. The read count
	// can: an IOP double does not even look at the memory.
	memory.reads = 0;
	Load(L"patch=1,IOP,100,double,7");
	Apply();
	EXPECT_EQ(memory.reads, 0u);
}

TEST_F(PatchApplyTest, EachPlaceAppliesItsOwnEntries)
{
	// Each entry has its own address and value, so the log tells which one ran. The last two
	// places are numbers the parser accepts but no call applies.
	Load(L"patch=0,EE,100,byte,1\npatch=1,EE,101,byte,2\npatch=2,EE,102,byte,3\npatch=4294967295,EE,103,byte,4\n");
	ASSERT_EQ(PatchTable.Count(), 4u);
	Apply(OnceOnLoad);
	EXPECT_EQ(memory.writes, std::vector<std::string>{"ee8 100=1"});
	memory.writes.clear();
	Apply(Continuously);
	EXPECT_EQ(memory.writes, std::vector<std::string>{"ee8 101=2"});
	memory.writes.clear();
	// Asking for exactly the places these two entries carry still writes nothing, so the place has
	// to be one that is applied at all, not merely equal to the one requested.
	Apply(static_cast<PatchPlace>(2));
	Apply(static_cast<PatchPlace>(4294967295u));
	EXPECT_TRUE(memory.writes.empty());
}

// One row per extended code: initial words, the code lines (extended unless written out), the words after.
struct ExtendedRow
{
	const char* name;
	std::map<u32, u32> before;
	std::vector<const char*> lines; // "AAAAAAAA DDDDDDDD" or a full "patch=..." line
	// Only the words listed here are checked. A row that expects a code to do nothing therefore
	// has to name the address it would have hit, with its old value.
	std::map<u32, u32> after;
};

wxString ExtendedText(const std::vector<const char*>& lines)
{
	wxString text;
	for (const char* line : lines)
	{
		// The first half goes into the address field and the second into the data field, so
		// "D0001000 00003344" becomes "patch=1,EE,D0001000,extended,00003344". Lines already
		// starting with "patch=" pass through, which lets a row mix plain entries in.
		const wxString l = wxString::FromUTF8(line);
		if (l.StartsWith(L"patch="))
			text << l << L"\n";
		else
			text << L"patch=1,EE," << l.BeforeFirst(L' ') << L",extended," << l.AfterFirst(L' ') << L"\n";
	}
	return text;
}

// Has to stay above ExtendedRows: the rows copy it during static initialisation, which runs in
// order of definition within a source file. All four bytes of the first word differ, so a result
// shows which of them a code touched.
const std::map<u32, u32> Base = {{0x1000, 0x11223344}, {0x1004, 0}, {0x1008, 0}, {0x1010, 0}, {0x2000, 0}};

// The serial write has count 3, a step of 2 words and an increment of 0x10: 5 goes to 0x1004, 0x15
// to 0x100C and 0x25 to 0x1014. In the short pointer forms the offset is scaled by the width:
// 0x104 * 2 gives 0x2208, 0x1004 * 4 gives 0x6010. The chain of three reads 0x2000 at 0x1000,
// 0x3000 at 0x2004 and 0x4000 at 0x3008, then writes at 0x400C. Offsets come two to a line, so a
// chain of two ends on a first half and the next line is a new code.
const ExtendedRow ExtendedRows[] = {
	{"0 byte", Base, {"00001000 000000AB"}, {{0x1000, 0x112233AB}}},
	{"1 short", Base, {"10001000 0000BEEF"}, {{0x1000, 0x1122BEEF}}},
	{"2 word", Base, {"20001000 CAFEBABE"}, {{0x1000, 0xCAFEBABE}}},
	{"2 top bits cleared", Base, {"2F001000 CAFEBABE"}, {{0x1000, 0x11223344}, {0x0F001000, 0xCAFEBABE}}},
	{"3 byte add", Base, {"30000005 00001000"}, {{0x1000, 0x11223349}}},
	{"3 byte subtract", Base, {"30100005 00001000"}, {{0x1000, 0x1122333F}}},
	{"3 short add", Base, {"30200100 00001000"}, {{0x1000, 0x11223444}}},
	{"3 short subtract", Base, {"30300100 00001000"}, {{0x1000, 0x11223244}}},
	{"3 word add", Base, {"30400000 00001000", "00000010 00000000"}, {{0x1000, 0x11223354}}},
	{"3 word subtract", Base, {"30500000 00001000", "00000010 00000000"}, {{0x1000, 0x11223334}}},
	{"4 serial write",
	 Base,
	 {"40001004 00030002", "00000005 00000010"},
	 {{0x1004, 5}, {0x100C, 0x15}, {0x1014, 0x25}, {0x1000, 0x11223344}}},
	{"5 byte copy", Base, {"50001000 00000003", "00000000 00002000"}, {{0x2000, 0x00223344}}},
	{"6 pointer, byte offset", {{0x1000, 0x2000}}, {"60001000 00000000", "00000004 000000AB"}, {{0x2004, 0xAB}}},
	{"6 pointer, short offset", {{0x1000, 0x2000}}, {"60001000 00000000", "00000104 0000BEEF"}, {{0x2208, 0xBEEF}}},
	{"6 pointer, word offset", {{0x1000, 0x2000}}, {"60001000 00000000", "00001004 CAFEBABE"}, {{0x6010, 0xCAFEBABE}}},
	{"6 pointer masked out",
	 {{0x1000, 0xF0000003}},
	 {"60001000 00000000", "00000004 000000AB"},
	 {{0xF0000007, 0}, {0x0000007, 0}}},
	{"6 one level", {{0x1000, 0x2000}}, {"60001000 12345678", "00020000 00000010"}, {{0x2010, 0x12345678}}},
	{"6 one level, short", {{0x1000, 0x2000}}, {"60001000 12345678", "00010001 00000010"}, {{0x2010, 0x5678}}},
	{"6 one level, size 3 writes nothing",
	 {{0x1000, 0x2000}},
	 {"60001000 12345678", "00030001 00000010"},
	 {{0x2010, 0}}},
	{"6 chain of three",
	 {{0x1000, 0x2000}, {0x2004, 0x3000}, {0x3008, 0x4000}},
	 {"60001000 000000AB", "00000003 00000004", "00000008 0000000C"},
	 {{0x400C, 0xAB}}},
	{"6 chain of two ends on the first half",
	 {{0x1000, 0x2000}, {0x2004, 0x3000}},
	 {"60001000 000000AB", "00000002 00000004", "00000008 0000000C", "00001010 00000077"},
	 {{0x3008, 0xAB}, {0x1010, 0x77}}},
	{"6 chain abandoned on a bad pointer",
	 {{0x1000, 0x00000002}},
	 {"60001000 000000AB", "00000002 00000004", "00001010 00000077"},
	 {{0x1010, 0x77}, {0x0006, 0}}},
	{"6 last pointer masked out",
	 {{0x1000, 0x10000000}},
	 {"60001000 000000AB", "00000001 00000004"},
	 {{0x10000004, 0}}},
	{"7 byte or", Base, {"70001000 000000C0"}, {{0x1000, 0x112233C4}}},
	{"7 short or", Base, {"70001000 0010C000"}, {{0x1000, 0x1122F344}}},
	{"7 byte and", Base, {"70001000 0020000F"}, {{0x1000, 0x11223304}}},
	{"7 short and", Base, {"70001000 00300F0F"}, {{0x1000, 0x11220304}}},
	{"7 byte xor", Base, {"70001000 004000FF"}, {{0x1000, 0x112233BB}}},
	{"7 short xor", Base, {"70001000 0050FFFF"}, {{0x1000, 0x1122CCBB}}},
	{"7 other does nothing", Base, {"70001000 006000FF"}, {{0x1000, 0x11223344}}},
	{"D equal: no skip", Base, {"D0001000 00003344", "00001004 000000EE"}, {{0x1004, 0xEE}}},
	// A failed conditional skips the next extended entry even with a plain entry between them.
	{"D differs: skips one",
	 Base,
	 {"D0001000 00101111", "patch=1,EE,1008,byte,99", "00001004 000000EE", "00001010 000000DD"},
	 {{0x1004, 0}, {0x1008, 0x99}, {0x1010, 0xDD}}},
	{"8 differs: skips one",
	 Base,
	 {"80001000 00301111", "00001004 000000EE", "00001010 000000DD"},
	 {{0x1004, 0}, {0x1010, 0xDD}}},
	{"8 other D form: no compare", Base, {"80001000 00401111", "00001004 000000EE"}, {{0x1004, 0xEE}}},
	{"3 other form compares", Base, {"30601000 00001111", "00001004 000000EE"}, {{0x1004, 0}}},
	{"E equal: no skip", Base, {"E0023344 00001000", "00001004 000000EE"}, {{0x1004, 0xEE}}},
	{"E differs: skips two",
	 Base,
	 {"E0021111 30001000", "00001004 000000EE", "patch=1,EE,1008,byte,99", "00001005 000000EE", "00001010 000000DD"},
	 {{0x1004, 0}, {0x1008, 0x99}, {0x1010, 0xDD}}},
	{"E high D: nothing", Base, {"E0021111 40001000", "00001004 000000EE"}, {{0x1004, 0xEE}}},
	{"F nothing", Base, {"F0001000 000000AB"}, {{0x1000, 0x11223344}}},
};

TEST_F(PatchApplyTest, ExtendedCodes)
{
	for (const ExtendedRow& row : ExtendedRows)
	{
		// Words from the previous row must not survive, since an address that a row leaves out of
		// its start values is expected to read as 0.
		memory.ee.clear();
		for (const auto& [addr, value] : row.before)
			memory.SetWord(addr, value);
		Load(ExtendedText(row.lines));
		ASSERT_EQ(PatchTable.Count(), row.lines.size()) << row.name;
		Apply();
		for (const auto& [addr, value] : row.after)
			EXPECT_EQ(memory.Word(addr), value) << row.name << " at " << std::hex << addr;
		// Every row has to end idle: each skip used up by a following extended entry and each
		// multi-line code finished. Anything left over would change how the first entry of the
		// next call is taken.
		EXPECT_EQ(extendedCodeState.Skip, 0u) << row.name;
		EXPECT_EQ(extendedCodeState.Code, ExtendedCodeState::Waiting::None) << row.name;
	}
}

TEST_F(PatchApplyTest, ExtendedStateCarriesOverBetweenCallsButNotLoads)
{
	// A failed conditional at the end of the list skips the first extended entry of the next call.
	memory.SetWord(0x1000, 0x11223344);
	// The conditional stands last and fails, 0x3344 against 0x1111, so its skip finds no entry in
	// this call. The write before it becomes the victim of the next call.
	Load(L"patch=1,EE,00001004,extended,000000EE\npatch=1,EE,D0001000,extended,00001111\n");
	Apply();
	EXPECT_EQ(memory.Word(0x1004), 0xEEu);
	EXPECT_EQ(extendedCodeState.Skip, 1u);
	// Cleared so that a second write would show. In the next call the leftover skip is spent on
	// the first entry, and the conditional then fails again and leaves a new skip of 1.
	memory.SetWord(0x1004, 0);
	Apply();
	EXPECT_EQ(memory.Word(0x1004), 0u);
	EXPECT_EQ(extendedCodeState.Skip, 1u);
	memory.SetWord(0x1004, 0);

	// A new game's list starts with no skip and no waiting code.
	extendedCodeState.Skip = 3;
	// With either leftover in force the single entry below would be lost, swallowed by the skip or
	// taken as the second line of the add. It writes 0xEE only if loading the game's patches
	// clears both.
	extendedCodeState.Code = ExtendedCodeState::Waiting::Add32;
	GameRecord game;
	game.Serial = L"SLUS-1";
	game.WriteString(L"[patches]", L"patch=1,EE,00001004,extended,000000EE\n");
	ASSERT_EQ(LoadGamePatches(game, L"00000000"), 1);
	Apply();
	EXPECT_EQ(memory.Word(0x1004), 0xEEu);

	extendedCodeState.Skip = 3;
	extendedCodeState.Code = ExtendedCodeState::Waiting::PointerChain;
	// No such folder exists, so no cheats are loaded, yet the state must still be cleared: the
	// reset belongs to the load itself and not to finding a file.
	LoadCheatFiles(L"none", L"/nonexistent-cheats");
	EXPECT_EQ(extendedCodeState.Skip, 0u);
	EXPECT_EQ(extendedCodeState.Code, ExtendedCodeState::Waiting::None);
}

TEST_F(PatchApplyTest, ByteCopyIsLimitedToMainMemory)
{
	// The count is capped at 0x02000000 bytes, 32 MB: 0x02000001 drops to the cap, while the cap
	// itself and 0x1234 pass unchanged.
	for (const auto& [text, count] : {std::pair{L"patch=1,EE,50001000,extended,FFFFFFFF", 0x02000000u},
									  std::pair{L"patch=1,EE,50001000,extended,02000001", 0x02000000u},
									  std::pair{L"patch=1,EE,50001000,extended,02000000", 0x02000000u},
									  std::pair{L"patch=1,EE,50001000,extended,00001234", 0x1234u}})
	{
		Load(text);
		Apply();
		// Only the first of the code's two lines is loaded, so the copy stays waiting for its
		// destination and the stored count can be read before a byte has moved.
		EXPECT_EQ(extendedCodeState.Code, ExtendedCodeState::Waiting::ByteCopy);
		EXPECT_EQ(extendedCodeState.Count, count) << wxString(text);
	}
}

TEST_F(PatchApplyTest, AccessesThatWouldFaultAreSkippedAndReportedOnce)
{
	// The IOP register page takes no 64-bit access; 0x18000000 takes only 16-bit reads.
	memory.faults = [](u32 a, u32 bits, bool write)
	{
		// The mask drops the top three address bits, so the rule holds for the same page seen
		// through another segment, such as 0xBF801070.
		if ((a & 0x1FFFF000) == 0x1F801000)
			return bits == 64;
		if ((a & 0x1FFF0000) == 0x18000000)
			return bits != 16 || write;
		return false;
	};
	// The 30400000 line only stores its address and waits for the amount on the next line. The
	// refused 32-bit access thus happens while the 00000001 entry is handled, and the third
	// message names that entry.
	Load(L"patch=1,EE,1F801070,double,1\n"
		 L"patch=1,EE,1F801070,word,1\n"
		 L"patch=1,EE,30000005,extended,18000000\n"
		 L"patch=1,EE,30400000,extended,18000000\n"
		 L"patch=1,EE,00000001,extended,0\n"
		 L"patch=1,EE,100,byte,1\n");
	// Three calls would give nine messages if each skip were reported. The two good entries also
	// write just once, since later calls find their values already in place.
	for (int vsync = 0; vsync < 3; ++vsync)
		Apply();
	EXPECT_EQ(memory.writes, (std::vector<std::string>{"ee32 1f801070=1", "ee8 100=1"}));
	const std::vector<wxString> lines = ConsoleCapture::LineTexts();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], L"(Patch) Entry at 0x1F801070 skipped: the EE takes an exception for a 64-bit access at "
						L"0x1F801070");
	EXPECT_EQ(lines[1], L"(Patch) Entry at 0x30000005 skipped: the EE takes an exception for a 8-bit access at "
						L"0x18000000");
	EXPECT_EQ(lines[2], L"(Patch) Entry at 0x00000001 skipped: the EE takes an exception for a 32-bit access at "
						L"0x18000000");
	EXPECT_EQ(ConsoleCapture::ColorOf(L"skipped"), static_cast<int>(ConsoleColor::BoldOrange));

	// A new load reports again.
	ConsoleCapture::Clear();
	// The fault rule is still set, so the same entry is refused again. Its message comes back
	// because reporting once is counted per load, not for the whole run.
	Load(L"patch=1,EE,1F801070,double,1\n");
	Apply();
	EXPECT_EQ(ConsoleCapture::LineTexts().size(), 1u);
}

TEST_F(PatchApplyTest, AValueThatCouldNotBeReadIsNeitherCopiedNorCompared)
{
	// A bank that refuses every read: a byte copy from it must not write zeros, and a conditional on it must not
	// skip the entries it guards.
	memory.faults = [](u32 a, u32, bool write) { return !write && (a & 0x0FFF0000) == 0x00F00000; };
	Load(L"patch=1,EE,50F00000,extended,00000004\n" // byte copy of four bytes from the bank
		 L"patch=1,EE,00000000,extended,00000200\n" // ... to 0x200
		 L"patch=1,EE,E0010005,extended,00F00000\n" // skip one unless the bank holds 5
		 L"patch=1,EE,00000300,extended,0000007B\n"
		 L"patch=1,EE,D0F00000,extended,00000005\n" // skip one unless the bank holds 5
		 L"patch=1,EE,00000301,extended,0000007C\n");
	Apply();
	// Nothing appears at 0x200, and both guarded bytes are written. The copy still uses up its
	// destination line, otherwise 00000000 would have run as a byte write of its own.
	EXPECT_EQ(memory.writes, (std::vector<std::string>{"ee8 300=7b", "ee8 301=7c"}));
	EXPECT_EQ(extendedCodeState.Skip, 0u);
	EXPECT_EQ(ConsoleCapture::LineTexts().size(), 3u) << "each refused entry reported once";
}
// 64 KB of EE memory at 0x00100000 and nothing else, or (mirrored) the same 64 KB repeated over the whole
// address space, as the EE's segments repeat main memory. Counts every access the patcher makes.
class WindowMemory final : public TypedPatchMemory<WindowMemory>
{
public:
	static constexpr u32 base = 0x00100000, size = 0x10000;
	explicit WindowMemory(bool mirrored) : m_mirrored(mirrored)
	{
		for (u32 i = 0; i < size; ++i)
			bytes[i] = static_cast<u8>(i * 7 + 1);
	}
	u8 bytes[size];
	u64 accesses = 0;

	template <typename T>
	T EeRead(u32 a)
	{
		// One access counts once whatever its width, so a word costs the same as a byte.
		++accesses;
		T v = 0;
		for (u32 i = 0; i < sizeof(T); ++i)
			v |= static_cast<T>(static_cast<u64>(bytes[Offset(a + i)]) << (8 * i));
		return v;
	}
	template <typename T>
	void EeWrite(u32 a, T v)
	{
		++accesses;
		for (u32 i = 0; i < sizeof(T); ++i)
			bytes[Offset(a + i)] = static_cast<u8>(static_cast<u64>(v) >> (8 * i));
	}
	// The codes under test name no IOP memory.
	template <typename T>
	T IopRead(u32)
	{
		return 0;
	}
	template <typename T>
	void IopWrite(u32, T)
	{
	}
	bool EeAccessFaults(u32 a, u32 bits, bool) override
	{
		// The sum is done in 64 bits because an address near 0xFFFFFFFF would wrap round in 32 and
		// seem to lie inside. The whole access must fit: 32 bits at 0x0010FFFE end at 0x00110002,
		// past the window, and fault.
		return !m_mirrored && (a < base || u64(a) + bits / 8 > u64(base) + size);
	}
	u64 EeReach(u32 a, u32 bits, bool write, u64 limit) override
	{
		if (!m_mirrored)
			return PatchMemory::EeReach(a, bits, write, limit);
		// A run ends with the current copy of the window, although the next address is readable
		// too: from 0x00108000 it is 0x8000 bytes. Without this bound a huge count would go over
		// the same 64 KB again and again.
		return std::min<u64>(limit, size - (a - base) % size);
	}

private:
	// Standing alone, the window fails the test on any address outside it, which means the patcher
	// went ahead with an access EeAccessFaults refuses. The returned index is in range even then,
	// so the array is not overrun. The unsigned subtraction may wrap, which is harmless because
	// the size divides 2^32.
	u32 Offset(u32 a) const
	{
		if (!m_mirrored && (a < base || a >= base + size))
			ADD_FAILURE() << "access at " << std::hex << a << " outside the window";
		return (a - base) % size;
	}
	bool m_mirrored;
};

TEST_F(PatchApplyTest, MultiItemCodesEndWhereTheMemoryEnds)
{
	// Counts far beyond the memory: each code moves only what lies in the window, so one application costs
	// at most a few accesses per byte of it.
	struct Row
	{
		const char* name;
		const wchar_t* text;
		u32 first, last; // the window bytes the code may change: [first, last)
		// Gives the expected byte from the window's contents before the first pass and the byte's
		// offset.
		std::function<u8(const u8* before, u32 offset)> expected;
	};
	// In the first row the destination has 0x8000 bytes left, in the second the source has, and
	// the shorter side ends the copy. The serial write starts at 0 and adds 1 per word, so word k
	// holds k: offset 0x405 is byte 1 of word 0x101 and must be 1. It stops after 0x4000 words,
	// well short of its count.
	const Row rows[] = {
		{"byte copy to the window's end", L"patch=1,EE,50100000,extended,7FFFFFFF\npatch=1,EE,0,extended,00108000\n",
		 0x8000, 0x10000, [](const u8* b, u32 o) { return b[o - 0x8000]; }},
		{"byte copy from the window's end", L"patch=1,EE,50108000,extended,FFFFFFFF\npatch=1,EE,0,extended,00100000\n",
		 0x0000, 0x8000, [](const u8* b, u32 o) { return b[o + 0x8000]; }},
		{"serial write", L"patch=1,EE,40100000,extended,FFFF0001\npatch=1,EE,0,extended,00000001\n", 0x0000, 0x10000,
		 [](const u8*, u32 o) { return static_cast<u8>((o / 4) >> (8 * (o % 4))); }},
	};
	for (const bool mirrored : {false, true})
		for (const Row& row : rows)
		{
			SCOPED_TRACE(::testing::Message() << row.name << (mirrored ? ", mirrored" : ", alone"));
			WindowMemory window(mirrored);
			const std::vector<u8> before(window.bytes, window.bytes + WindowMemory::size);
			Load(row.text);
			// The second pass must cost no more than the first and leave the same bytes, since a
			// patch list is applied repeatedly.
			for (int vsync = 0; vsync < 2; ++vsync)
			{
				extendedCodeState.Reset();
				window.accesses = 0;
				ApplyPatchTable(PatchTable, Continuously, window);
				EXPECT_LE(window.accesses, 2u * WindowMemory::size);
				EXPECT_EQ(extendedCodeState.Code, ExtendedCodeState::Waiting::None);
			}
			u32 wrong = 0;
			for (u32 o = 0; o < WindowMemory::size; ++o)
			{
				const u8 want = o >= row.first && o < row.last ? row.expected(before.data(), o) : before[o];
				// Counts every mismatch but prints only the first four; a code gone wrong could
				// otherwise produce 65536 failure messages.
				if (window.bytes[o] != want && wrong++ < 4)
					ADD_FAILURE() << "offset " << std::hex << o << ": " << int(window.bytes[o]) << " not " << int(want);
			}
			EXPECT_EQ(wrong, 0u);
		}
}

TEST_F(PatchApplyTest, PointerChainEndsAtARefusedRead)
{
	memory.faults = [](u32 a, u32, bool) { return (a & 0x0FFF0000) == 0x00F00000; };
	// SetWord goes past the fault rule and the log, so the write list below holds only what the
	// patcher did.
	memory.SetWord(0x1000, 0x00F00000); // the first pointer leads into the refusing bank
	Load(L"patch=1,EE,60001000,extended,000000AB\n"
		 L"patch=1,EE,00000005,extended,00000004\n"   // five levels; the pointer at 0x1000 is read
		 L"patch=1,EE,00001010,extended,00000008\n"   // reads 0x00F00004: refused, the chain is over
		 L"patch=1,EE,00001020,extended,00000077\n"); // so this line is a code of its own
	Apply();
	EXPECT_EQ(extendedCodeState.Code, ExtendedCodeState::Waiting::None);
	// The AB of the abandoned chain is written nowhere. Had the chain gone on, the last line would
	// have been eaten as two more offsets and this write would be missing.
	EXPECT_EQ(memory.writes, std::vector<std::string>{"ee8 1020=77"});
}

} // namespace

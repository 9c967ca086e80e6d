/*
 * Checks how ElfImage loads a file and finds its tables, the CRC over the image's words, and the
 * two functions that say why an ELF file cannot be run. MakeElf supplies a header with chosen
 * fields plus filler, Put16 and Put32 patch single fields, and the bytes then go through a
 * ScratchDir file, a reader callback or directly from memory. Loading is lenient: a table that
 * cannot be used leaves a null pointer and a console message. The run check is strict and answers
 * with a text, empty when nothing is wrong.
 */
#include "BootFixtures.h"
#include "Elf.h"

#include "Utilities/Exceptions.h"
#include "debug/TraceLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace BootTest;

namespace
{
// Reads a word in host byte order; memcpy allows offsets that are not aligned.
u32 Word(const std::vector<u8>& bytes, size_t offset)
{
	u32 w;
	std::memcpy(&w, bytes.data() + offset, 4);
	return w;
}

s64 FileSize(const wxString& path)
{
	return static_cast<s64>(std::filesystem::file_size(path.utf8_string()));
}

const wxString ElfUserText =
	L"Cannot load ELF binary image.  The file may be corrupt or incomplete.\n\nIf loading from "
	L"an ISO image, this error may be caused by an unsupported ISO image type or a bug in "
	L"Tavri ISO image support.";
} // namespace

struct BadSizeCase
{
	s64 size;
	const wchar_t* diag;
};

void PrintTo(const BadSizeCase& c, std::ostream* os)
{
	*os << "size " << c.size;
}

class ElfBadSize : public testing::TestWithParam<BadSizeCase>
{
};

TEST_P(ElfBadSize, FailsWithBadStreamNamingTheFile)
{
	const BadSizeCase& c = GetParam();
	try
	{
		// The name is no host file and no reader is given, so the size has to be judged before
		// anything is opened.
		ElfImage elf(L"cdrom0:\\SLUS_123.45", c.size);
		FAIL() << "no exception for size " << c.size;
	}
	catch (Exception::BadStream& ex)
	{
		// The handler would also take a derived exception; only BadStream itself is right for a
		// bad size.
		EXPECT_EQ(typeid(ex), typeid(Exception::BadStream));
		EXPECT_EQ(ex.DiagMsg(), c.diag);
		EXPECT_EQ(ex.UserMsg(), ElfUserText);
		EXPECT_EQ(ex.m_stream_path, L"cdrom0:\\SLUS_123.45");
	}
}

// 0x10000000, which is 256 MB, is the first size refused as too large. The last value does not fit
// in 32 bits.
INSTANTIATE_TEST_SUITE_P(Sizes, ElfBadSize,
						 testing::Values(BadSizeCase{0, L"Unexpected end of ELF file."},
										 BadSizeCase{-1, L"ELF file does not exist!"},
										 BadSizeCase{0x10000000, L"Illegal ELF file size over 2GB!"},
										 BadSizeCase{0x123456789ll, L"Illegal ELF file size over 2GB!"}));

TEST(Elf, FileOfExactly256MegabytesIsRefused)
{
	ScratchDir dir;
	// Sparse, so that the 256 MB between header and end need not be written out.
	const wxString path = dir.WriteSparse("big.elf", 0x10000000, MakeElf({}), {});
	EXPECT_THROW(ElfImage(path, FileSize(path)), Exception::BadStream);
}

TEST(Elf, FileJustBelow256MegabytesIsRead)
{
	ScratchDir dir;
	const std::vector<u8> head = MakeElf({});
	const std::vector<u8> tail = {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc}; // the last 3 bytes are not a word
	// The seven bytes start at 0x0FFFFFF8, a multiple of 4, so the first four make one whole word,
	// 0x44332211.
	const wxString path = dir.WriteSparse("big.elf", 0x0FFFFFFF, head, tail);

	ElfImage elf(path, FileSize(path));
	ASSERT_EQ(elf.GetSize(), 0x0FFFFFFF);
	EXPECT_EQ(elf.GetHeader().e_entry, 0x00100000u);

	// Only the 13 header words and the one word of the tail can contribute; the zeros between them
	// do not change an XOR.
	u32 crc = 0;
	for (size_t i = 0; i + 4 <= head.size(); i += 4)
		crc ^= Word(head, i);
	crc ^= 0x44332211u;
	EXPECT_EQ(elf.ComputeCrc(), crc);
}

TEST(Elf, CrcIgnoresTrailingBytes)
{
	const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	// Ten bytes hold two whole words, so 9 and 10 are left out. Fewer than four bytes give 0, as
	// does a null pointer with size 0.
	EXPECT_EQ(ComputeElfCrc(bytes.data(), bytes.size()), 0x04030201u ^ 0x08070605u);
	EXPECT_EQ(ComputeElfCrc(bytes.data(), 3), 0u);
	EXPECT_EQ(ComputeElfCrc(nullptr, 0), 0u);

	ScratchDir dir;
	const wxString path = dir.Write("ten.elf", bytes);
	ConsoleCapture capture;
	// These bytes lack the ELF magic, yet the image is loaded: the constructor does not insist on
	// it.
	ElfImage elf(path, 10);
	EXPECT_EQ(elf.ComputeCrc(), 0x04030201u ^ 0x08070605u);
}

TEST(Elf, TablesAreFoundAtTheirOffsets)
{
	ElfHeaderFields f;
	f.phoff = 52;
	f.phnum = 2;
	// The section table starts at 116, right behind two program headers of 32 bytes, and its third
	// entry ends with the file at 236.
	f.shoff = 52 + 2 * 32;
	f.shnum = 3;
	std::vector<u8> bytes = MakeElf(f, 2 * 32 + 3 * 40);
	Put32(bytes, 52 + 32 + 4, 0x1000);               // second program header's p_offset
	Put32(bytes, 52 + 64 + 2 * 40 + 12, 0x00100000); // third section's sh_addr

	ScratchDir dir;
	const wxString path = dir.Write("tables.elf", bytes);
	ConsoleCapture capture;
	ElfImage elf(path, bytes.size());

	ASSERT_NE(elf.GetProgramHeaders(), nullptr);
	ASSERT_NE(elf.GetSectionHeaders(), nullptr);
	// The table is a pointer into the image's own data, not a copy, so it is valid only as long as
	// the image.
	EXPECT_EQ(reinterpret_cast<const u8*>(elf.GetProgramHeaders()), elf.GetData() + 52);
	EXPECT_EQ(elf.GetProgramHeaders()[1].p_offset, 0x1000u);
	EXPECT_EQ(elf.GetSectionHeaders()[2].sh_addr, 0x00100000u);
	EXPECT_EQ(elf.GetName(), path);
	EXPECT_FALSE(elf.IsFromDisc());
	// A well-formed file draws no warning.
	EXPECT_FALSE(capture.Contains(L"(ELF)")) << capture.AllText();
}

TEST(Elf, NoProgramHeadersKeepsANullPointerAndLogsNothingAboutThem)
{
	ElfHeaderFields f;
	f.phentsize = 0; // would be "not standard" if there were any
	f.phoff = 52;
	std::vector<u8> bytes = MakeElf(f, 64);

	ScratchDir dir;
	const wxString path = dir.Write("nophdr.elf", bytes);
	ConsoleCapture capture;
	ElfImage elf(path, bytes.size());
	// The entry count decides: with none, the offset of 52 is not turned into a pointer.
	EXPECT_EQ(elf.GetProgramHeaders(), nullptr);
	EXPECT_EQ(elf.GetSectionHeaders(), nullptr);
	EXPECT_FALSE(capture.Contains(L"program headers")) << capture.AllText();
}

TEST(Elf, NonStandardEntrySizesAreReportedAndLoadingGoesOn)
{
	ElfHeaderFields f;
	f.phoff = 52;
	f.phnum = 1;
	// 56 and 64 are the entry sizes of 64-bit ELF files. The section table at 108 still sits on a
	// 4-byte boundary, so the size is the only oddity.
	f.phentsize = 56;
	f.shoff = 52 + 56;
	f.shnum = 1;
	f.shentsize = 64;
	std::vector<u8> bytes = MakeElf(f, 56 + 64);

	ScratchDir dir;
	const wxString path = dir.Write("odd.elf", bytes);
	ConsoleCapture capture;
	ElfImage elf(path, bytes.size());
	EXPECT_NE(elf.GetProgramHeaders(), nullptr);
	EXPECT_NE(elf.GetSectionHeaders(), nullptr);
	EXPECT_EQ(capture.ColorOf(L"(ELF) Size of section headers is not standard"), (int)ConsoleColor::BoldRed);
	EXPECT_EQ(capture.ColorOf(L"(ELF) Size of program headers is not standard"), (int)ConsoleColor::BoldRed);
}

TEST(Elf, FileShorterThanAHeaderReadsAsZeroPadded)
{
	// Type and machine are the only fields set within these 20 bytes. The header fields behind
	// them must read as zero, while GetSize keeps reporting 20.
	std::vector<u8> bytes(20, 0);
	Put16(bytes, 16, 2);
	Put16(bytes, 18, 8);

	ScratchDir dir;
	const wxString path = dir.Write("short.elf", bytes);
	ConsoleCapture capture;
	ElfImage elf(path, bytes.size());
	EXPECT_EQ(elf.GetSize(), 20);
	EXPECT_EQ(elf.GetHeader().e_type, 2);
	EXPECT_EQ(elf.GetHeader().e_machine, 8);
	EXPECT_EQ(elf.GetHeader().e_entry, 0u);
	EXPECT_EQ(elf.GetHeader().e_phnum, 0);
	EXPECT_EQ(elf.GetProgramHeaders(), nullptr);
	EXPECT_EQ(elf.GetSectionHeaders(), nullptr);
	// The last of the five words is the only one that is not zero: type 2 in its low half, machine
	// 8 in its high half.
	EXPECT_EQ(elf.ComputeCrc(), 0x00080002u);
}

// One table position and size, tried first as a program header table and then as a section header
// table.
struct TableBoundsCase
{
	u32 offset;
	u16 count;
	u16 entsize;
	size_t fileSize;
	bool inside;
};

void PrintTo(const TableBoundsCase& c, std::ostream* os)
{
	*os << "table " << c.count << "x" << c.entsize << " at 0x" << std::hex << c.offset << std::dec << " in "
		<< c.fileSize << " bytes";
}

class ElfTableBounds : public testing::TestWithParam<TableBoundsCase>
{
};

TEST_P(ElfTableBounds, TablePointerIsSetOnlyInsideTheFile)
{
	const TableBoundsCase& c = GetParam();
	ElfHeaderFields ph;
	ph.phoff = c.offset;
	ph.phnum = c.count;
	ph.phentsize = c.entsize;
	ElfHeaderFields sh;
	sh.shoff = c.offset;
	sh.shnum = c.count;
	sh.shentsize = c.entsize;

	ScratchDir dir;
	// Each header describes just one of the two tables, so a message about a table outside the
	// file can only concern the one being tried.
	for (const ElfHeaderFields& f : {ph, sh})
	{
		// Holds because every case has a count above zero.
		const bool program = f.phnum != 0;
		// The header is part of the file size, so a case needs at least 52 bytes.
		const std::vector<u8> bytes = MakeElf(f, c.fileSize - 52);
		const wxString path = dir.Write("bounds.elf", bytes);
		ConsoleCapture capture;
		ElfImage elf(path, bytes.size());
		const void* table = program ? static_cast<const void*>(elf.GetProgramHeaders())
									: static_cast<const void*>(elf.GetSectionHeaders());
		EXPECT_EQ(table != nullptr, c.inside) << (program ? "program" : "section") << " offset " << c.offset;
		EXPECT_EQ(capture.Contains(L"lies outside the file"), !c.inside) << capture.AllText();
		if (table)
		{
			// Every byte of the table must be readable.
			const u8* p = static_cast<const u8*>(table);
			// Entries are accessed with their standard size even when the header gives a smaller
			// one. Three entries of 16 bytes therefore need 96 bytes as program headers and 120 as
			// sections, more than the 48 that the file has.
			const size_t natural = program ? 32 : 40;
			u32 sum = 0;
			for (size_t i = 0; i < c.count * std::max<size_t>(c.entsize, natural); ++i)
				sum += p[i];
			(void)sum;
		}
	}
}

// 0x7fffffff is no multiple of 4 either, but the message expected for it is the one about lying
// outside the file, so that takes precedence over alignment.
INSTANTIATE_TEST_SUITE_P(
	Offsets, ElfTableBounds,
	testing::Values(TableBoundsCase{52, 2, 40, 52 + 80, true},           // fits exactly
					TableBoundsCase{52, 2, 40, 52 + 79, false},          // one byte short
					TableBoundsCase{52, 3, 16, 52 + 48, false},          // small entry size, read as standard entries
					TableBoundsCase{0x7fffffff, 1, 40, 200, false},      // far beyond the end
					TableBoundsCase{0xffffffe0, 0xffff, 40, 200, false}, // offset plus size overflows 32 bits
					TableBoundsCase{0, 1, 40, 200, true}));              // overlapping the header is allowed

// Tables are read through typed pointers: one that does not sit on a 4-byte boundary is left out like one
// beyond the end of the file, and said so.
TEST(Elf, MisalignedTablesAreIgnored)
{
	for (const u32 offset : {53u, 54u, 55u})
	{
		ElfHeaderFields f;
		f.phoff = offset;
		f.phnum = 1;
		// The distance of 36 keeps the same misalignment: 53 leads to 89. Both tables end well
		// inside the 180 bytes, so alignment is the only reason to drop them.
		f.shoff = offset + 32 + 4;
		f.shnum = 1;
		const std::vector<u8> bytes = MakeElf(f, 128);

		ScratchDir dir;
		const wxString path = dir.Write("misaligned.elf", bytes);
		ConsoleCapture capture;
		ElfImage elf(path, bytes.size());
		EXPECT_EQ(elf.GetProgramHeaders(), nullptr) << offset;
		EXPECT_EQ(elf.GetSectionHeaders(), nullptr) << offset;
		EXPECT_EQ(capture.ColorOf(L"(ELF) Program header table is not aligned to 4 bytes; ignored."),
				  (int)ConsoleColor::BoldRed)
			<< capture.AllText();
		EXPECT_EQ(capture.ColorOf(L"(ELF) Section header table is not aligned to 4 bytes; ignored."),
				  (int)ConsoleColor::BoldRed);
	}
}

TEST(Elf, MissingHostFileIsFileNotFound)
{
	ScratchDir dir;
	EXPECT_THROW(ElfImage(dir.WxPath("missing.elf"), 100), Exception::FileNotFound);
}

TEST(Elf, HostFileShorterThanItsSizeIsEndOfStream)
{
	ScratchDir dir;
	const wxString path = dir.Write("truncated.elf", MakeElf({}, 12));
	// The file has 64 bytes where 1000 are announced. Such a shortfall is an error; zero padding
	// is only for a file whose true size is below a header's.
	EXPECT_THROW(ElfImage(path, 1000), Exception::EndOfStream);
}

TEST(Elf, DiscFileIsReadThroughItsReader)
{
	ElfHeaderFields f;
	f.phoff = 52;
	f.phnum = 1;
	const std::vector<u8> bytes = MakeElf(f, 32);

	s64 asked = 0;
	ConsoleCapture capture;
	// With a reader given, the name is not opened as a host file and the image counts as coming
	// from disc.
	ElfImage elf(L"cdrom0:\\SLPS_250.50;1", bytes.size(),
				 [&](u8* dest, s64 count)
				 {
					 asked = count;
					 std::memcpy(dest, bytes.data(), count);
					 return count;
				 });
	// The reader is asked for the whole file at once.
	EXPECT_EQ(asked, (s64)bytes.size());
	EXPECT_TRUE(elf.IsFromDisc());
	EXPECT_EQ(elf.GetName(), L"cdrom0:\\SLPS_250.50;1");
	EXPECT_EQ(0, std::memcmp(elf.GetData(), bytes.data(), bytes.size()));
	EXPECT_NE(elf.GetProgramHeaders(), nullptr);

	// Delivering a single byte less than asked is treated like a host file that ends early.
	EXPECT_THROW(ElfImage(L"cdrom0:\\SHORT.ELF;1", 100, [](u8*, s64 count) { return count - 1; }),
				 Exception::EndOfStream);
}

// Turns the "ELF" console source on for a scope.
struct ElfLogScope
{
	ElfLogScope() { SysConsole.ELF.Enabled = true; }
	// Runs also when a fatal assertion leaves the test, so the source does not stay on for later
	// tests.
	~ElfLogScope() { SysConsole.ELF.Enabled = false; }
};

TEST(Elf, HeaderIsListedWhenTheElfSourceIsOn)
{
	ElfHeaderFields f;
	f.phoff = 52;
	f.phnum = 1;
	const std::vector<u8> bytes = MakeElf(f, 32);
	ScratchDir dir;
	const wxString path = dir.Write("listed.elf", bytes);

	{
		// In a block of its own, so this capture ends before the second one starts.
		ConsoleCapture capture;
		ElfImage elf(path, bytes.size());
		EXPECT_FALSE(capture.Contains(L"type:")) << capture.AllText();
	}

	ElfLogScope on;
	ConsoleCapture capture;
	ElfImage elf(path, bytes.size());
	// The complete listing in order, with an empty line at its end. The sizes are in hex: 52
	// appears as 34 and 40 as 28.
	const std::vector<wxString> expected = {L"type:      executable", L"machine:  mips_rs3000",
											L"version:   1",          L"entry:\t    00100000",
											L"flags:     20921101",   L"eh size:   00000034",
											L"ph off:    00000034",   L"ph entsiz: 00000020",
											L"ph num:    00000001",   L"sh off:    00000000",
											L"sh entsiz: 00000028",   L"sh num:    00000000",
											L"sh strndx: 00000000",   L""};
	std::vector<wxString> listed;
	for (const ConsoleCapture::ColoredLine& line : capture.ColoredLines())
	{
		// The listing is gray; lines of another color are left out of the comparison.
		if (line.color == (int)ConsoleColor::Gray)
			listed.push_back(line.text);
	}
	EXPECT_EQ(listed, expected) << capture.AllText();
}

TEST(Elf, UnknownTypeAndMachineAreListedInHex)
{
	ElfHeaderFields f;
	f.type = 0xfe00;
	f.machine = 0x3e;
	const std::vector<u8> bytes = MakeElf(f);
	ScratchDir dir;
	const wxString path = dir.Write("odd.elf", bytes);

	ElfLogScope on;
	ConsoleCapture capture;
	ElfImage elf(path, bytes.size());
	// Unknown values appear without leading zeros, unlike the eight-digit fields below them in the
	// listing.
	EXPECT_TRUE(capture.Contains(L"type:      unknown = fe00")) << capture.AllText();
	EXPECT_TRUE(capture.Contains(L"machine:  unknown = 3e")) << capture.AllText();
}

namespace
{
// A runnable image: the header, one program header at 52 and a loadable segment of 16 bytes at 84.
std::vector<u8> RunnableElf()
{
	// The file is 100 bytes long and the segment ends exactly there, so losing one byte already
	// breaks it. Program header fields not set below keep MakeElf's filler.
	ElfHeaderFields f;
	f.phoff = 52;
	f.phnum = 1;
	std::vector<u8> bytes = MakeElf(f, 32 + 16);
	Put32(bytes, 52, 1);       // p_type: PT_LOAD
	Put32(bytes, 52 + 4, 84);  // p_offset
	Put32(bytes, 52 + 16, 16); // p_filesz
	Put32(bytes, 52 + 20, 32); // p_memsz
	return bytes;
}
} // namespace

TEST(ElfRun, OnlyAWholeThirtyTwoBitLittleEndianElfIsRunnable)
{
	struct Case
	{
		const char* name;
		std::function<void(std::vector<u8>&)> change;
		const wchar_t* problem;
	};
	const wchar_t* incomplete = L"It is shorter than an ELF header: the file is incomplete.";
	// Each case changes one thing in a runnable image. The magic is judged before the length:
	// three bytes are no ELF file, four are an incomplete one. The value 0xFFFFFFF0 guards against
	// 32-bit sums: added to the segment's offset of 84 it would wrap to 68, which looks as if it
	// were inside the 100 bytes. An empty text means that the image can be run.
	const Case cases[] = {
		{"whole", [](std::vector<u8>&) {}, L""},
		{"a longer segment table entry",
		 [](std::vector<u8>& b)
		 {
			 // One entry of 40 bytes moves the end of the table from 84 to 92, which is still
			 // inside the file.
			 Put16(b, 42, 40);
			 b.resize(b.size() + 8);
		 },
		 L""},
		{"a segment of no file bytes past the end",
		 [](std::vector<u8>& b)
		 {
			 Put32(b, 52 + 4, 5000);
			 // Nothing is taken from the file for this segment, so its offset no longer matters.
			 Put32(b, 52 + 16, 0);
		 },
		 L""},
		{"another segment type past the end",
		 [](std::vector<u8>& b)
		 {
			 // Type 4 is not PT_LOAD, so where its bytes lie is not checked.
			 Put32(b, 52, 4);
			 Put32(b, 52 + 4, 5000);
		 },
		 L""},
		{"empty", [](std::vector<u8>& b) { b.clear(); }, L"It is not an ELF file."},
		{"text",
		 [](std::vector<u8>& b) {
			 b.assign({'t', 'e', 'x', 't', '\n'});
		 },
		 L"It is not an ELF file."},
		{"three bytes of the magic", [](std::vector<u8>& b) { b.resize(3); }, L"It is not an ELF file."},
		{"the magic alone", [](std::vector<u8>& b) { b.resize(4); }, incomplete},
		{"a header cut at 40", [](std::vector<u8>& b) { b.resize(40); }, incomplete},
		{"64-bit", [](std::vector<u8>& b) { b[4] = 2; },
		 L"It is not a 32-bit little-endian ELF file, as the console's programs are."},
		{"big-endian", [](std::vector<u8>& b) { b[5] = 2; },
		 L"It is not a 32-bit little-endian ELF file, as the console's programs are."},
		{"no program headers", [](std::vector<u8>& b) { Put16(b, 44, 0); },
		 L"It has no program headers, so there is nothing to load."},
		{"the table cut", [](std::vector<u8>& b) { b.resize(60); },
		 L"Its program header table lies past the end of the file: the file is incomplete."},
		{"the table past the end", [](std::vector<u8>& b) { Put32(b, 28, 0xFFFFFFF0); },
		 L"Its program header table lies past the end of the file: the file is incomplete."},
		{"the segment cut", [](std::vector<u8>& b) { b.resize(b.size() - 1); },
		 L"Its segment 0 ends past the end of the file: the file is incomplete."},
		{"the segment's end past 4 GB", [](std::vector<u8>& b) { Put32(b, 52 + 16, 0xFFFFFFF0); },
		 L"Its segment 0 ends past the end of the file: the file is incomplete."},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Built anew for each case, so that no change carries over to the next.
		std::vector<u8> bytes = RunnableElf();
		c.change(bytes);
		EXPECT_EQ(ElfImageRunProblem(bytes.data(), bytes.size()), c.problem);
	}
}

TEST(ElfRun, AFileIsReadWholeOrSaysItCannotBeOpened)
{
	ScratchDir dir;
	std::vector<u8> cut = RunnableElf();
	// Leaves 96 bytes, while the segment needs the file to reach 100.
	cut.resize(cut.size() - 4);
	EXPECT_EQ(ElfRunProblem(dir.Write("good.elf", RunnableElf())), L"");
	EXPECT_EQ(ElfRunProblem(dir.Write("cut.elf", cut)),
			  L"Its segment 0 ends past the end of the file: the file is incomplete.");
	// The reason given by the system is part of the text.
	EXPECT_EQ(ElfRunProblem(dir.WxPath("gone.elf")), L"It cannot be opened: No such file or directory.");
}

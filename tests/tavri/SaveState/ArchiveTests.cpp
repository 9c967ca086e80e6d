/*
 * Saves a patterned machine to a zip savestate, loads it back, and checks the machine, the host's
 * recorded calls, the console and the errors. Savestates come from the program's own save or from
 * a downloaded entry table written out again, which lets a test rename, drop, shorten or damage
 * entries first. Loads go through one helper that turns a thrown error into text. The usual order
 * matters: fill, save or pack, fill with another seed so that a load has something to change,
 * clear the recorded calls, then load.
 */
#include "FileText.h"
#include "SaveStateFixture.h"

#include "Memory/EeMemory.h"
#include "VU/VuRegisters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <wx/datetime.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

using namespace sstest;

namespace
{
// Reads the command's standard output until the pipe ends, joining the chunks in order. A command
// that cannot be started gives an empty string. The exit status is dropped, so a caller that needs
// it must make the command print it, as Repack does; error output is caught only with "2>&1".
std::string Shell(const std::string& command)
{
	std::string out;
	if (FILE* pipe = popen(command.c_str(), "r"))
	{
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
			out.append(buf, n);
		pclose(pipe);
	}
	return out;
}

// Single quotes keep spaces and shell characters in the path literal. The path itself must hold no
// single quote, which would end the quoting early.
std::string Quote(const std::string& path)
{
	return "'" + path + "'";
}

// The entries of a downloaded machine, by name.
struct Entry
{
	wxString name;
	std::vector<u8> data;
	bool stored = false;
};

// Copies the current machine into entries the tests may edit. The version comes first and the
// table's entries follow in their own order, giving index 1 to the internal structures and index 2
// to eeMemory.bin; tests that erase by position depend on this.
std::vector<Entry> DownloadEntries()
{
	ArchiveEntryTable table;
	SaveStateDownload(table);
	std::vector<Entry> entries;
	const u32 version = g_SaveVersion;
	// The number's bytes go out as they lie in memory, low byte first: 0x9a040000 becomes 00 00 04
	// 9a. It is the one entry here marked as stored.
	entries.push_back({SavestateVersionEntryName, std::vector<u8>((const u8*)&version, (const u8*)&version + 4), true});
	// An empty block gets no entry, so a plug-in without state is absent from the list instead of
	// present with zero bytes.
	for (const ArchiveEntry& e : table.Entries())
		if (e.size)
		{
			auto bytes = table.Bytes(e);
			entries.push_back({e.name, std::vector<u8>(bytes.begin(), bytes.end())});
		}
	return entries;
}

// Writes the entries in the order of the vector, under the names they carry; a duplicate name is
// written twice, which the duplicate test needs. Checksums are computed from the bytes given here,
// so data altered beforehand still makes an archive whose checksums hold.
void WriteZip(const wxString& path, const std::vector<Entry>& entries)
{
	wxFFileOutputStream file(path);
	// Declared after the file and therefore destroyed first: closing the zip writes its directory,
	// and the file must still be open for that.
	wxZipOutputStream zip(file);
	for (const Entry& e : entries)
	{
		auto* entry = new wxZipEntry(e.name, wxDateTime::Now());
		if (e.stored)
			entry->SetMethod(wxZIP_METHOD_STORE);
		zip.PutNextEntry(entry);
		zip.Write(e.data.data(), e.data.size());
		zip.CloseEntry();
	}
}

// Gives the first entry whose name matches exactly, case included, or nullptr. The pointer aims
// into the vector, so adding or erasing entries can make it invalid.
Entry* Find(std::vector<Entry>& entries, const wchar_t* name)
{
	for (Entry& e : entries)
		if (e.name == name)
			return &e;
	return nullptr;
}

// The load's failure, "loaded" when there was none.
std::string LoadDiag(const wxString& path)
{
	try
	{
		SaveStateUnzipFromDisk(path);
	}
	catch (const Exception::BaseException& ex)
	{
		// Both messages go into one string, the diagnostic before the bar and the user's text
		// after it, so a test can search for either. Exceptions of other types pass through and
		// fail the test.
		return std::string(ex.GetDiagnosticMessage().utf8_str()) + "|" + std::string(ex.GetUserMessage().utf8_str());
	}
	return "loaded";
}

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
	for (const std::string& l : lines)
		if (l.find(text) != std::string::npos)
			return true;
	return false;
}

class ArchiveTest : public SaveStateTest
{
protected:
	// Saves the machine and returns once the compression thread is done, so the file can be
	// examined at once. The events of m_host run immediately unless deferred, so the zip step
	// comes before the wait. The path comes back even when the save failed; the failure tests rely
	// on that.
	std::string Saved(const char* name)
	{
		const wxString path = m_scratch.WxPath(name);
		SaveStateToFile(path);
		SaveStateWaitForCompression();
		return std::string(path.utf8_str());
	}
};
} // namespace

TEST_F(ArchiveTest, ArchiveHoldsItsEntriesInOrder)
{
	FillMachine(21);
	FakePluginBlocks::gsBlock.assign(300, 0x5A);
	const std::string path = Saved("order.tvs");
	EXPECT_TRUE(Contains(ConsoleCapture::Lines(), "(gzipThread) Data saved to disk without error."));
	EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

	// unzip -l: length and name of every entry, in order.
	std::vector<std::string> listed;
	std::istringstream lines(Shell(TAVRI_UNZIP " -Z1 " + Quote(path)));
	for (std::string line; std::getline(lines, line);)
		listed.push_back(line);
	const std::vector<std::string> names = {"Tavri Savestate Version.id",
											"Tavri Internal Structures.dat",
											"eeMemory.bin",
											"iopMemory.bin",
											"eeHwRegs.bin",
											"iopHwRegs.bin",
											"Scratchpad.bin",
											"vu0Memory.bin",
											"vu1Memory.bin",
											"vu0MicroMem.bin",
											"vu1MicroMem.bin",
											"Plugin GS.dat"};
	EXPECT_EQ(listed, names) << "plug-ins without state have no entry";
	const std::string verbose = Shell(TAVRI_UNZIP " -v " + Quote(path));
	for (const char* row : {"33554432", "2097152", "65536", "16384", "4096", "300"})
		EXPECT_NE(verbose.find(row), std::string::npos) << row;
	// The version entry: 4 bytes, stored, 00 00 04 9a.
	const std::string first = verbose.substr(verbose.find("Tavri Savestate Version.id") - 80, 80);
	EXPECT_NE(first.find("       4  Stored        4   0%"), std::string::npos) << first;
	EXPECT_EQ(Shell(TAVRI_UNZIP " -p " + Quote(path) + " 'Tavri Savestate Version.id' | od -An -tx1"),
			  " 00 00 04 9a\n");
	EXPECT_NE(verbose.find("Defl:N"), std::string::npos);
	EXPECT_NE(Shell(TAVRI_UNZIP " -t " + Quote(path)).find("No errors detected"), std::string::npos);
	EXPECT_EQ(m_host.PendingSaves(), 0);
	// The machine resumes and the menus return before the zip event is posted, so the slow
	// compression does not hold up the running machine.
	EXPECT_EQ(m_host.calls, (std::vector<std::string>{"menus 0", "event VM_Download", "stop close", "menus 1", "resume",
													  "event VM_ZipToDisk"}));
}

TEST_F(ArchiveTest, LoadRestoresTheSavedMachine)
{
	FillMachine(22);
	FakePluginBlocks::gsBlock = {7, 7, 7};
	const std::vector<u8> before = SaveAll();
	const std::string path = Saved("round.tvs");
	// Changes the machine between save and load; without this second fill, a load that did nothing
	// would pass.
	FillMachine(23);
	m_host.calls.clear();
	ASSERT_EQ(LoadDiag(wxString::FromUTF8(path)), "loaded");
	EXPECT_EQ(m_host.calls, (std::vector<std::string>{"stop pause", "resume"}));
	// A load reaches the fake plug-in through gsLoaded and leaves gsBlock alone, so the SaveAll
	// comparison below would not notice a GS block that was never delivered.
	EXPECT_EQ(FakePluginBlocks::gsLoaded, (std::vector<u8>{7, 7, 7}));
	EXPECT_TRUE(SaveAll() == before) << "every block restored byte for byte";
}

TEST_F(ArchiveTest, EntriesAreFoundByNameWithoutCaseAndTheLastDuplicateWins)
{
	FillMachine(24);
	std::vector<Entry> entries = DownloadEntries();
	Entry vu0 = *Find(entries, L"vu0Memory.bin");
	// The copy taken above keeps the usual spelling while the first entry turns to capitals.
	// Matching without case makes the two duplicates, and the copy, appended later with every byte
	// 0x42, must win.
	Find(entries, L"vu0Memory.bin")->name = L"VU0MEMORY.BIN";
	vu0.data.assign(vu0.data.size(), 0x42);
	entries.push_back(vu0);
	entries.push_back({L"readme.txt", {'h', 'i'}});
	WriteZip(m_scratch.WxPath("names.tvs"), entries);
	FillMachine(25);
	ASSERT_EQ(LoadDiag(m_scratch.WxPath("names.tvs")), "loaded");
	EXPECT_EQ(vuRegs[0].dataMem[0], 0x42);
	EXPECT_EQ(vuRegs[0].dataMem[4095], 0x42);
}

TEST_F(ArchiveTest, BadArchivesAreRefusedBeforeTheMachineIsTouched)
{
	FillMachine(26);
	const std::vector<Entry> good = DownloadEntries();
	struct Case
	{
		const char* name;
		std::function<void(std::vector<Entry>&)> damage;
		const char* diag;
		const char* user;
	} cases[] = {
		{"future",
		 [](auto& e) {
			 // Read low byte first this is 0x9a040001: the upper half 9a04 matches the program's
			 // 0x9a040000 and only the lower half is greater, which gets the "future" message. The
			 // next two cases differ in the upper half, 9a02 and 9a03, and get the general one.
			 e[0].data = {0x01, 0x00, 0x04, 0x9a};
		 },
		 "Savestate uses an unknown (future?!) savestate version.\n(Tavri ver=9a040000, state ver=9a040001)",
		 "Cannot load this savestate. The state is an unsupported version, likely created by a newer edition of "
		 "Tavri."},
		{"old",
		 [](auto& e) {
			 e[0].data = {0x00, 0x00, 0x02, 0x9a};
		 },
		 "Savestate uses an unsupported or unknown savestate version.\n(Tavri ver=9a040000, state ver=9a020000)",
		 "Cannot load this savestate.  The state is from an incompatible edition of Tavri that is either newer than "
		 "this version, or is no longer supported."},
		{"the layout before",
		 [](auto& e) {
			 e[0].data = {0x00, 0x00, 0x03, 0x9a};
		 },
		 "Savestate uses an unsupported or unknown savestate version.\n(Tavri ver=9a040000, state ver=9a030000)",
		 "Cannot load this savestate.  The state is from an incompatible edition of Tavri that is either newer than "
		 "this version, or is no longer supported."},
		{"no memory", [](auto& e) { e.erase(e.begin() + 2); },
		 "Savestate cannot be loaded: some required components were not found or are incomplete.",
		 "This savestate cannot be loaded due to missing critical components.  See the log file for details."},
		{"no internal", [](auto& e) { e.erase(e.begin() + 1); },
		 "Savestate file does not contain 'Tavri Internal Structures.dat'",
		 "This file is not a valid Tavri savestate.  See the logfile for details."},
		{"no version", [](auto& e) { e.erase(e.begin()); },
		 "Savestate file does not contain 'Tavri Savestate Version.id'",
		 "This file is not a valid Tavri savestate.  See the logfile for details."},
	};
	// The cases erase by position, so this makes sure that index 2 is still eeMemory.bin before
	// any of them runs.
	ASSERT_EQ(good[2].name, L"eeMemory.bin");
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<Entry> entries = good;
		c.damage(entries);
		const wxString path = m_scratch.WxPath(std::string(c.name) + ".tvs");
		WriteZip(path, entries);
		FillMachine(27);
		m_host.calls.clear();
		ConsoleCapture::Clear();
		const std::string diag = LoadDiag(path);
		EXPECT_NE(diag.find(std::string("Savestate is corrupt or incomplete!\nPath: ") + std::string(path.utf8_str()) +
							"\n" + c.diag),
				  std::string::npos)
			<< diag;
		EXPECT_NE(diag.find(c.user), std::string::npos) << diag;
		EXPECT_TRUE(m_host.calls.empty()) << "the machine was never paused";
		EXPECT_EQ(eeMemory->Main[100], Images()[0].data[100]);
	}
}

TEST_F(ArchiveTest, MissingImageIsNamedOnTheConsole)
{
	FillMachine(28);
	std::vector<Entry> entries = DownloadEntries();
	entries.erase(entries.begin() + 2);
	WriteZip(m_scratch.WxPath("noee.tvs"), entries);
	m_host.calls.clear();
	ConsoleCapture::Clear();
	LoadDiag(m_scratch.WxPath("noee.tvs"));
	// Becomes true only when a line has this exact text and is also red.
	bool named = false;
	for (const auto& line : ConsoleCapture::ColoredLines())
		if (line.text == L" ... not found 'eeMemory.bin'!")
			named = line.color == int(ConsoleColor::Red);
	EXPECT_TRUE(named);
	EXPECT_TRUE(m_host.calls.empty());
}

TEST_F(ArchiveTest, ShortImageLoadsWhatItHas)
{
	FillMachine(29);
	std::vector<Entry> entries = DownloadEntries();
	Entry* vu1 = Find(entries, L"vu1Memory.bin");
	vu1->data.resize(0x2000);
	vu1->data.assign(0x2000, 0x66);
	WriteZip(m_scratch.WxPath("short.tvs"), entries);
	FillMachine(30);
	// Read after the refill, so it belongs to the machine being loaded into. Offset 0x3000 lies
	// past the 0x2000 bytes in the archive, and 0x1FFF is the last byte inside them.
	const u8 tail = vuRegs[1].dataMem[0x3000];
	ConsoleCapture::Clear();
	ASSERT_EQ(LoadDiag(m_scratch.WxPath("short.tvs")), "loaded");
	EXPECT_EQ(vuRegs[1].dataMem[0x1FFF], 0x66);
	EXPECT_EQ(vuRegs[1].dataMem[0x3000], tail) << "the rest keeps its bytes";
	bool logged = false;
	for (const auto& line : ConsoleCapture::ColoredLines())
		if (line.text == L" 'vu1Memory.bin' is incomplete (expected 0x4000 bytes, loading only 0x2000 bytes)")
			logged = line.color == int(ConsoleColor::Yellow);
	EXPECT_TRUE(logged);
}

TEST_F(ArchiveTest, NotAnArchive)
{
	// The temporary stream closes at the end of this statement, so the text is on disk before the
	// load opens it.
	std::ofstream(m_scratch.Path("text.tvs")) << "This is a plain text file, not a savestate.\n";
	const std::string diag = LoadDiag(m_scratch.WxPath("text.tvs"));
	EXPECT_NE(diag.find("Savestate file is not a valid gzip archive."), std::string::npos) << diag;
	EXPECT_NE(diag.find("This savestate cannot be loaded because it is not a valid gzip archive.  It may have been "
						"created by an older unsupported version of Tavri, or it may be corrupted."),
			  std::string::npos);
	EXPECT_NE(LoadDiag(m_scratch.WxPath("absent.tvs")).find("Cannot open file for reading."), std::string::npos);
	EXPECT_TRUE(m_host.calls.empty());
}

// A damaged entry (its checksum fails) or damaged internal structures never leave a half-loaded machine.
TEST_F(ArchiveTest, DamagedContentLeavesTheMachineAsItWas)
{
	FillMachine(31);
	std::vector<Entry> entries = DownloadEntries();
	// Without compression the memory bytes lie in the file as they are, so the test can find them
	// and change one.
	for (Entry& e : entries)
		e.stored = true;
	WriteZip(m_scratch.WxPath("crc.tvs"), entries);
	// One byte of the stored IOP memory changed in the file.
	std::vector<u8> file = ReadFileBytes(m_scratch.Path("crc.tvs"));
	const std::vector<u8>& iop = Find(entries, L"iopMemory.bin")->data;
	const std::string iopName = "iopMemory.bin";
	// The first match is the entry's own header; the zip's directory, which repeats the names,
	// comes at the end. Searching onwards from here keeps the match out of earlier entries.
	auto header = std::search(file.begin(), file.end(), iopName.begin(), iopName.end());
	// Takes 64 bytes from offset 1000 as the pattern to find. That lies in the first 0x10000
	// bytes, which FillMachine fills densely; in the sparse middle a run of zeros could match
	// elsewhere.
	auto at = std::search(header, file.end(), iop.begin() + 1000, iop.begin() + 1064);
	ASSERT_NE(at, file.end());
	*at ^= 0xFF;
	std::ofstream(m_scratch.Path("crc.tvs"), std::ios::binary).write((const char*)file.data(), file.size());

	// Internal structures with a damaged tag deep inside (after the memory images were taken).
	std::vector<Entry> tagged = entries;
	Entry* internal = Find(tagged, SavestateInternalEntryName);
	// The array is padded with zeros to the 32 bytes a tag takes, so the search matches the whole
	// field and not four chance letters.
	const char sio2Tag[32] = "sio2";
	auto tag = std::search(internal->data.begin(), internal->data.end(), sio2Tag, sio2Tag + 32);
	ASSERT_NE(tag, internal->data.end());
	tag[0] = 'S';
	// WriteZip computes a fresh checksum for the altered entry, so the damage is met when the tags
	// are read and not when the entry is unpacked.
	WriteZip(m_scratch.WxPath("tag.tvs"), tagged);

	FillMachine(32);
	FakePluginBlocks::gsBlock = {1};
	// Taken after the refill: this is the machine both loads must leave behind, not the one in the
	// archives.
	const std::vector<u8> before = SaveAll();
	m_host.calls.clear();
	const std::string crc = LoadDiag(m_scratch.WxPath("crc.tvs"));
	EXPECT_NE(crc.find("'iopMemory.bin' is damaged"), std::string::npos) << crc;
	EXPECT_TRUE(m_host.calls.empty());

	const std::string diag = LoadDiag(m_scratch.WxPath("tag.tvs"));
	EXPECT_NE(diag.find("Savestate data corruption detected while reading tag: sio2"), std::string::npos) << diag;
	EXPECT_NE(diag.find(std::string(m_scratch.WxPath("tag.tvs").utf8_str())), std::string::npos) << "names the file";
	// Unlike the wrong checksum, the wrong tag is found only once the machine is paused; its
	// contents are put back and it resumes, with no "reset needed".
	EXPECT_EQ(m_host.calls, (std::vector<std::string>{"stop pause", "resume"}));
	EXPECT_TRUE(SaveAll() == before) << "the machine is as it was before the load";
}

// A save whose download fails leaves the slot file as it was and gives the menus and the machine back.
TEST_F(ArchiveTest, FailedDownloadKeepsTheOldFile)
{
	FillMachine(33);
	const std::string path = Saved("keep.tvs");
	const std::vector<u8> old = ReadFileBytes(path);
	FakePluginBlocks::gsBlock = {1, 2};
	FakePluginBlocks::failSave = true;
	m_host.calls.clear();
	ConsoleCapture::Clear();
	Saved("keep.tvs");
	EXPECT_EQ(ReadFileBytes(path), old);
	EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
	EXPECT_FALSE(Contains(ConsoleCapture::Lines(), "Data saved to disk without error"));
	EXPECT_TRUE(Contains(ConsoleCapture::Lines(), "was not written"));
	// The calls are those of a good save: the zip event is posted all the same, and the menus come
	// back before the machine resumes.
	EXPECT_EQ(m_host.calls, (std::vector<std::string>{"menus 0", "event VM_Download", "stop close", "menus 1", "resume",
													  "event VM_ZipToDisk"}));
	EXPECT_EQ(m_host.PendingSaves(), 0);
}

TEST_F(ArchiveTest, UnmovableTemporaryFileIsLeftAndReported)
{
	FillMachine(34);
	// A directory under the destination's name cannot be replaced by a file, so the last step,
	// moving the .tmp into place, fails after the archive has been written.
	std::filesystem::create_directory(m_scratch.Path("slot.tvs"));
	ConsoleCapture::Clear();
	Saved("slot.tvs");
	EXPECT_TRUE(std::filesystem::is_regular_file(m_scratch.Path("slot.tvs.tmp")));
	EXPECT_TRUE(std::filesystem::is_directory(m_scratch.Path("slot.tvs")));
	EXPECT_TRUE(Contains(ConsoleCapture::Lines(), "Failed to move or copy the temporary archive to the destination "
												  "filename."));
	EXPECT_FALSE(Contains(ConsoleCapture::Lines(), "Data saved to disk without error"));
	EXPECT_EQ(m_host.PendingSaves(), 0);
}

// The save is counted before its thread runs, and a load started meanwhile waits for the file.
TEST_F(ArchiveTest, LoadDuringCompressionWaitsForIt)
{
	FillMachine(35);
	const std::vector<u8> before = SaveAll();
	const wxString path = m_scratch.WxPath("busy.tvs");
	auto table = std::make_shared<ArchiveEntryTable>();
	SaveStateDownload(*table);
	SaveStateZipToDisk(table, path);
	EXPECT_EQ(m_host.PendingSaves(), 1);
	EXPECT_EQ(m_host.registeredOn, std::this_thread::get_id()) << "counted before the thread runs, not by it";
	// The machine changes while the archive may still be in work. The load must bring back seed
	// 35, so the table has to hold its own copy of the machine.
	FillMachine(36);
	EXPECT_EQ(LoadDiag(path), "loaded") << "the file did not exist before the compression ended";
	EXPECT_TRUE(SaveAll() == before);
	SaveStateWaitForCompression();
	EXPECT_EQ(m_host.PendingSaves(), 0);
}

// A plug-in that cannot save does not keep a good state from loading; only a load that then fails part way leaves a
// machine that must be reset.
TEST_F(ArchiveTest, LoadWithoutACopyOfTheMachineStillLoads)
{
	FillMachine(37);
	FakePluginBlocks::gsBlock = {3, 1};
	const std::vector<u8> saved = SaveAll();
	std::vector<Entry> entries = DownloadEntries();
	WriteZip(m_scratch.WxPath("good.tvs"), entries);
	Entry* internal = Find(entries, SavestateInternalEntryName);
	const char deci2Tag[32] = "deci2";
	auto tag = std::search(internal->data.begin(), internal->data.end(), deci2Tag, deci2Tag + 32);
	ASSERT_NE(tag, internal->data.end());
	// Turns "deci2" into "dEci2", so bad.tvs fails at this tag while good.tvs, already written,
	// stays intact.
	tag[1] = 'E';
	WriteZip(m_scratch.WxPath("bad.tvs"), entries);

	// The fake ignores this flag when loading; only taking a copy of the current machine fails.
	FakePluginBlocks::failSave = true;
	FillMachine(38);
	m_host.calls.clear();
	ASSERT_EQ(LoadDiag(m_scratch.WxPath("good.tvs")), "loaded");
	EXPECT_EQ(m_host.calls, (std::vector<std::string>{"stop pause", "resume"}));
	// SaveAll asks the plug-ins as well, so saving must work again before the comparison.
	FakePluginBlocks::failSave = false;
	EXPECT_TRUE(SaveAll() == saved);

	FakePluginBlocks::failSave = true;
	m_host.calls.clear();
	const std::string diag = LoadDiag(m_scratch.WxPath("bad.tvs"));
	EXPECT_NE(diag.find("reading tag: deci2"), std::string::npos) << diag;
	// With no copy to return to, the failed load ends in "reset needed" where the test with a copy
	// ends in "resume".
	EXPECT_EQ(m_host.calls, (std::vector<std::string>{"stop pause", "reset needed"}));
}

namespace
{
// Packs the entries of a downloaded machine with Python's zipfile, as other tools repack a savestate. A kind is one
// or more of these, joined by '+': "stored", "level1", "level9", "reversed" (the last entry first), "zip64" (every
// entry with zip64 records), "descriptors" (written to a stream that cannot seek, so each entry's sizes follow its
// data), "comment" (an archive comment), "bzip2" (eeMemory.bin compressed with bzip2) and "folder" (every entry in
// the folder "state/"). Entries are deflated unless stored.
const char* const repackScript = R"(
import os, sys, zipfile
out, kind, folder = sys.argv[1:4]
kind = set(kind.split('+'))
names = [n for n in open(os.path.join(folder, 'order'), encoding='utf-8').read().split('\n') if n]
order = list(range(len(names)))
if 'reversed' in kind:
    order.reverse()
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
f = open(out, 'wb')
level = 1 if 'level1' in kind else 9 if 'level9' in kind else None
zf = zipfile.ZipFile(Unseekable(f) if 'descriptors' in kind else f, 'w', zipfile.ZIP_DEFLATED, compresslevel=level)
if 'comment' in kind:
    zf.comment = b'repacked by hand'
for i in order:
    name = names[i]
    data = open(os.path.join(folder, str(i)), 'rb').read()
    info = zipfile.ZipInfo(('state/' if 'folder' in kind else '') + name, (2026, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_STORED if 'stored' in kind else zipfile.ZIP_DEFLATED
    if 'bzip2' in kind and name == 'eeMemory.bin':
        info.compress_type = zipfile.ZIP_BZIP2
    with zf.open(info, 'w', force_zip64=('zip64' in kind)) as w:
        w.write(data)
zf.close()
f.close()
)";

class RepackTest : public ArchiveTest
{
protected:
	// The machine's entries repacked by `kind` into the file `name`.
	wxString Repack(const std::vector<Entry>& entries, const std::string& kind, const std::string& name)
	{
		// A folder for each kind keeps the entry files of different packings apart. Data goes into
		// files named 0, 1, 2 and so on, and "order" gives the name for each number by its line,
		// so entry names with spaces need no quoting for the shell.
		const std::filesystem::path folder = m_scratch.Path("entries-" + kind);
		std::filesystem::create_directories(folder);
		std::ofstream order(folder / "order", std::ios::binary);
		for (size_t i = 0; i < entries.size(); ++i)
		{
			order << entries[i].name.utf8_str() << '\n';
			std::ofstream(folder / std::to_string(i), std::ios::binary)
				.write(reinterpret_cast<const char*>(entries[i].data.data()), entries[i].data.size());
		}
		// Closed by hand because the script reads this file while the stream is still in scope; an
		// unflushed name would be missing.
		order.close();
		std::ofstream(m_scratch.Path("repack.py")) << repackScript;
		const std::string out = m_scratch.Path(name).string();
		// The closing echo runs only if Python ends with success, and "2>&1" puts its error text
		// into the result, which the check below then shows.
		const std::string result = Shell("python3 " + Quote(m_scratch.Path("repack.py").string()) + " " + Quote(out) +
										 " " + kind + " " + Quote(folder.string()) + " 2>&1 && echo packed");
		EXPECT_NE(result.find("packed"), std::string::npos) << result;
		return wxString::FromUTF8(out);
	}
};
} // namespace

TEST_F(RepackTest, ValidRepacksLoadAndRestoreTheMachine)
{
	FillMachine(40);
	FakePluginBlocks::gsBlock = {4, 5, 6};
	const std::vector<u8> before = SaveAll();
	const std::vector<Entry> entries = DownloadEntries();
	for (const char* kind : {"stored+comment", "level1+descriptors", "level9+reversed", "zip64"})
	{
		SCOPED_TRACE(kind);
		const wxString path = Repack(entries, kind, "repacked.tvs");
		// Each round starts from a changed machine, so the load of one packing cannot pass on what
		// the round before restored.
		FillMachine(41);
		ASSERT_EQ(LoadDiag(path), "loaded");
		EXPECT_TRUE(SaveAll() == before) << "every block restored byte for byte";
	}
}

TEST_F(RepackTest, EachRefusalNamesItsCause)
{
	FillMachine(42);
	const std::vector<Entry> entries = DownloadEntries();
	// A savestate the program wrote, cut in half as an interrupted copy leaves it.
	const std::string whole = Saved("whole.tvs");
	std::vector<u8> bytes = ReadFileBytes(whole);
	// A zip keeps its directory at the end, so the first half has entries but no directory.
	bytes.resize(bytes.size() / 2);
	std::ofstream(m_scratch.Path("half.tvs"), std::ios::binary)
		.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

	struct Case
	{
		const char* name;
		wxString path;
		const char* diag;
		const char* user;
	} cases[] = {
		{"bzip2", Repack(entries, "bzip2", "bzip2.tvs"),
		 "Savestate entry 'eeMemory.bin' is compressed with bzip2 (zip method 12), which cannot be read.",
		 "This savestate cannot be loaded because its entries are compressed with a method Tavri does not read.  "
		 "Repack it with deflate or without compression."},
		{"folder", Repack(entries, "folder", "folder.tvs"),
		 "Savestate file holds none of the savestate's entries at its top level (its first entry is 'state/Tavri "
		 "Savestate Version.id').",
		 "This archive is not a Tavri savestate: the entries of a savestate are not at its top level.  See the "
		 "logfile for details."},
		{"truncated", m_scratch.WxPath("half.tvs"),
		 "Savestate file is truncated: it ends before the end of its archive.",
		 "This savestate cannot be loaded because the file is truncated: it ends before its archive does.  It may "
		 "have been cut short while it was copied or downloaded."},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		FillMachine(43);
		const std::vector<u8> before = SaveAll();
		m_host.calls.clear();
		const std::string diag = LoadDiag(c.path);
		EXPECT_NE(diag.find(c.diag), std::string::npos) << diag;
		EXPECT_NE(diag.find(c.user), std::string::npos) << diag;
		// Checks that the refusal is not reported as checksum damage, which has the word "damaged"
		// in its text.
		EXPECT_EQ(diag.find("damaged"), std::string::npos) << diag;
		EXPECT_TRUE(m_host.calls.empty()) << "the machine was never paused";
		EXPECT_TRUE(SaveAll() == before) << "the machine is as it was";
	}
}

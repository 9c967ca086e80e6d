/*
 * Runs the ini reader and writer on a real wxFileConfig in a scratch folder and checks the values,
 * the file text and the console output. IniReader and IniWriter are both used through IniAccess,
 * so one routine such as Record::LoadSave serves both directions: the writer stores each field and
 * the reader replaces it. Order matters when saving and loading back, since the writer's block has
 * to end before the file text is checked. Missing or malformed text mostly gives the default
 * passed in, but a FixedInt keeps its current value.
 */
#include "ConsoleCapture.h"
#include "IniFileFixture.h"

#include "Utilities/IniInterface.h"
#include "Utilities/gui/Geometry.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/fileconf.h>

#include <memory>

namespace
{
// The value of an enumeration entry is an index into such a list: red is 0, green 1, blue 2. The
// null pointer ends it.
const wchar_t* const s_ColourNames[] = {L"red", L"green", L"blue", nullptr};
const wchar_t* const s_NoNames[] = {nullptr};

// An ini file in a fresh temporary folder, opened as a wxFileConfig.
class IniFileTest : public IniFileFixture
{
protected:
	IniFileTest() : IniFileFixture("tavri-ini", "test.ini") {}

	void TearDown() override
	{
		IniFileFixture::TearDown();
		// The base for relative paths is global; an empty folder here keeps one test's base from
		// reaching the next.
		SetRelativePathBase(wxDirName());
	}

	wxString Folder(const char* sub = "") const { return m_Scratch.WxPath(sub); }
};

// Every entry type, filled by one routine for both directions.
struct Record
{
	bool Flag = false;
	s32 Signed = 0;
	u32 Unsigned = 0;
	wxString Text;
	FixedInt<100> Scalar;
	wxPoint Position;
	wxSize Size;
	wxRect Area;
	wxFileName File;
	wxDirName Dir;
	s32 Colour = 0;
	u32 Bits : 3 = 0;
	u32 BitFlag : 1 = 0;

	void LoadSave(IniAccess& ini)
	{
		IniGroupScope scope(ini, L"Record");
		IniEntry(Flag);
		IniEntry(Signed);
		IniEntry(Unsigned);
		IniEntry(Text);
		IniEntry(Scalar);
		IniEntry(Position);
		IniEntry(Size);
		IniEntry(Area);
		// The field is passed as its own default, so loading without the key leaves it as it is.
		// The final false keeps the path from being stored relative to the base.
		ini.Entry(L"File", File, File, false);
		ini.Entry(L"Dir", Dir, Dir, false);
		ini.EnumValueEntry(L"Colour", Colour, s_ColourNames, Colour);
		// A bit-field cannot bind to a non-const reference, so these two calls take the value and
		// return the new one to assign.
		Bits = ini.BitFieldEntry(L"Bits", Bits, Bits);
		BitFlag = ini.FlagEntry(L"BitFlag", BitFlag, BitFlag);
	}
};
} // namespace

TEST_F(IniFileTest, EveryEntryTypeRoundTrips)
{
	Record saved;
	saved.Flag = true;
	saved.Signed = -123456;
	// Beyond the s32 range; it must be stored as 4294967280, not as a negative number.
	saved.Unsigned = 0xFFFFFFF0u;
	saved.Text = wxString::FromUTF8("mixed case Ünïcode");
	saved.Scalar = FixedInt<100>::FromRaw(5994);
	saved.Position = wxPoint(-10, 20);
	saved.Size = wxSize(640, 480);
	saved.Area = wxRect(1, 2, 300, 400);
	saved.File = wxFileName(Folder("bios/scph.bin"));
	saved.Dir = wxDirName(Folder("memcards"));
	saved.Colour = 2;
	saved.Bits = 5;
	saved.BitFlag = 1;
	{
		// The writer's block ends before FileText is read, and Open then comes before the reader,
		// so the second record is filled from the saved file.
		IniWriter writer(*m_Config);
		saved.LoadSave(writer);
	}

	const std::string text = FileText();
	EXPECT_NE(text.find("[Record]\n"), std::string::npos);
	EXPECT_NE(text.find("Flag=enabled\n"), std::string::npos);
	EXPECT_NE(text.find("Signed=-123456\n"), std::string::npos);
	EXPECT_NE(text.find("Unsigned=4294967280\n"), std::string::npos);
	EXPECT_NE(text.find("Scalar=59.94\n"), std::string::npos);
	EXPECT_NE(text.find("Position=-10,20\n"), std::string::npos);
	EXPECT_NE(text.find("Size=640,480\n"), std::string::npos);
	EXPECT_NE(text.find("Area=1,2,300,400\n"), std::string::npos);
	EXPECT_NE(text.find("Colour=blue\n"), std::string::npos);
	EXPECT_NE(text.find("Bits=5\n"), std::string::npos);
	EXPECT_NE(text.find("BitFlag=enabled\n"), std::string::npos);

	Open();
	Record loaded;
	{
		IniReader reader(*m_Config);
		loaded.LoadSave(reader);
	}
	EXPECT_EQ(loaded.Flag, saved.Flag);
	EXPECT_EQ(loaded.Signed, saved.Signed);
	EXPECT_EQ(loaded.Unsigned, saved.Unsigned);
	EXPECT_EQ(loaded.Text, saved.Text);
	EXPECT_EQ(loaded.Scalar, saved.Scalar);
	EXPECT_EQ(loaded.Position, saved.Position);
	EXPECT_EQ(loaded.Size, saved.Size);
	EXPECT_EQ(loaded.Area, saved.Area);
	EXPECT_EQ(loaded.File.GetFullPath(), saved.File.GetFullPath());
	EXPECT_TRUE(loaded.Dir.SameAs(saved.Dir));
	EXPECT_EQ(loaded.Colour, saved.Colour);
	EXPECT_EQ(loaded.Bits, saved.Bits);
	EXPECT_EQ(loaded.BitFlag, saved.BitFlag);
}

TEST_F(IniFileTest, MissingKeysGiveTheDefaults)
{
	Record loaded;
	loaded.Scalar = FixedInt<100>::FromRaw(42);
	IniReader reader(*m_Config);

	// The variables in this test start with something other than the default passed in, so a
	// default that is not assigned shows up.
	bool flag = false;
	reader.Entry(L"none", flag, true);
	EXPECT_TRUE(flag);
	s32 number = 0;
	reader.Entry(L"none", number, 7);
	EXPECT_EQ(number, 7);
	u32 unsignedNumber = 0;
	reader.Entry(L"none", unsignedNumber, 9u);
	EXPECT_EQ(unsignedNumber, 9u);
	wxString text;
	reader.Entry(L"none", text, L"dflt");
	EXPECT_EQ(text, L"dflt");
	FixedInt<100> scalar = FixedInt<100>::FromRaw(42);
	reader.Entry(L"none", scalar, FixedInt<100>(5));
	EXPECT_EQ(scalar.Raw, 42) << "a missing FixedInt keeps its current value";
	wxRect area;
	reader.Entry(L"none", area, wxRect(1, 2, 3, 4));
	EXPECT_EQ(area, wxRect(1, 2, 3, 4));
	wxDirName dir;
	reader.Entry(L"none", dir, wxDirName(Folder("dflt")));
	EXPECT_TRUE(dir.SameAs(wxDirName(Folder("dflt"))));
	s32 colour = 0;
	// A missing enumeration key is normal and gives the default silently; only text that matches
	// no name is reported.
	ConsoleCapture console;
	reader.EnumValueEntry(L"none", colour, s_ColourNames, 1);
	EXPECT_EQ(colour, 1);
	EXPECT_TRUE(console.Events().empty());
}

TEST_F(IniFileTest, BoolReadsTrueOnlyForEnabledOrOne)
{
	Store("a=enabled\nb=1\nc=true\nd=Enabled\ne=disabled\nf=0\ng=yes\nh=\n");
	IniReader reader(*m_Config);
	const std::pair<const wchar_t*, bool> cases[] = {
		{L"a", true},  {L"b", true},  {L"c", false}, {L"d", false},
		{L"e", false}, {L"f", false}, {L"g", false}, {L"h", false},
	};
	for (const auto& [key, expected] : cases)
	{
		// Starts opposite to the expected result, so it has to be assigned. The default passed is
		// true throughout, which shows that yes or an empty value reads as false and does not fall
		// back to the default.
		bool value = !expected;
		reader.Entry(key, value, true);
		EXPECT_EQ(value, expected) << wxString(key);
		EXPECT_EQ(reader.FlagEntry(key, !expected, true), expected) << wxString(key);
	}
}

TEST_F(IniFileTest, MalformedValues)
{
	Store("int=12x\nuint=abc\nfixed=abc\nfixed2=1.5\nfixed3=1.-5\nrect=1,2,3\npoint=1,x\nsize=5,6\n");
	IniReader reader(*m_Config);

	s32 number = 0;
	// The digits before the x do not count: a value that is only partly a number gives the
	// default.
	reader.Entry(L"int", number, 7);
	EXPECT_EQ(number, 7);
	u32 unsignedNumber = 0;
	reader.Entry(L"uint", unsignedNumber, 9u);
	EXPECT_EQ(unsignedNumber, 9u);

	FixedInt<100> scalar = FixedInt<100>::FromRaw(123);
	// The default here is zero, and bad text keeps the 123 rather than taking it. The same
	// variable runs through the next two calls, so the good value must come last.
	reader.Entry(L"fixed", scalar, FixedInt<100>());
	EXPECT_EQ(scalar.Raw, 123);
	reader.Entry(L"fixed3", scalar, FixedInt<100>());
	EXPECT_EQ(scalar.Raw, 123);
	reader.Entry(L"fixed2", scalar, FixedInt<100>());
	EXPECT_EQ(scalar.Raw, 150);

	wxRect area(9, 9, 9, 9);
	reader.Entry(L"rect", area, wxRect(1, 1, 2, 2));
	EXPECT_EQ(area, wxRect(1, 1, 2, 2)) << "three numbers give the default rectangle";
	wxPoint point(9, 9);
	// The first number is good, but the point is taken whole or not at all: it becomes 4,4 and not
	// 1,4.
	reader.Entry(L"point", point, wxPoint(4, 4));
	EXPECT_EQ(point, wxPoint(4, 4));
	wxSize size;
	reader.Entry(L"size", size, wxSize(1, 1));
	EXPECT_EQ(size, wxSize(5, 6));
}

TEST_F(IniFileTest, UnsignedEntriesTakeOnlyDigitsInRange)
{
	// Signs, hexadecimal and an empty value are refused. 4294967296 is one past the largest u32
	// and must not wrap to 0, and the longer number does not fit 64 bits either. The blanks around
	// the digits in e do no harm.
	Store("a=-1\nb=+5\nc=4294967296\nd=99999999999999999999\ne= 4294967295 \nf=0x10\ng=\nh=12\n");
	IniReader reader(*m_Config);
	const struct
	{
		const wchar_t* key;
		u32 expected;
		bool warned;
	} cases[] = {
		{L"a", 9, true}, {L"b", 9, true}, {L"c", 9, true},   {L"d", 9, true}, {L"e", 0xFFFFFFFFu, false},
		{L"f", 9, true}, {L"g", 9, true}, {L"h", 12, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.key).utf8_string());
		ConsoleCapture console;
		u32 value = 1;
		reader.Entry(c.key, value, 9u);
		EXPECT_EQ(value, c.expected);
		EXPECT_EQ(console.Contains(L"(LoadSettings) Warning: Unrecognized value '"), c.warned);
	}
	ConsoleCapture console;
	u32 value = 1;
	reader.Entry(L"a", value, 9u);
	EXPECT_TRUE(console.Contains(L"Unrecognized value '-1' on key 'a'\n\tUsing the default setting of '9'."))
		<< console.AllText();
}

TEST_F(IniFileTest, EmptyFixedPointValueKeepsTheCurrentOne)
{
	Store("FramerateNTSC=\nFrameratePAL=.\n");
	IniReader reader(*m_Config);
	FixedInt<100> ntsc = FixedInt<100>::FromRaw(5994);
	// The default is zero in both calls, so falling back to it would turn a rate of 59.94 into 0.
	reader.Entry(L"FramerateNTSC", ntsc, FixedInt<100>());
	EXPECT_EQ(ntsc.Raw, 5994);
	FixedInt<100> pal = FixedInt<100>::FromRaw(5000);
	reader.Entry(L"FrameratePAL", pal, FixedInt<100>());
	EXPECT_EQ(pal.Raw, 5000);
}

TEST_F(IniFileTest, EnumerationNamesAreCaseSensitive)
{
	Store("colour=Green\n");
	ConsoleCapture console;
	s32 value = 2;
	IniReader reader(*m_Config);
	reader.EnumValueEntry(L"colour", value, s_ColourNames, 0);
	EXPECT_EQ(value, 0);
	// Events also holds the C entries around each line, which Lines leaves out, so their order is
	// checked too.
	const std::vector<std::string> expected = {
		"C:15",
		"L:(LoadSettings) Warning: Unrecognized value 'Green' on key 'colour'\n\tUsing the default setting of 'red'.",
		"C:20",
	};
	EXPECT_EQ(console.Events(), expected);
}

TEST_F(IniFileTest, EnumerationDefaultOutOfRangeIsTruncated)
{
	Store("colour=purple\n");
	ConsoleCapture console;
	s32 value = 0;
	{
		IniReader reader(*m_Config);
		// With three names the default 7 is cut to the last index, 2. Then purple matches no name
		// and that corrected default is used, so two warnings come in this order.
		reader.EnumValueEntry(L"colour", value, s_ColourNames, 7);
	}
	EXPECT_EQ(value, 2);
	const std::vector<std::string> expected = {
		"C:11",
		"L:(LoadSettings) Default enumeration index is out of bounds. Truncating.",
		"C:20",
		"C:15",
		"L:(LoadSettings) Warning: Unrecognized value 'purple' on key 'colour'\n\tUsing the default setting of 'blue'.",
		"C:20",
	};
	EXPECT_EQ(console.Events(), expected);

	console.Clear();
	value = 1;
	{
		// A bad default is reported even when the value to save is legal, but it has no influence
		// on what is written: index 1 is stored as green.
		IniWriter writer(*m_Config);
		writer.EnumValueEntry(L"colour", value, s_ColourNames, -1);
	}
	EXPECT_EQ(console.Lines(),
			  std::vector<std::string>{"(SaveSettings) Default enumeration index is out of bounds. Truncating."});
	EXPECT_NE(FileText().find("colour=green\n"), std::string::npos);
}

TEST_F(IniFileTest, IllegalEnumerationSaveWritesTheDefault)
{
	ConsoleCapture console;
	s32 value = 3; // one past the last name
	{
		IniWriter writer(*m_Config);
		// Saving can change the caller's variable: the illegal 3 is replaced by the default index
		// 1, and the name of that index goes into the file.
		writer.EnumValueEntry(L"colour", value, s_ColourNames, 1);
	}
	EXPECT_EQ(value, 1) << "the caller's field becomes the default";
	const std::vector<std::string> expected = {
		"C:15",
		"L:(SaveSettings) An illegal enumerated index was detected when saving 'colour'",
		"C:20",
		"C:15",
		"L:\tIllegal Value: 3\n\tUsing Default: 1 (green)\n\t",
		"C:20",
	};
	EXPECT_EQ(console.Events(), expected);
	EXPECT_NE(FileText().find("colour=green\n"), std::string::npos);
}

TEST_F(IniFileTest, EmptyEnumerationListStoresAnEmptyName)
{
	ConsoleCapture console;
	s32 value = 0;
	{
		IniWriter writer(*m_Config);
		// Cutting the default to the last index of an empty list gives 0 - 1 = -1. The value 0 is
		// then illegal too, becomes -1 and is stored as an empty name.
		writer.EnumValueEntry(L"colour", value, s_NoNames, 0);
	}
	EXPECT_EQ(value, -1);
	const std::vector<std::string> expected = {
		"(SaveSettings) Default enumeration index is out of bounds. Truncating.",
		"(SaveSettings) An illegal enumerated index was detected when saving 'colour'",
		"\tIllegal Value: 0\n\tUsing Default: -1 ()\n\t",
	};
	EXPECT_EQ(console.Lines(), expected);
	EXPECT_NE(FileText().find("colour=\n"), std::string::npos);

	console.Clear();
	IniReader reader(*m_Config);
	value = 5;
	reader.EnumValueEntry(L"colour", value, s_NoNames, 0);
	EXPECT_EQ(value, -1);
}

TEST_F(IniFileTest, RelativePathsInsideTheBase)
{
	const wxString base = Folder("base");
	SetRelativePathBase(wxDirName(base));

	wxFileName inside(base + L"/sub/game.iso");
	wxFileName direct(base + L"/bios.bin");
	wxFileName outside(Folder("other/file.bin"));
	wxFileName relative(L"some/../rel.bin");
	wxDirName insideDir(base + L"/memcards");
	wxDirName outsideDir(Folder("elsewhere"));
	wxDirName baseDir(base);
	{
		IniWriter writer(*m_Config);
		// The last argument asks for the path relative to the base. It takes effect only for paths
		// inside it; outside is written in full even with true.
		writer.Entry(L"inside", inside, wxFileName(), true);
		writer.Entry(L"direct", direct, wxFileName(), true);
		writer.Entry(L"outside", outside, wxFileName(), true);
		writer.Entry(L"relative", relative, wxFileName(), false);
		writer.Entry(L"absolute", inside, wxFileName(), false);
		writer.Entry(L"insideDir", insideDir, wxDirName(), true);
		writer.Entry(L"outsideDir", outsideDir, wxDirName(), true);
		writer.Entry(L"baseDir", baseDir, wxDirName(), true);
	}

	const std::string text = FileText();
	EXPECT_NE(text.find("inside=sub/game.iso\n"), std::string::npos) << text;
	EXPECT_NE(text.find("direct=bios.bin\n"), std::string::npos) << text;
	EXPECT_NE(text.find("outside=" + outside.GetFullPath().utf8_string() + "\n"), std::string::npos) << text;
	EXPECT_NE(text.find("relative=some/../rel.bin\n"), std::string::npos) << "relative names are written unchanged";
	EXPECT_NE(text.find("absolute=" + inside.GetFullPath().utf8_string() + "\n"), std::string::npos) << text;
	EXPECT_NE(text.find("insideDir=memcards"), std::string::npos) << text;
	EXPECT_NE(text.find("outsideDir=" + outsideDir.GetPath().utf8_string()), std::string::npos) << text;
	EXPECT_NE(text.find("baseDir=.\n"), std::string::npos) << "the base itself must not read back as unset";

	Open();
	wxFileName readInside, readOutside, readDirect;
	wxDirName readDir, readBase;
	{
		// Reading with the same base turns the relative names into full paths again. The base must
		// be unchanged since saving.
		IniReader reader(*m_Config);
		reader.Entry(L"baseDir", readBase, wxDirName(Folder("dflt")), true);
		reader.Entry(L"inside", readInside, wxFileName(), true);
		reader.Entry(L"direct", readDirect, wxFileName(), true);
		reader.Entry(L"outside", readOutside, wxFileName(), true);
		reader.Entry(L"insideDir", readDir, wxDirName(), true);
	}
	EXPECT_TRUE(readBase.SameAs(baseDir));
	EXPECT_EQ(readInside.GetFullPath(), inside.GetFullPath());
	EXPECT_EQ(readDirect.GetFullPath(), direct.GetFullPath());
	EXPECT_EQ(readOutside.GetFullPath(), outside.GetFullPath());
	EXPECT_TRUE(readDir.SameAs(insideDir));

	// An unset file stays unset; it does not become the base folder.
	Store("unset=\n");
	IniReader again(*m_Config);
	wxFileName unset(L"/somewhere/else.bin");
	again.Entry(L"unset", unset, wxFileName(), true);
	EXPECT_TRUE(unset.GetFullPath().empty()) << unset.GetFullPath();
}

TEST(IniPathTest, ContainmentAndRelativeForm)
{
	const wxDirName base(L"/data/tavri");
	EXPECT_TRUE(IsPathInsideFolder(wxFileName(L"/data/tavri/a/b/c.txt"), base));
	EXPECT_TRUE(IsPathInsideFolder(wxFileName(L"/data/tavri/c.txt"), base));
	// tavrix begins with the same letters as the base, so comparing plain strings would get this
	// wrong; whole folder names have to match.
	EXPECT_FALSE(IsPathInsideFolder(wxFileName(L"/data/tavrix/c.txt"), base));
	EXPECT_FALSE(IsPathInsideFolder(wxFileName(L"/data/c.txt"), base));
	EXPECT_FALSE(IsPathInsideFolder(wxFileName(L"rel/c.txt"), base));
	EXPECT_FALSE(IsPathInsideFolder(wxFileName(L"/data/tavri/c.txt"), wxDirName(L"rel")));

	EXPECT_EQ(MakePathRelativeToBase(wxFileName(L"/data/tavri/a/c.txt"), base), L"a/c.txt");
	EXPECT_EQ(MakePathRelativeToBase(wxFileName(L"/other/c.txt"), base), L"/other/c.txt");
	EXPECT_EQ(MakePathRelativeToBase(wxFileName(L"/data/tavri/c.txt"), wxDirName()), L"/data/tavri/c.txt");
}

TEST_F(IniFileTest, GroupsNestAsPaths)
{
	{
		IniWriter writer(*m_Config);
		IniGroupScope outer(writer, L"A");
		{
			// The inner scope adds B to the path, giving A/B, and its end returns to A. That is
			// why outer lands in [A] although it is written after the inner entry.
			IniGroupScope inner(writer, L"B");
			s32 value = 1;
			writer.Entry(L"inner", value);
		}
		s32 value = 2;
		writer.Entry(L"outer", value);
	}
	EXPECT_EQ(m_Config->GetPath(), L"");
	const std::string text = FileText();
	EXPECT_NE(text.find("[A]\nouter=2\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[A/B]\ninner=1\n"), std::string::npos) << text;
}

TEST(IniNoConfigTest, ReaderGivesDefaultsWriterDoesNothing)
{
	// The cast gives the null the type of a wxConfigBase pointer. With no configuration the keys
	// count as missing, so the FixedInt keeps its 77 here too.
	IniReader reader(static_cast<wxConfigBase*>(nullptr));
	EXPECT_TRUE(reader.IsLoading());
	bool flag = false;
	reader.Entry(L"k", flag, true);
	EXPECT_TRUE(flag);
	s32 number = 0;
	reader.Entry(L"k", number, 5);
	EXPECT_EQ(number, 5);
	FixedInt<100> scalar = FixedInt<100>::FromRaw(77);
	reader.Entry(L"k", scalar, FixedInt<100>(1));
	EXPECT_EQ(scalar.Raw, 77);
	s32 colour = 0;
	reader.EnumValueEntry(L"k", colour, s_ColourNames, 2);
	EXPECT_EQ(colour, 2);

	IniWriter writer(static_cast<wxConfigBase*>(nullptr));
	EXPECT_FALSE(writer.IsLoading());
	ConsoleCapture console;
	// An index past the list would be replaced and reported if there were a configuration to save
	// to.
	colour = 9;
	writer.EnumValueEntry(L"k", colour, s_ColourNames, 0);
	EXPECT_EQ(colour, 9) << "no configuration: nothing is checked or saved";
	EXPECT_TRUE(console.Events().empty());
}

TEST_F(IniFileTest, GroupScopeIsLeftWhenAnEntryThrows)
{
	IniWriter writer(*m_Config);
	try
	{
		// Unwinding destroys inner before outer, so the path goes back from A/B to A and then to
		// the root.
		IniGroupScope outer(writer, L"A");
		IniGroupScope inner(writer, L"B");
		throw std::runtime_error("entry failed");
	}
	catch (const std::runtime_error&)
	{
	}
	EXPECT_EQ(m_Config->GetPath(), L"");
}

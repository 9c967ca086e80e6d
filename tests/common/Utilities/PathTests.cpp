/*
 * Tests joining and normalising paths, and the folder type wxDirName, against literal results, the
 * current folder and the home folder. One test also creates and removes real folders under a
 * unique temporary name.
 */
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"

#include <cstdlib>

#include <wx/filefn.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

TEST(Path, CombineMakesFileNamesAbsolute)
{
	// The last argument overwrites any value the environment already has, so the expansion to
	// "sub" is certain.
	setenv("TAVRI_TEST_SUB", "sub", 1);
	const struct
	{
		const wchar_t* dir;
		const wchar_t* file;
		const wchar_t* expected;
	} cases[] = {
		{L"/base/dir", L"file.bin", L"/base/dir/file.bin"},
		{L"/base/dir/", L"file.bin", L"/base/dir/file.bin"},
		{L"/base/dir", L"../other/file.bin", L"/base/other/file.bin"},
		{L"/base/dir", L"./x/./y.txt", L"/base/dir/x/y.txt"},
		{L"/base/dir", L"$TAVRI_TEST_SUB/a.ini", L"/base/dir/sub/a.ini"},
		{L"/base/dir", L"/abs/../kept.bin", L"/abs/../kept.bin"}, // absolute: unchanged
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.file).utf8_string());
		EXPECT_EQ(Path::Combine(wxString(c.dir), wxString(c.file)), c.expected);
		// Runs the same row through the overload for path objects, which must agree with the
		// string one.
		EXPECT_EQ(Path::Combine(wxDirName(wxString(c.dir)), wxFileName(c.file)), c.expected);
	}

	const wxFileName combined = wxDirName(wxString(L"/base/dir")).Combine(wxFileName(L"../f.txt"));
	EXPECT_EQ(combined.GetFullPath(), L"/base/f.txt");
	EXPECT_EQ((wxDirName(wxString(L"/base")) + wxString(L"x/y.bin")).GetFullPath(), L"/base/x/y.bin");
}

TEST(Path, NormalizeResolvesAgainstTheCurrentFolder)
{
	const wxString cwd = wxGetCwd();
	// The "." is dropped and "b/.." cancels out, leaving a/c.txt below the current folder.
	EXPECT_EQ(Path::Normalize(wxString(L"a/./b/../c.txt")), cwd + L"/a/c.txt");
	EXPECT_EQ(Path::Normalize(wxString(L"/x/y/../z")), L"/x/z");
	const wxString home = wxGetHomeDir();
	EXPECT_EQ(Path::Normalize(wxString(L"~/f.cfg")), home + L"/f.cfg");

	EXPECT_EQ(Path::Normalize(wxDirName(wxString(L"rel/dir/.."))), cwd + L"/rel");
	EXPECT_EQ(Path::Normalize(wxDirName(wxString(L"/Mixed/Case"))), L"/Mixed/Case");
}

TEST(wxDirName, HoldsOnlyAFolder)
{
	const wxDirName dir(wxString(L"/some/folder"));
	EXPECT_EQ(dir.ToString(), L"/some/folder");
	EXPECT_EQ(dir.ToStringWithSeparator(), L"/some/folder/");
	EXPECT_TRUE(dir.IsAbsolute());
	EXPECT_EQ(wxDirName("/utf8/caf\xc3\xa9").ToString(), L"/utf8/caf\u00e9");
	EXPECT_EQ(wxDirName(wxFileName(L"/a/b/file.txt")).ToString(), L"/a/b");
	EXPECT_TRUE(dir == wxDirName(wxString(L"/some/folder/")));

	wxDirName rel(wxString(L"x/../y"));
	// Resolves against the given /root and not the current folder; "x/.." cancels out first.
	rel.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE, L"/root");
	EXPECT_EQ(rel.ToString(), L"/root/y");
}

TEST(wxDirName, MkdirAndRmdir)
{
	const wxString base = wxFileName::CreateTempFileName(L"tavri_dir");
	// Removes the file but keeps its unique name, which then serves as a folder.
	wxRemoveFile(base);
	wxDirName nested(base + L"/a/b");
	EXPECT_FALSE(nested.Exists());
	// Also creates the missing parents, base and base/a.
	EXPECT_TRUE(nested.Mkdir());
	EXPECT_TRUE(nested.Exists());
	// Removal goes from the deepest folder up, so each one is empty when its turn comes.
	EXPECT_TRUE(nested.Rmdir());
	EXPECT_TRUE(wxDirName(base + L"/a").Rmdir());
	EXPECT_TRUE(wxDirName(base).Rmdir());
}

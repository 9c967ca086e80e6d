/*
 * Checks how folder creation, settings overwrites and the applying of settings behave when the
 * file system refuses. Each case is a pair: a Permissions test builds a scratch tree with chosen
 * rights and starts its PermissionChild test by name through RunTestAsNobody, and the child does
 * the refused work and checks the errors. The scratch root's path is all that is handed over, so
 * both halves must agree on the names below it. A child test run by itself gets no folder and
 * skips.
 */
#include <gtest/gtest.h>

#include "AsNobody.h"
#include "ScratchDir.h"

#include "gui/AppFolders.h"
#include "gui/AppUserMode.h"

#include "System/CoreThreadScopes.h"

#include "Utilities/Exceptions.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// A file that cannot be opened reads as an empty string, so a deleted settings file would differ
// from its saved text.
std::string ReadFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// Polls every 10 ms for up to 1000 rounds, about ten seconds, then looks one last time, so a file
// that never comes ends in false and not in a hang.
bool WaitForFile(const fs::path& path)
{
	for (int i = 0; i < 1000 && !fs::exists(path); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return fs::exists(path);
}

// A scratch folder the unprivileged user can reach (its parents are 0755 or the world's temporary folder).
struct NobodyScratch
{
	ScratchDir dir{"tavri-perm"};
	NobodyScratch() { fs::permissions(dir.Root(), fs::perms(0755)); }
};

// ---------------------------------------------------------------------------------------------------------------------
// The portable test's folder check
// ---------------------------------------------------------------------------------------------------------------------
TEST(Permissions, FoldersThatCannotBeMadeOrWrittenAreListedAndARetryAfterAChmodPasses)
{
	NobodyScratch scratch;
	const fs::path program = scratch.dir.Path("program");
	fs::create_directories(program / "inis"); // there, but not writable to the user
	fs::permissions(program / "inis", fs::perms(0755));
	// Comes after inis is made: from here on the user can enter program but create nothing in it.
	fs::permissions(program, fs::perms(0555));
	fs::create_directories(scratch.dir.Path("signals"));
	fs::permissions(scratch.dir.Path("signals"), fs::perms(0777));

	// RunTestAsNobody returns only with the child's result, so the rights must be changed from a
	// second thread while the child waits.
	std::thread fixer(
		[&]
		{
			// The child reports its first pass; the rights are then fixed, as the user would before Retry.
			if (WaitForFile(scratch.dir.Path("signals/first-pass")))
			{
				// Both changes are needed: program for making the four missing folders, inis for
				// writing into the one that exists.
				fs::permissions(program, fs::perms(0777));
				fs::permissions(program / "inis", fs::perms(0777));
				// Written last, so the child cannot start its second pass before both rights are
				// in place.
				std::ofstream(scratch.dir.Path("signals/fixed")) << "";
			}
		});
	const int status = RunTestAsNobody("PermissionChild.FolderCheck", scratch.dir.Root().string());
	// Joined before the skip below, because destroying a joinable std::thread ends the process. If
	// the child never ran, this waits until WaitForFile gives up.
	fixer.join();
	if (status == -1)
		GTEST_SKIP() << "cannot run as another user here";
	EXPECT_EQ(status, 0);
}

// Makes two passes in one process: the first must fail in both ways, the second must succeed once
// the parent's thread has changed the rights.
TEST(PermissionChild, FolderCheck)
{
	const std::string dir = AsNobodyFolder();
	if (dir.empty())
		GTEST_SKIP() << "run by the permission tests only";
	const wxString program = wxString::FromUTF8(dir + "/program");
	wxString createFailed, accessFailed;
	EXPECT_FALSE(CheckFolderWriteAccess(wxDirName(program), createFailed, accessFailed));
	EXPECT_EQ(createFailed, L"The following folders are missing and cannot be created:\n\t" + program +
								L"/memcards\n\t" + program + L"/sstates\n\t" + program + L"/snaps\n\t" + program +
								L"/logs\n");
	// A folder that could not be made is not writable either: it is in both lists.
	EXPECT_EQ(accessFailed, L"The following folders exist, but are not writable:\n\t" + program + L"/inis\n\t" +
								program + L"/memcards\n\t" + program + L"/sstates\n\t" + program + L"/snaps\n\t" +
								program + L"/logs\n");

	std::ofstream(dir + "/signals/first-pass") << "";
	// Stops here when the signal never comes, since a second pass under the old rights would prove
	// nothing.
	ASSERT_TRUE(WaitForFile(dir + "/signals/fixed"));
	wxString again, againAccess;
	EXPECT_TRUE(CheckFolderWriteAccess(wxDirName(program), again, againAccess)) << again << againAccess;
	EXPECT_TRUE(again.IsEmpty() && againAccess.IsEmpty());
}

// ---------------------------------------------------------------------------------------------------------------------
// Overwriting the settings files
// ---------------------------------------------------------------------------------------------------------------------
TEST(Permissions, AnOverwriteThatMayNotDeleteOneFileDeletesNeither)
{
	NobodyScratch scratch;
	const fs::path inis = scratch.dir.Path("docs/inis");
	fs::create_directories(inis);
	fs::permissions(scratch.dir.Path("docs"), fs::perms(0777));
	fs::permissions(inis, fs::perms(0777)); // the folder would let the user delete both
	std::ofstream(inis / "Tavri_ui.ini") << "[GSWindow]\nZoom=100.00\n";
	std::ofstream(inis / "Tavri_vm.ini") << "[EmuCore]\nEnablePatches=enabled\n";
	fs::permissions(inis / "Tavri_ui.ini", fs::perms(0666));
	// On POSIX the right to delete comes from the folder, not the file, so with inis at 0777 a
	// plain delete would succeed. The refusal has to come from a look at the file's own mode.
	fs::permissions(inis / "Tavri_vm.ini", fs::perms(0444)); // marked read-only
	const std::string ui = ReadFile(inis / "Tavri_ui.ini");
	const std::string vm = ReadFile(inis / "Tavri_vm.ini");

	const int status = RunTestAsNobody("PermissionChild.Overwrite", scratch.dir.Root().string());
	if (status == -1)
		GTEST_SKIP() << "cannot run as another user here";
	EXPECT_EQ(status, 0);
	// The writable file matters most here: it would be gone if the files were deleted one by one
	// until the first refusal.
	EXPECT_EQ(ReadFile(inis / "Tavri_ui.ini"), ui);
	EXPECT_EQ(ReadFile(inis / "Tavri_vm.ini"), vm);
}

TEST(PermissionChild, Overwrite)
{
	const std::string dir = AsNobodyFolder();
	if (dir.empty())
		GTEST_SKIP() << "run by the permission tests only";
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(wxString::FromUTF8(dir + "/docs"));
	// With the default settings folder in use, the files are looked for in inis below the
	// documents folder set above.
	UserModeFolders.UseDefaultSettingsFolder = true;
	try
	{
		ChangeSettingsFolder(true);
		ADD_FAILURE() << "no exception";
	}
	catch (Exception::AccessDenied& ex)
	{
		EXPECT_EQ(ex.DiagMsg(), L"Failed to overwrite existing settings file; permission was denied.");
		EXPECT_EQ(ex.UserMsg(), L"Failed to overwrite existing settings file; permission was denied.");
		// Names the read-only file, not the writable one beside it.
		EXPECT_EQ(ex.m_stream_path, wxString::FromUTF8(dir + "/docs/inis/Tavri_vm.ini"));
	}
}
} // namespace

namespace
{
// ---------------------------------------------------------------------------------------------------------------------
// Applying the settings
// ---------------------------------------------------------------------------------------------------------------------
TEST(Permissions, AFolderThatCannotBeMadeStopsTheApplyAndItsPauseEnds)
{
	NobodyScratch scratch;
	fs::create_directories(scratch.dir.Path("docs"));
	// The documents folder exists but takes no new entries, so the folders the apply needs below
	// it cannot be made.
	fs::permissions(scratch.dir.Path("docs"), fs::perms(0555));
	const int status = RunTestAsNobody("PermissionChild.Apply", scratch.dir.Root().string());
	if (status == -1)
		GTEST_SKIP() << "cannot run as another user here";
	EXPECT_EQ(status, 0);
}

TEST(PermissionChild, Apply)
{
	const std::string dir = AsNobodyFolder();
	if (dir.empty())
		GTEST_SKIP() << "run by the permission tests only";
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(wxString::FromUTF8(dir + "/docs"));
	g_Conf = std::make_unique<AppConfiguration>();
	EXPECT_THROW(AppApplySettings(nullptr), Exception::CannotCreateStream);
	// The apply's pause scope has ended: a new one on this thread is the outermost again.
	CoreThreadPauseScope again;
	// Had the exception left the apply's scope open, this one would count as nested.
	EXPECT_FALSE(again.IsNested());
	g_Conf.reset();
}
} // namespace

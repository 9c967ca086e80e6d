// A read-only memory-card folder, tried by the unprivileged user: root may write anywhere.

#include <gtest/gtest.h>

#include "AsNobody.h"
#include "ScratchDir.h"

#include "IOP/McdFile.h"
#include "gui/panels/MemoryCardPanels.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(CardFolderPermissions, AReadOnlyFolderRefusesANewCardAndAFailedCopyLeavesNothing)
{
	ScratchDir scratch{"tavri-memcards-ro"};
	const fs::path folder = scratch.Path("cards");
	fs::create_directory(folder);
	// Written before the folder loses its write bits, since an owner other than root could not add
	// it afterwards.
	scratch.Write("cards/source.ps2", std::string(8650752, '\xff'));
	fs::permissions(scratch.Root(), fs::perms(0755));
	fs::permissions(folder, fs::perms(0555));
	const int status = RunTestAsNobody("CardFolderPermissionChild.Refusals", folder.string());
	// Given back before any return, so that the scratch folder can be emptied on the skip path
	// too.
	fs::permissions(folder, fs::perms(0755));
	if (status == -1)
		GTEST_SKIP() << "cannot run as another user here";
	EXPECT_EQ(status, 0);
	// Checked again from the parent, which also covers the card that the child only asked about.
	EXPECT_FALSE(fs::exists(folder / "copy.ps2"));
	EXPECT_FALSE(fs::exists(folder / "new card.ps2"));
}

// The child's half: it runs only as uid 65534, in the folder the parent prepared.
TEST(CardFolderPermissionChild, Refusals)
{
	// Empty unless the parent test started this run, so an ordinary run of the whole suite skips
	// here.
	const std::string child = AsNobodyFolder();
	if (child.empty())
		GTEST_SKIP() << "run by CardFolderPermissions";
	const wxString folder = wxString::FromUTF8(child);
	wxString reason;
	// The name itself is acceptable; only the folder's rights make it fail.
	EXPECT_FALSE(FileMcd_IsValidNewFileName(L"new card.ps2", folder, reason, 5));
	EXPECT_EQ(reason, L"The Operating-System prevents this file from being created");
	EXPECT_FALSE(CopyCardFile(folder + L"/source.ps2", folder + L"/copy.ps2"));
	EXPECT_FALSE(fs::exists(fs::path(child) / "copy.ps2"));
}

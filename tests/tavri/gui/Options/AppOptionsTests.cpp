/*
 * Pins the values that freshly made option records start with, then the small lookups and limits
 * built on those records. Most tests fill a local record and read it back. The folder test also
 * reads and flips the process-wide UserModeFolders, and the last test sets the process-wide
 * InstallationMode, so each of the two leaves its global at a value that later tests in the same
 * process can start from.
 */
#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "gui/AppOptions.h"

namespace
{
TEST(AppOptions, StartupRecordsAskForNothing)
{
	const StartupSwitches sw;
	EXPECT_FALSE(sw.ForceWizard || sw.ForceConsole || sw.PortableMode || sw.NoFastBoot || sw.SysAutoRun);
	EXPECT_TRUE(sw.IsoFile.IsEmpty());
	EXPECT_EQ(sw.SysAutoRunSource, CDVDsrc_NoDisc);

	const StartupOverrides ov;
	EXPECT_FALSE(ov.DisableSpeedhacks || ov.ApplyCustomGamefixes);
	EXPECT_EQ(ov.Gamefixes.bitset, 0u);
	EXPECT_EQ(ov.GsWindowMode, GsWinMode_Unspecified);
	EXPECT_FALSE(ov.SettingsFolder.IsOk());
	EXPECT_FALSE(ov.VmSettingsFile.IsOk());
	for (int id = 0; id < PluginId_Count; ++id)
		EXPECT_FALSE(ov.Filenames.Plugin(id).IsOk());
}

TEST(AppOptions, FramerateDefaults)
{
	const FramerateSettings fr;
	EXPECT_FALSE(fr.SkipOnLimit || fr.SkipOnTurbo);
	// Raw counts hundredths: 100 is 1.00, 200 is twice that and 50 is half.
	EXPECT_EQ(fr.NominalScalar.Raw, 100);
	EXPECT_EQ(fr.TurboScalar.Raw, 200);
	EXPECT_EQ(fr.SlomoScalar.Raw, 50);
}

TEST(AppOptions, GsWindowDefaults)
{
	const GsWindowSettings gs;
	EXPECT_TRUE(gs.CloseOnEsc);
	EXPECT_FALSE(gs.DefaultToFullscreen || gs.AlwaysHideMouse || gs.DisableResizeBorders);
	EXPECT_TRUE(gs.DisableScreenSaver);
	EXPECT_EQ(gs.AspectRatio, AspectRatio_4_3);
	EXPECT_STREQ(AspectRatioNames[gs.AspectRatio], L"4:3");
	// The name table has one entry more than there are ratios, and that last one is null, so a
	// loop can stop there without a count.
	EXPECT_EQ(AspectRatioNames[AspectRatio_MaxCount], nullptr);
	EXPECT_EQ(gs.Zoom.Raw, 10000);
	EXPECT_EQ(gs.StretchY.Raw, 10000);
	EXPECT_EQ(gs.OffsetX.Raw, 0);
	EXPECT_EQ(gs.OffsetY.Raw, 0);
	EXPECT_EQ(gs.WindowSize, wxSize(640, 480));
	EXPECT_EQ(gs.WindowPos, wxPoint(-1, -1));
	EXPECT_FALSE(gs.IsMaximized || gs.IsFullscreen);
	EXPECT_TRUE(gs.IsToggleFullscreenOnDoubleClick);
}

TEST(AppOptions, ClampScalarPercent)
{
	struct Case
	{
		s32 in, out;
	};
	// 0.03 -> 0.05, 20.00 -> 10.00, 1.00 unchanged, both bounds kept.
	for (const Case c : {Case{3, 5}, Case{2000, 1000}, Case{100, 100}, Case{5, 5}, Case{1000, 1000}, Case{-7, 5}})
	{
		FramerateSettings fr;
		// All three scalars get the same input, so a clamp that skipped one of them would show.
		fr.NominalScalar.Raw = c.in;
		fr.TurboScalar.Raw = c.in;
		fr.SlomoScalar.Raw = c.in;
		ClampScalarPercent(fr);
		EXPECT_EQ(fr.NominalScalar.Raw, c.out) << c.in;
		EXPECT_EQ(fr.TurboScalar.Raw, c.out) << c.in;
		EXPECT_EQ(fr.SlomoScalar.Raw, c.out) << c.in;
	}
}

TEST(AppOptions, PluginIsTheIdPlusFirstFileName)
{
	FileNameSettings names;
	// Slot 0 is the BIOS and plug-in id p sits in slot p + 1: the GS in slot 1, DEV9 in slot 7.
	names[0] = wxFileName(L"bios.bin");
	names[1] = wxFileName(L"gs.so");
	names[7] = wxFileName(L"dev9.so");
	EXPECT_EQ(names.Bios.GetFullName(), L"bios.bin");
	EXPECT_EQ(names.Plugin(PluginId_GS).GetFullName(), L"gs.so");
	EXPECT_EQ(names.Plugin(PluginId_DEV9).GetFullName(), L"dev9.so");
	// Equal addresses show that Plugin returns the slot itself, not a copy.
	EXPECT_EQ(&names.Plugin(0), &names[1]);
}

TEST(AppOptions, FolderTable)
{
	FolderSettings f;
	// 0x3F is six set bits, one for each of the folders 3 to 8.
	EXPECT_EQ(f.UseDefaultFlags, 0x3Fu) << "a fresh record follows every default";
	f.Bios = wxDirName(L"/b");
	f.Snapshots = wxDirName(L"/sn");
	f.Savestates = wxDirName(L"/sv");
	f.MemoryCards = wxDirName(L"/mc");
	f.Logs = wxDirName(L"/logs");
	f.Langs = wxDirName(L"/langs");
	EXPECT_EQ(&f.Folder(FolderId_Bios), &f.Bios);
	EXPECT_EQ(&f.Folder(4), &f.Snapshots);
	EXPECT_EQ(&f.Folder(5), &f.Savestates);
	EXPECT_EQ(&f.Folder(6), &f.MemoryCards);
	EXPECT_EQ(&f.Folder(7), &f.Logs);
	EXPECT_EQ(&f.Folder(8), &f.Langs);
	// Folders 0, 1, 2 and 9 are not kept in the record: they resolve to the shared
	// UserModeFolders.
	EXPECT_EQ(&f.Folder(0), &UserModeFolders.PluginsFolder);
	EXPECT_EQ(&f.Folder(1), &UserModeFolders.SettingsFolder);
	EXPECT_EQ(&f.Folder(2), &UserModeFolders.ThemesFolder);
	EXPECT_EQ(&f.Folder(9), &UserModeFolders.DocumentsFolder);

	// Folder n of 3..8 uses bit n-3.
	for (int n = 3; n <= 8; ++n)
	{
		// For n = 5 the mask is 1 << 2 = 4, and only folder 5 may then report a default.
		f.UseDefaultFlags = 1u << (n - 3);
		for (int m = 3; m <= 8; ++m)
			EXPECT_EQ(f.IsDefault(m), m == n) << n << " " << m;
	}
	f.UseDefaultFlags = ~0u;
	// Every bit is set here, so this answer cannot come from the mask.
	EXPECT_FALSE(f.IsDefault(FolderId_Documents));
	EXPECT_TRUE(f.IsDefault(FolderId_Logs));

	// The plug-ins folder follows its own shared flag: the mask is still all ones when the answer
	// turns false.
	UserModeFolders.UseDefaultPluginsFolder = false;
	EXPECT_FALSE(f.IsDefault(0));
	UserModeFolders.UseDefaultPluginsFolder = true;
	EXPECT_TRUE(f.IsDefault(0));

	// Any id outside 1-9 is the plug-ins folder.
	EXPECT_EQ(&f.Folder(10), &UserModeFolders.PluginsFolder);
	EXPECT_EQ(&f.Folder(-1), &UserModeFolders.PluginsFolder);
	UserModeFolders.UseDefaultPluginsFolder = false;
	EXPECT_FALSE(f.IsDefault(-1));
	UserModeFolders.UseDefaultPluginsFolder = true;
	EXPECT_TRUE(f.IsDefault(12));
}

TEST(AppOptions, InstallationModeAndPresets)
{
	EXPECT_FALSE(IsPortableInstall());
	InstallationMode = InstallMode_Portable;
	EXPECT_TRUE(IsPortableInstall());
	// Leaves the process in a mode that is not portable, which the first check of this test also
	// relies on.
	InstallationMode = InstallMode_Registered;
	EXPECT_EQ(HighestPresetIndex(), 5);
}
} // namespace

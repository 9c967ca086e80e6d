// The EE/IOP, VUs and GS pages of the emulation settings: what they show of a configuration, what they apply
// (the control words bit by bit, the clamp bits, the frame-rate and skip settings), Restore Defaults, a host without
// SSE2, and the preset preview through the dialog.

#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "TavriTestApp.h"
#include "XTestInput.h"

#include "gui/AppOptions.h"
#include "gui/dialogs/ConfigurationDialog.h"
#include "gui/panels/CpuPages.h"
#include "gui/panels/GsPage.h"

#include "Utilities/Exceptions.h"
#include "Utilities/gui/HelperControls.h"

#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace
{
// Every test starts from a default AppConfiguration and puts the caller's settings back
// afterwards, so tests can overwrite g_Conf freely. Pages are children of one dialog that is never
// shown, and the tests call their methods directly.
class ProcessorPages : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		// The copy has to be taken before the next line resets g_Conf, or TearDown would restore
		// defaults instead of the earlier settings.
		m_saved = std::make_unique<AppConfiguration>(*g_Conf);
		*g_Conf = AppConfiguration();
		// A host with SSE2 unless a test says otherwise (the test program never identifies its processor).
		CpuPagesHostHasSse2 = [] { return true; };
		host = new wxDialog(nullptr, wxID_ANY, L"pages");
	}
	void TearDown() override
	{
		host->Destroy();
		// Destroy only queues a top-level window for deletion. Pumping events lets the dialog and
		// its pages go while the test's configuration and SSE2 hook are still in place.
		PumpEvents(20);
		CpuPagesHostHasSse2 = m_savedSse2;
		*g_Conf = *m_saved;
	}
	// The host owns the page, so the reference stays valid until the host or the page itself is
	// destroyed, and callers must not delete it.
	template <class Page>
	Page& Make()
	{
		auto* page = new Page(host);
		PumpEvents(20);
		return *page;
	}
	// ASSERT_EQ in a helper leaves only the helper: a selection that did not take is reported as a
	// failure, but the calling test carries on.
	static void Select(RadioChoicePanel& radio, int item)
	{
		radio.SetSelection(item);
		ASSERT_EQ(radio.GetSelection(), item);
	}
	// Sends a made-up click through the button's own handler. Command events travel up to the
	// parents, so a handler bound on the page gets it too, and ProcessEvent returns only after the
	// handlers have run, so callers can check the result at once.
	static void PressRestoreDefaults(wxWindow& page, int* skipped = nullptr)
	{
		wxWindow* button = page.FindWindow(RestoreDefaultsButtonId);
		ASSERT_NE(button, nullptr);
		EXPECT_EQ(button->GetName(), L"button");
		EXPECT_EQ(button->GetLabel(), L"Restore Defaults");
		wxCommandEvent click(wxEVT_BUTTON, RestoreDefaultsButtonId);
		click.SetEventObject(button);
		button->GetEventHandler()->ProcessEvent(click);
		(void)skipped;
	}

	wxDialog* host = nullptr;
	// Looks g_Conf up on each call, so it reads and writes the live settings that the pages also
	// use.
	EmuSettings::RecompilerOptions& Rec() { return g_Conf->VmSettings.Cpu.Recompiler; }

private:
	std::unique_ptr<AppConfiguration> m_saved;
	// Initialised when the fixture is constructed, which is before SetUp replaces the hook, so it
	// holds the original function.
	bool (*m_savedSse2)() = CpuPagesHostHasSse2;
};

// --------------------------------------------------------------------------------------------------------------------
// Rounding and clamping
// --------------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorPages, TheFpuSubPanelWritesTheControlWordAndTheClampBitsThenTheSanityRule)
{
	EeIopPage& page = Make<EeIopPage>();
	FpuRoundClampPanel& fpu = page.GetAdvanced();
	EXPECT_EQ(fpu.GetName(), L"AdvancedOptionsFPU");
	EXPECT_EQ(fpu.GetRoundPanel().GetItemCount(), 4u);
	EXPECT_EQ(fpu.GetRoundPanel().GetItem(3).Label, L"Chop / Zero");
	EXPECT_EQ(fpu.GetRoundPanel().GetDefaultItem(), 3);
	EXPECT_EQ(fpu.GetClampPanel().GetItem(2).Label, L"Extra + Preserve Sign");
	EXPECT_EQ(fpu.GetClampPanel().GetItem(3).Label, L"Full");
	EXPECT_EQ(fpu.GetClampPanel().GetDefaultItem(), 1);

	// The rounding item goes into bits 13-14 on top of 0x9FC0, which has flush-to-zero,
	// denormals-are-zero and the exception masks set: item 1 adds 0x2000 and gives 0xBFC0, item 3
	// adds 0x6000 and gives 0xFFC0. The clamp items build on each other: 1 sets overflow, 2 adds
	// extra, 3 adds full.
	const struct
	{
		int round, clamp;
		u32 word;
		bool overflow, extra, full;
	} cases[] = {
		{3, 1, 0xFFC0, true, false, false}, {0, 1, 0x9FC0, true, false, false}, {1, 0, 0xBFC0, false, false, false},
		{2, 2, 0xDFC0, true, true, false},  {3, 3, 0xFFC0, true, true, true},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.round) + "/" + std::to_string(c.clamp));
		// A word with denormals-are-zero, flush-to-zero and exception flags as the user's file may hold it.
		g_Conf->VmSettings.Cpu.sseMXCSR = 0x1F85;
		// All three bits start off, so any that is on afterwards was set by Apply. The starting
		// word ends in 0x85 while every expected word ends in 0xC0, so the two low flag bits must
		// have been dropped as well.
		Rec().fpuOverflow = Rec().fpuExtraOverflow = Rec().fpuFullMode = false;
		Rec().vuOverflow = true;
		Select(fpu.GetRoundPanel(), c.round);
		Select(fpu.GetClampPanel(), c.clamp);
		fpu.Apply();
		EXPECT_EQ(g_Conf->VmSettings.Cpu.sseMXCSR, c.word);
		EXPECT_EQ(bool(Rec().fpuOverflow), c.overflow);
		EXPECT_EQ(bool(Rec().fpuExtraOverflow), c.extra);
		EXPECT_EQ(bool(Rec().fpuFullMode), c.full);
		EXPECT_TRUE(Rec().vuOverflow) << "the VU bits are the other panel's";
	}

	// The sanity rule runs after: it cleans the VU word too.
	g_Conf->VmSettings.Cpu.sseVUMXCSR = 0xFFFF;
	// The FPU panel's own Apply also corrects the VU word. From 0xFFFF only the low six bits
	// disappear; the rounding mode, the masks and the two denormal bits stay, which leaves 0xFFC0.
	fpu.Apply();
	EXPECT_EQ(g_Conf->VmSettings.Cpu.sseVUMXCSR, 0xFFC0u);

	// The preview: the rounding mode of bits 13-14 whatever the denormal bits, the highest clamp bit set.
	AppConfiguration conf;
	conf.VmSettings.Cpu.sseMXCSR = 0x5F80; // round 2, no DAZ, no FTZ
	conf.VmSettings.Cpu.Recompiler.fpuOverflow = false;
	conf.VmSettings.Cpu.Recompiler.fpuFullMode = true;
	// The preview fills the controls from the local conf. Full mode without overflow still shows
	// item 3, because the highest bit decides.
	fpu.PreviewConfig(conf, 0);
	EXPECT_EQ(fpu.GetRoundPanel().GetSelection(), 2);
	EXPECT_EQ(fpu.GetClampPanel().GetSelection(), 3);
	// Apply works from the controls, not from conf: item 2 adds 0x4000 to 0x9FC0, so the result is
	// 0xDFC0 although the previewed word was 0x5F80.
	fpu.Apply();
	EXPECT_EQ(g_Conf->VmSettings.Cpu.sseMXCSR, 0xDFC0u) << "denormals-are-zero and flush-to-zero on again";
}

TEST_F(ProcessorPages, TheVuSubPanelSetsItsThreeClampBitsAndNeverUnderflow)
{
	VuPage& page = Make<VuPage>();
	VuRoundClampPanel& vu = page.GetAdvanced();
	EXPECT_EQ(vu.GetName(), L"AdvancedOptionsVU");
	EXPECT_EQ(vu.GetClampPanel().GetItem(2).Label, L"Extra");
	EXPECT_EQ(vu.GetClampPanel().GetItem(3).Label, L"Extra + Preserve Sign");

	// Each clamp item keeps the bits of the items below it, so item 2 means overflow and extra,
	// and item 3 adds sign. Rounding stays at item 0 throughout, which is why the word is 0x9FC0
	// in every pass.
	const struct
	{
		int clamp;
		bool overflow, extra, sign;
	} cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, false}, {3, true, true, true}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.clamp);
		Select(vu.GetRoundPanel(), 0);
		Select(vu.GetClampPanel(), c.clamp);
		vu.Apply();
		EXPECT_EQ(g_Conf->VmSettings.Cpu.sseVUMXCSR, 0x9FC0u);
		EXPECT_EQ(bool(Rec().vuOverflow), c.overflow);
		EXPECT_EQ(bool(Rec().vuExtraOverflow), c.extra);
		EXPECT_EQ(bool(Rec().vuSignOverflow), c.sign);
		EXPECT_FALSE(Rec().vuUnderflow);
	}

	// Sign overflow without extra shows item 3, and applying it unchanged writes all three bits.
	Rec().vuOverflow = true;
	Rec().vuExtraOverflow = false;
	Rec().vuSignOverflow = true;
	// OnSettingsApplied goes the opposite way to Apply: it loads the controls from g_Conf. The
	// sign bit alone is enough to choose item 3, and the Apply below then fills in the missing
	// extra bit.
	vu.OnSettingsApplied();
	EXPECT_EQ(vu.GetClampPanel().GetSelection(), 3);
	vu.Apply();
	EXPECT_TRUE(Rec().vuOverflow && Rec().vuExtraOverflow && Rec().vuSignOverflow);
}

// --------------------------------------------------------------------------------------------------------------------
// EE/IOP and VUs
// --------------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorPages, TheEngineChoicesShowAndApplyTheRecompilerBits)
{
	EeIopPage& ee = Make<EeIopPage>();
	VuPage& vus = Make<VuPage>();
	EXPECT_EQ(ee.GetEePanel().GetItem(1).Label, L"Recompiler");
	EXPECT_EQ(vus.GetVu0Panel().GetItem(1).Label, L"microVU Recompiler");
	EXPECT_EQ(vus.GetVu1Panel().GetItem(2).Label, L"superVU Recompiler [legacy]");

	// VU preview: off shows the interpreter whatever microVU says.
	const struct
	{
		bool enabled, microVU;
		int item;
	} vuCases[] = {{false, true, 0}, {false, false, 0}, {true, true, 1}, {true, false, 2}};
	for (const auto& c : vuCases)
	{
		SCOPED_TRACE(std::to_string(c.enabled) + std::to_string(c.microVU));
		Rec().EnableVU0 = c.enabled;
		Rec().UseMicroVU0 = c.microVU;
		// VU1 gets the opposite enable bit, so a page that read VU0's bit for both panels would
		// fail. With VU0 on and microVU off, VU0 shows item 2 while VU1 shows item 0.
		Rec().EnableVU1 = !c.enabled;
		Rec().UseMicroVU1 = c.microVU;
		vus.OnSettingsApplied();
		EXPECT_EQ(vus.GetVu0Panel().GetSelection(), c.item);
		EXPECT_EQ(vus.GetVu1Panel().GetSelection(), c.enabled ? 0 : (c.microVU ? 1 : 2));
	}
	// VU apply: item 2 is SuperVU.
	const struct
	{
		int item;
		bool enabled, microVU;
	} applyCases[] = {{0, false, false}, {1, true, true}, {2, true, false}};
	for (const auto& c : applyCases)
	{
		SCOPED_TRACE(c.item);
		// The microVU bit starts as the opposite of what is expected, so Apply has to write it in
		// every case, even for the interpreter, where it must end up off.
		Rec().UseMicroVU0 = !c.microVU;
		Select(vus.GetVu0Panel(), c.item);
		Select(vus.GetVu1Panel(), c.item);
		vus.Apply();
		EXPECT_EQ(bool(Rec().EnableVU0), c.enabled);
		EXPECT_EQ(bool(Rec().UseMicroVU0), c.microVU);
		EXPECT_EQ(bool(Rec().EnableVU1), c.enabled);
		EXPECT_EQ(bool(Rec().UseMicroVU1), c.microVU);
	}

	// EE/IOP.
	for (bool on : {false, true})
	{
		// EE and IOP always hold opposite values, which catches a mix-up between them. For on =
		// false the page shows EE item 0 and IOP item 1; both are then flipped and the cache box
		// is ticked, so Apply must leave EE on, IOP off and the cache on.
		SCOPED_TRACE(on);
		Rec().EnableEE = on;
		Rec().EnableIOP = !on;
		Rec().EnableEECache = on;
		ee.OnSettingsApplied();
		EXPECT_EQ(ee.GetEePanel().GetSelection(), on ? 1 : 0);
		EXPECT_EQ(ee.GetIopPanel().GetSelection(), on ? 0 : 1);
		EXPECT_EQ(ee.GetEeCacheBox().GetValue(), on);
		Select(ee.GetEePanel(), on ? 0 : 1);
		Select(ee.GetIopPanel(), on ? 1 : 0);
		ee.GetEeCacheBox().SetValue(!on);
		ee.Apply();
		EXPECT_EQ(bool(Rec().EnableEE), !on);
		EXPECT_EQ(bool(Rec().EnableIOP), on);
		EXPECT_EQ(bool(Rec().EnableEECache), !on);
	}
	EXPECT_EQ(ee.GetEeCacheBox().GetCheckBox()->GetLabel(), L"Enable EE Cache (Slower)");
}

TEST_F(ProcessorPages, RestoreDefaultsChoosesTheRecompilersWhereTheyCanRunAndWritesNothing)
{
	for (bool sse2 : {true, false})
	{
		SCOPED_TRACE(sse2);
		// The hook is set before the pages are made, because their enabled states are checked
		// right after construction. The unary plus turns each lambda into a plain function
		// pointer; the two lambdas have different types, and the conditional needs a common one.
		CpuPagesHostHasSse2 = sse2 ? +[] { return true; } : +[] { return false; };
		*g_Conf = AppConfiguration();
		EeIopPage& ee = Make<EeIopPage>();
		VuPage& vus = Make<VuPage>();
		// Without SSE2 the EE group and both VU recompiler items are off; the IOP and the interpreters stay.
		EXPECT_EQ(ee.GetEePanel().IsThisEnabled(), sse2);
		EXPECT_TRUE(ee.GetIopPanel().IsThisEnabled());
		for (RadioChoicePanel* radio : {&vus.GetVu0Panel(), &vus.GetVu1Panel()})
		{
			// Button 0 is the interpreter, which stays available on either kind of host; buttons 1
			// and 2 are the microVU and superVU recompilers.
			EXPECT_TRUE(radio->GetButton(0)->IsThisEnabled());
			EXPECT_EQ(radio->GetButton(1)->IsThisEnabled(), sse2);
			EXPECT_EQ(radio->GetButton(2)->IsThisEnabled(), sse2);
		}

		// Nearly every control is moved away from its default first, so that the button has
		// something to change. Items that are disabled can still be chosen from code, as VU0's
		// item 2 is here without SSE2.
		Select(ee.GetEePanel(), 0);
		Select(ee.GetIopPanel(), 0);
		ee.GetEeCacheBox().SetValue(true);
		Select(ee.GetAdvanced().GetRoundPanel(), 0);
		Select(ee.GetAdvanced().GetClampPanel(), 3);
		Select(vus.GetVu0Panel(), 2);
		Select(vus.GetVu1Panel(), 0);
		Select(vus.GetAdvanced().GetRoundPanel(), 1);
		Select(vus.GetAdvanced().GetClampPanel(), 0);
		// Taken after the controls were changed but before the clicks; comparing against it shows
		// that Restore Defaults alters only the controls until Apply is called.
		const AppConfiguration before(*g_Conf);
		PressRestoreDefaults(ee);
		PressRestoreDefaults(vus);
		// The defaults depend on the host: the EE and both VUs fall back to item 0, the
		// interpreter, when SSE2 is missing, while the IOP goes to its recompiler either way.
		EXPECT_EQ(ee.GetEePanel().GetSelection(), sse2 ? 1 : 0);
		EXPECT_EQ(ee.GetIopPanel().GetSelection(), 1);
		EXPECT_TRUE(ee.GetEeCacheBox().GetValue()) << "the cache box is kept";
		EXPECT_EQ(vus.GetVu0Panel().GetSelection(), sse2 ? 1 : 0);
		EXPECT_EQ(vus.GetVu1Panel().GetSelection(), sse2 ? 1 : 0);
		// The two advanced panels have different classes, so both are cast to their shared base to
		// form one list.
		for (RoundClampPanelBase* sub : {static_cast<RoundClampPanelBase*>(&ee.GetAdvanced()),
										 static_cast<RoundClampPanelBase*>(&vus.GetAdvanced())})
		{
			EXPECT_EQ(sub->GetRoundPanel().GetSelection(), 3);
			EXPECT_EQ(sub->GetClampPanel().GetSelection(), 1);
		}
		EXPECT_TRUE(g_Conf->VmSettings.Cpu == before.VmSettings.Cpu) << "nothing written";
		// Child windows are deleted at once, so ee and vus must not be used after this. The next
		// pass builds new pages under the same host with the other hook in place.
		ee.Destroy();
		vus.Destroy();
		PumpEvents(20);
	}
}

TEST_F(ProcessorPages, TheHeadingsEndInABlank)
{
	EeIopPage& ee = Make<EeIopPage>();
	VuPage& vus = Make<VuPage>();
	for (wxWindow* page : {static_cast<wxWindow*>(&ee), static_cast<wxWindow*>(&vus)})
	{
		// The heading has to be the page's first child. Any other kind of window there makes the
		// cast null and stops the test.
		auto* heading = dynamic_cast<WrapTextLabel*>(page->GetChildren().GetFirst()->GetData());
		ASSERT_NE(heading, nullptr);
		EXPECT_EQ(heading->GetLabel(), L"Notice: Most games are fine with the default options. ");
	}
}

// --------------------------------------------------------------------------------------------------------------------
// GS
// --------------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorPages, TheRatesRoundTripAndTheScalarsAreClamped)
{
	// The raw value counts hundredths, so 5994 is shown as 59.94. 5905 checks that the zero after
	// the point is kept: 59.05, not 59.5. Both are set before the page is made, because the fields
	// are read straight after construction.
	g_Conf->VmSettings.GS.FramerateNTSC = FixedInt<100>::FromRaw(5994);
	g_Conf->VmSettings.GS.FrameratePAL = FixedInt<100>::FromRaw(5905);
	GsPage& page = Make<GsPage>();
	FrameRatePanel& rate = page.GetFrameRate();
	EXPECT_EQ(rate.GetNtsc().GetValue(), L"59.94");
	EXPECT_EQ(rate.GetPal().GetValue(), L"59.05");
	EXPECT_FALSE(rate.GetNtsc().IsThisEnabled());
	EXPECT_FALSE(rate.GetPal().IsThisEnabled());
	EXPECT_EQ(rate.GetNominal().GetName(), L"wxSpinCtrl");
	EXPECT_EQ(rate.GetNominal().GetMin(), 10);
	EXPECT_EQ(rate.GetSlomo().GetMin(), 1);
	EXPECT_EQ(rate.GetTurbo().GetMax(), 1000);
	EXPECT_EQ(rate.GetNominal().GetValue(), 100);
	EXPECT_EQ(rate.GetSlomo().GetValue(), 50);
	EXPECT_EQ(rate.GetTurbo().GetValue(), 200);

	// The stored rates are spoiled after the page has loaded them. Getting 5994 and 5905 back
	// therefore proves that Apply parses the text fields, even though they are disabled.
	g_Conf->VmSettings.GS.FramerateNTSC = FixedInt<100>::FromRaw(1);
	g_Conf->VmSettings.GS.FrameratePAL = FixedInt<100>::FromRaw(1);
	// The spin control accepts 3 because its minimum is 1; the lower limit of 5 is enforced only
	// in Apply. 250 and 1000 pass through unchanged.
	rate.GetSlomo().SetValue(3);
	rate.GetNominal().SetValue(250);
	rate.GetTurbo().SetValue(1000);
	// The box has the opposite sense to the setting: ticked means FrameLimitEnable becomes false.
	rate.GetDisableLimiter().SetValue(true);
	rate.Apply();
	EXPECT_EQ(g_Conf->VmSettings.GS.FramerateNTSC.Raw, 5994);
	EXPECT_EQ(g_Conf->VmSettings.GS.FrameratePAL.Raw, 5905);
	EXPECT_EQ(g_Conf->Framerate.SlomoScalar.Raw, 5) << "clamped to 5 percent";
	EXPECT_EQ(g_Conf->Framerate.NominalScalar.Raw, 250);
	EXPECT_EQ(g_Conf->Framerate.TurboScalar.Raw, 1000);
	EXPECT_FALSE(g_Conf->VmSettings.GS.FrameLimitEnable);

	// The GS worker's switches.
	page.GetSyncMtgs().SetValue(true);
	page.Apply();
	EXPECT_TRUE(g_Conf->VmSettings.GS.SynchronousMTGS);
	EXPECT_FALSE(g_Conf->VmSettings.GS.DisableOutput);
}

TEST_F(ProcessorPages, ARateThatDoesNotParseRefusesWithBothTexts)
{
	GsPage& page = Make<GsPage>();
	FrameRatePanel& rate = page.GetFrameRate();
	// ChangeValue sets the text without sending a text event, and it works on these disabled
	// fields. Only the PAL text is bad, yet the diagnostic message must quote both inputs.
	rate.GetNtsc().ChangeValue(L"59.94");
	rate.GetPal().ChangeValue(L"fifty");
	try
	{
		rate.Apply();
		// Reached only when Apply returns normally. The try block is used instead of EXPECT_THROW
		// so that the exception's panel and texts can be examined.
		ADD_FAILURE() << "no refusal";
	}
	catch (Exception::CannotApplySettings& ex)
	{
		EXPECT_EQ(ex.RefusingPanel, &rate);
		EXPECT_TRUE(ex.ShowMessage);
		EXPECT_EQ(ex.UserMsg(), L"Error while parsing either NTSC or PAL framerate settings.  Settings must be valid "
								L"floating point numerics.");
		EXPECT_EQ(ex.DiagMsg(), L"Error while parsing either NTSC or PAL framerate settings.\n\tNTSC Input = "
								L"59.94\n\tPAL Input  = fifty");
	}
}

TEST_F(ProcessorPages, TheSkipModesAsTheTableGivesThem)
{
	GsPage& page = Make<GsPage>();
	FrameSkipModePanel& skip = page.GetFrameSkip();
	EXPECT_EQ(skip.GetModes().GetDefaultItem(), -1);
	EXPECT_EQ(skip.GetFramesToDraw().GetMax(), 100);
	// Mode 0 turns everything off and mode 2 turns everything on. Mode 1 sets only the turbo flag
	// and leaves FrameSkipEnable as it was, which is why it appears twice, once for each earlier
	// value.
	const struct
	{
		int mode;
		bool enableBefore;
		bool onLimit, onTurbo, enable;
	} cases[] = {
		{0, true, false, false, false}, {1, true, false, true, true},    {1, false, false, true, false},
		{2, false, true, true, true},   {0, false, false, false, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.enableBefore));
		g_Conf->VmSettings.GS.FrameSkipEnable = c.enableBefore;
		Select(skip.GetModes(), c.mode);
		// The two frame counts are written in every mode, even when skipping is off; 100 is the
		// top of the range.
		skip.GetFramesToDraw().SetValue(7);
		skip.GetFramesToSkip().SetValue(100);
		skip.Apply();
		EXPECT_EQ(g_Conf->Framerate.SkipOnLimit, c.onLimit);
		EXPECT_EQ(g_Conf->Framerate.SkipOnTurbo, c.onTurbo);
		EXPECT_EQ(g_Conf->VmSettings.GS.FrameSkipEnable, c.enable);
		EXPECT_EQ(g_Conf->VmSettings.GS.FramesToDraw, 7);
		EXPECT_EQ(g_Conf->VmSettings.GS.FramesToSkip, 100);
	}

	// Turbo-only after constant skipping keeps the machine's switch on.
	Select(skip.GetModes(), 2);
	skip.Apply();
	// Mode 2 has just switched FrameSkipEnable on, and mode 1 does not touch it, so it is still on
	// after the second Apply.
	Select(skip.GetModes(), 1);
	skip.Apply();
	EXPECT_TRUE(g_Conf->VmSettings.GS.FrameSkipEnable);

	// Limit without turbo shows constant skipping and is written back with both.
	g_Conf->Framerate.SkipOnLimit = true;
	g_Conf->Framerate.SkipOnTurbo = false;
	skip.OnSettingsApplied();
	EXPECT_EQ(skip.GetModes().GetSelection(), 2);
	skip.Apply();
	EXPECT_TRUE(g_Conf->Framerate.SkipOnTurbo);
}

// --------------------------------------------------------------------------------------------------------------------
// Presets through the dialog
// --------------------------------------------------------------------------------------------------------------------
TEST_F(ProcessorPages, PresetsDisableThePagesAndSubPanelsButNotTheLimiterSwitch)
{
	g_Conf->EnablePresets = false;
	// Each entry carries a function that builds its page under the parent the dialog passes in.
	// The order here is the page index used in the casts below.
	auto* dialog = new SysConfigDialog(nullptr, {{L"EE/IOP", -1, [](wxWindow* b) { return new EeIopPage(b); }},
												 {L"VUs", -1, [](wxWindow* b) { return new VuPage(b); }},
												 {L"GS", -1, [](wxWindow* b) { return new GsPage(b); }}});
	PumpEvents(30);
	auto* ee = dynamic_cast<EeIopPage*>(dialog->GetListBook()->GetPage(0));
	auto* vus = dynamic_cast<VuPage*>(dialog->GetListBook()->GetPage(1));
	auto* gs = dynamic_cast<GsPage*>(dialog->GetListBook()->GetPage(2));
	ASSERT_TRUE(ee && vus && gs);
	EXPECT_TRUE(ee->IsThisEnabled() && ee->GetAdvanced().IsThisEnabled());
	EXPECT_TRUE(gs->GetFrameRate().GetNominal().IsThisEnabled());

	// The user's unapplied limiter choice survives the preview.
	gs->GetFrameRate().GetDisableLimiter().SetValue(true);
	// Setting a wxCheckBox from code raises no event, so the event a user's click would send is
	// built by hand. It carries the new state as its int, which is where a handler's IsChecked
	// looks.
	const auto toggle = [dialog](bool on)
	{
		wxCheckBox* box = dialog->PresetCheck();
		box->SetValue(on);
		wxCommandEvent evt(wxEVT_CHECKBOX, box->GetId());
		evt.SetInt(on);
		evt.SetEventObject(box);
		box->GetEventHandler()->ProcessEvent(evt);
	};
	toggle(true);
	// IsThisEnabled looks at the window's own flag and ignores its parents, so these checks
	// require each page, sub-panel and control to have been disabled itself.
	EXPECT_FALSE(ee->IsThisEnabled());
	EXPECT_FALSE(ee->GetAdvanced().IsThisEnabled());
	EXPECT_FALSE(vus->IsThisEnabled());
	EXPECT_FALSE(vus->GetAdvanced().IsThisEnabled());
	EXPECT_FALSE(vus->GetVu0Panel().IsThisEnabled());
	EXPECT_FALSE(gs->GetSyncMtgs().IsThisEnabled());
	EXPECT_FALSE(gs->GetDisableOutput().IsThisEnabled());
	EXPECT_FALSE(gs->GetFrameRate().GetNominal().IsThisEnabled());
	EXPECT_FALSE(gs->GetFrameRate().GetTurbo().IsThisEnabled());
	EXPECT_FALSE(gs->GetFrameSkip().IsThisEnabled());
	// IsEnabled also asks the parents. The limiter box can pass only if the GS page and the
	// frame-rate panel stay enabled and just the controls inside are switched off.
	EXPECT_TRUE(gs->GetFrameRate().GetDisableLimiter().IsEnabled());
	EXPECT_TRUE(gs->GetFrameRate().GetDisableLimiter().GetValue());

	toggle(false);
	EXPECT_TRUE(ee->IsThisEnabled());
	EXPECT_TRUE(ee->GetAdvanced().IsThisEnabled());
	EXPECT_TRUE(vus->GetAdvanced().IsThisEnabled());
	EXPECT_TRUE(gs->GetFrameSkip().IsThisEnabled());
	EXPECT_TRUE(gs->GetFrameRate().GetNominal().IsThisEnabled());
	EXPECT_TRUE(gs->GetFrameRate().GetDisableLimiter().GetValue());

	// Restore Defaults lights Apply.
	dialog->FindWindow(wxID_APPLY)->Disable();
	// The Apply button was disabled just before, so finding it enabled afterwards is the work of
	// this click.
	PressRestoreDefaults(*ee);
	EXPECT_TRUE(dialog->ApplyButtonEnabled());
	dialog->Destroy();
	PumpEvents(20);
}

// One page per test, and so per process: the screen grab of a process shows its first picture again later.
class CpuGsPageShot : public ProcessorPages, public testing::WithParamInterface<int>
{
};

// The parameter indexes both arrays, so the pages and the picture names must stay in the same
// order. The dialog gets just the one chosen page.
TEST_P(CpuGsPageShot, OnScreen)
{
	const SettingsPageSpec pages[] = {
		{L"EE/IOP", -1, [](wxWindow* b) { return new EeIopPage(b); }},
		{L"VUs", -1, [](wxWindow* b) { return new VuPage(b); }},
		{L"GS", -1, [](wxWindow* b) { return new GsPage(b); }},
	};
	const char* names[] = {"EeIopPage.png", "VuPage.png", "GsPage.png"};
	XTestMove(1020, 760); // no tool tip over the page
	auto* dialog = new SysConfigDialog(nullptr, {pages[GetParam()]});
	PumpEvents(30);
	dialog->SetPosition(wxPoint(0, 0));
	// At the size the dialog gives itself: every page's columns at their minimum widths.
	dialog->Show();
	ASSERT_TRUE(WaitUntilMapped(dialog));
	// Being mapped does not mean being painted, so the page gets some time to draw before the
	// picture is taken.
	PumpEvents(300);
	EXPECT_GT(DrawnPixels(SaveDrawnDialogScreenshot(*dialog, names[GetParam()])), 1000);
	dialog->Destroy();
	PumpEvents(50);
}

// The values must stay within the two arrays of the test; another page needs an entry in each of
// them and a further value here.
INSTANTIATE_TEST_SUITE_P(Pages, CpuGsPageShot, testing::Values(0, 1, 2));
} // namespace

/*
 * Exercises the dialog base class with real windows: saving and restoring positions through the
 * global configuration, centring, button handling and self-destruction, then the panel, sizer flag
 * and screen-fit helpers. The position tests install a temporary configuration, show a dialog,
 * wait until it is mapped, move it and destroy it. The file is then read back through a second
 * configuration object, so what counts is what was really written. Destruction is completed by the
 * event loop, which is why the tests pump events before they check results.
 */
#include <memory>

#include <ostream>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/statbox.h>

#include "GuiTestSupport.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/wxGuiTools.h"

namespace
{
// A global ini configuration in a temporary file for the test's lifetime.
class TempConfig
{
public:
	TempConfig()
	{
		m_path = wxFileName::CreateTempFileName(L"tavri-gui-");
		// Set returns the configuration that was active before, which is kept so the destructor
		// can put it back.
		m_prev = wxConfigBase::Set(new wxFileConfig(L"", L"", m_path, L"", wxCONFIG_USE_LOCAL_FILE));
	}
	~TempConfig()
	{
		// Set hands back the temporary configuration, which is deleted before its file is removed.
		// A wxFileConfig may write pending changes when destroyed, so the other order could bring
		// the file back.
		delete wxConfigBase::Set(m_prev);
		wxRemoveFile(m_path);
	}
	// Passing false stops wxWidgets from creating a default configuration. One must be installed,
	// because the result is dereferenced.
	wxConfigBase& Get() { return *wxConfigBase::Get(false); }
	// The file's contents as another reader sees them.
	wxString Read(const wxString& key)
	{
		Get().Flush();
		wxFileConfig other(L"", L"", m_path, L"", wxCONFIG_USE_LOCAL_FILE);
		return other.Read(key, L"<none>");
	}
	bool HasGroup(const wxString& group)
	{
		Get().Flush();
		wxFileConfig other(L"", L"", m_path, L"", wxCONFIG_USE_LOCAL_FILE);
		return other.HasGroup(group);
	}

private:
	wxString m_path;
	wxConfigBase* m_prev = nullptr;
};

// A dialog whose configuration name the test chooses. A spacer of the given size stands in for
// content, so the window's size follows from it plus the frame and borders.
class NamedDialog : public wxDialogWithHelpers
{
public:
	wxString m_name;
	NamedDialog(wxWindow* parent, const wxString& name, bool resizable, wxSize content = wxSize(200, 80))
		: wxDialogWithHelpers(parent, L"Test dialog", DialogStyleFlags::Standard().Resize(resizable)), m_name(name)
	{
		GetSizer()->Add(content.GetWidth(), content.GetHeight());
	}
	// A virtual call in the base constructor would not reach this override, so the name is
	// available only after construction has finished.
	wxString GetDialogName() const override { return m_name; }
};

// Destroy on a top-level window only schedules the deletion. The pump lets it complete, so a saved
// position is in the configuration before the caller reads it.
void DestroyAndFlush(wxWindow* w)
{
	w->Destroy();
	PumpEvents(30);
}

TEST(DialogPositions, MovedDialogWritesOnlyItsPosition)
{
	TempConfig cfg;
	auto* dlg = new NamedDialog(nullptr, L"TestDlg", false);
	dlg->Show();
	// The move waits for mapping, since the window manager may still place the window while it is
	// being mapped.
	ASSERT_TRUE(WaitUntilMapped(dlg));
	dlg->Move(123, 77);
	DestroyAndFlush(dlg);

	EXPECT_EQ(cfg.Read(L"DialogPositions/TestDlg_Pos"), L"123,77");
	// The dialog cannot be resized, so no size key may appear.
	EXPECT_EQ(cfg.Read(L"DialogPositions/TestDlg_Size"), L"<none>");
}

TEST(DialogPositions, ResizableDialogAlsoWritesItsSize)
{
	TempConfig cfg;
	auto* dlg = new NamedDialog(nullptr, L"SizeDlg", true);
	dlg->Show();
	ASSERT_TRUE(WaitUntilMapped(dlg));
	dlg->SetSize(40, 50, 333, 222);
	DestroyAndFlush(dlg);

	EXPECT_EQ(cfg.Read(L"DialogPositions/SizeDlg_Pos"), L"40,50");
	EXPECT_EQ(cfg.Read(L"DialogPositions/SizeDlg_Size"), L"333,222");
}

TEST(DialogPositions, UnmovedDialogWritesNothing)
{
	TempConfig cfg;
	auto* dlg = new NamedDialog(nullptr, L"StillDlg", true);
	dlg->Show();
	ASSERT_TRUE(WaitUntilMapped(dlg));
	DestroyAndFlush(dlg);
	// Not even an empty group may be created for a dialog left where it was placed.
	EXPECT_FALSE(cfg.HasGroup(L"DialogPositions"));
}

TEST(DialogPositions, UnnamedDialogNeverWrites)
{
	TempConfig cfg;
	auto* dlg = new NamedDialog(nullptr, L"", true);
	dlg->Show();
	ASSERT_TRUE(WaitUntilMapped(dlg));
	dlg->SetSize(10, 20, 300, 200);
	DestroyAndFlush(dlg);
	EXPECT_FALSE(cfg.HasGroup(L"DialogPositions"));
}

TEST(DialogPositions, NoConfigurationNoWrite)
{
	// The configuration is taken away while the dialog lives: nothing may reach it through a kept pointer.
	TempConfig cfg;
	// The test now holds the pointer. It is put back before cfg is used again, because both
	// HasGroup and the TempConfig destructor work on whatever configuration is current.
	wxConfigBase* mine = wxConfigBase::Set(nullptr);
	auto* dlg = new NamedDialog(nullptr, L"NoCfgDlg", false);
	dlg->Show();
	ASSERT_TRUE(WaitUntilMapped(dlg));
	dlg->Move(5, 5);
	DestroyAndFlush(dlg);
	EXPECT_EQ(wxConfigBase::Get(false), nullptr) << "saving the position created a configuration";
	wxConfigBase::Set(mine);
	EXPECT_FALSE(cfg.HasGroup(L"DialogPositions"));
}

TEST(DialogPositions, RestoredAtTheNextShow)
{
	TempConfig cfg;
	{
		auto* dlg = new NamedDialog(nullptr, L"BackDlg", true);
		dlg->Show();
		ASSERT_TRUE(WaitUntilMapped(dlg));
		dlg->SetSize(61, 43, 321, 234);
		DestroyAndFlush(dlg);
	}
	// A second dialog with the same name finds the keys the first one wrote, and no explicit
	// placement is made here.
	auto* dlg = new NamedDialog(nullptr, L"BackDlg", true);
	dlg->Show();
	ASSERT_TRUE(WaitUntilMapped(dlg));
	EXPECT_EQ(dlg->GetPosition(), wxPoint(61, 43));
	EXPECT_EQ(dlg->GetSize(), wxSize(321, 234));
	// Restoring writes no defaults into the file.
	EXPECT_EQ(cfg.Read(L"DialogPositions/BackDlg_Pos"), L"61,43");
	DestroyAndFlush(dlg);
}

TEST(DialogPositions, MissingPositionCentres)
{
	TempConfig cfg;
	auto* dlg = new NamedDialog(nullptr, L"FreshDlg", false);
	dlg->Show();
	ASSERT_TRUE(WaitUntilMapped(dlg));
	const wxSize size = dlg->GetSize();
	const wxRect screen = ScreenArea();
	// Half of the space left over goes on each side: a 200-pixel dialog on a 1000-pixel screen
	// starts at 400. One pixel of tolerance covers rounding.
	EXPECT_NEAR(dlg->GetPosition().x, (screen.width - size.x) / 2, 1);
	EXPECT_NEAR(dlg->GetPosition().y, (screen.height - size.y) / 2, 1);
	EXPECT_EQ(cfg.Read(L"DialogPositions/FreshDlg_Pos"), L"<none>");
	DestroyAndFlush(dlg);
}

struct CentreCase
{
	wxSize parent;
	bool onParent;
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter in readable
// form.
void PrintTo(const CentreCase& c, std::ostream* os)
{
	*os << "parent " << c.parent.x << "x" << c.parent.y << (c.onParent ? " centres on it" : " centres on the screen");
}

class DialogCentring : public testing::TestWithParam<CentreCase>
{
};

TEST_P(DialogCentring, FollowsTheOneAndAHalfRule)
{
	// One direction with enough room is sufficient: the 400 by 600 parent is narrower than 1.5
	// times the dialog (450) but tall enough, so the dialog is centred on it.
	const CentreCase& c = GetParam();
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"parent", wxPoint(20, 30), c.parent);
	frame->Show();
	ASSERT_TRUE(WaitUntilMapped(frame));

	auto* dlg = new NamedDialog(frame, L"", false, wxSize(300, 100));
	dlg->Show();
	ASSERT_TRUE(WaitUntilMapped(dlg));
	const wxSize size = dlg->GetSize();
	ASSERT_GE(size.x, 300);
	ASSERT_LT(size.x, 340);

	const wxRect p = frame->GetRect();
	const wxRect screen = ScreenArea();
	// With the parent at x = 20 and 500 wide, a 300-pixel dialog belongs at 20 + (500 - 300) / 2 =
	// 120. When the parent is too small its position plays no part.
	const int ex = c.onParent ? p.x + (p.width - size.x) / 2 : (screen.width - size.x) / 2;
	const int ey = c.onParent ? p.y + (p.height - size.y) / 2 : (screen.height - size.y) / 2;
	EXPECT_NEAR(dlg->GetPosition().x, ex, 1);
	EXPECT_NEAR(dlg->GetPosition().y, ey, 1);

	// The dialog goes first, because destroying the frame would also destroy its child and leave
	// dlg dangling.
	DestroyAndFlush(dlg);
	DestroyAndFlush(frame);
}

// A 300-pixel wide dialog: centred on a 500-pixel parent (450 < 500), on the screen over a 400-pixel parent
// that is not much taller than the dialog.
INSTANTIATE_TEST_SUITE_P(Table, DialogCentring,
						 testing::Values(CentreCase{wxSize(500, 120), true}, CentreCase{wxSize(400, 120), false},
										 CentreCase{wxSize(400, 600), true}));

TEST(DialogBase, NameIsSetByThePostedCreatedEvent)
{
	auto* dlg = new NamedDialog(nullptr, L"Named", false);
	// Construction leaves the default name; the real one appears once the posted event has been
	// handled, so the loop must be pumped.
	EXPECT_EQ(dlg->GetName(), L"dialog");
	EXPECT_TRUE(PumpUntil([&] { return dlg->GetName() == L"Dialog:Named"; }, 10000)) << dlg->GetName();
	DestroyAndFlush(dlg);
}

TEST(DialogBase, OkCancelApplyIds)
{
	for (bool apply : {false, true})
	{
		auto* dlg = new NamedDialog(nullptr, L"", false);
		dlg->AddOkCancel(apply);
		EXPECT_NE(dlg->FindWindow(wxID_OK), nullptr);
		EXPECT_NE(dlg->FindWindow(wxID_CANCEL), nullptr);
		EXPECT_EQ(dlg->FindWindow(wxID_APPLY) != nullptr, apply);
		EXPECT_NE(dlg->GetExtraButtonSizer(), nullptr);
		dlg->Show();
		PumpEvents(20);
		DestroyAndFlush(dlg);
	}
}

TEST(DialogBase, ModalOkAndCancelEndWithTheirIds)
{
	for (int id : {wxID_OK, wxID_CANCEL})
	{
		NamedDialog dlg(nullptr, L"", false);
		dlg.AddOkCancel(false);
		// ShowModal blocks, so the click is queued beforehand and is delivered by the modal loop
		// it starts.
		dlg.CallAfter(
			[&dlg, id]
			{
				wxCommandEvent click(wxEVT_BUTTON, id);
				click.SetEventObject(dlg.FindWindow(id));
				dlg.FindWindow(id)->GetEventHandler()->ProcessEvent(click);
			});
		EXPECT_EQ(dlg.ShowModal(), id);
	}
}

TEST(DialogBase, ModelessDialogDestroysItselfWhenClosed)
{
	// The weak reference turns null when the dialog is deleted, so it can be tested afterwards
	// where a plain pointer could not.
	wxWeakRef<wxDialog> ref = new NamedDialog(nullptr, L"", false);
	ref->Show();
	ref->Close();
	PumpUntil([&] { return !ref; }, 1000);
	EXPECT_FALSE(ref);
}

TEST(DialogBase, ModelessOkClickClosesAndDestroys)
{
	auto* dlg = new NamedDialog(nullptr, L"", false);
	dlg->AddOkCancel(false);
	dlg->Show();
	wxWeakRef<wxDialog> ref = dlg;
	wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
	click.SetEventObject(dlg->FindWindow(wxID_OK));
	// Processing the event at the button lets it propagate to the dialog as a real click would;
	// without a modal loop, OK has to close and delete the dialog.
	dlg->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(click);
	PumpUntil([&] { return !ref; }, 1000);
	EXPECT_FALSE(ref);
}

TEST(PanelHelpers, MadeByNameWithoutAWindow)
{
	// Creation by class name uses the default constructor, so no native window or parent exists
	// and the unique_ptr is the sole owner.
	std::unique_ptr<wxObject> obj(wxCreateDynamicObject(L"wxPanelWithHelpers"));
	ASSERT_NE(dynamic_cast<wxPanelWithHelpers*>(obj.get()), nullptr);
	std::unique_ptr<wxObject> dlg(wxCreateDynamicObject(L"wxDialogWithHelpers"));
	ASSERT_NE(dynamic_cast<wxDialogWithHelpers*>(dlg.get()), nullptr);
}

TEST(PanelHelpers, SetMinWidthKeepsTheSizersLargerHeight)
{
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"f");
	auto* panel = new wxPanelWithHelpers(frame, wxVERTICAL);
	panel->GetSizer()->Add(50, 140);
	panel->SetMinSize(wxSize(10, 20));
	panel->SetMinWidth(250);
	EXPECT_EQ(panel->GetMinWidth(), 250);
	// Each direction keeps its larger demand: width 250 from SetMinWidth over the spacer's 50,
	// height 140 from the spacer over the 20 set earlier.
	EXPECT_EQ(panel->GetSizer()->GetMinSize(), wxSize(250, 140));
	DestroyAndFlush(frame);
}

TEST(PanelHelpers, AddFrameWrapsThePresentSizer)
{
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"f");
	auto* panel = new wxPanelWithHelpers(frame, wxVERTICAL);
	wxSizer* old = panel->GetSizer();
	panel->AddFrame(L"Group");
	auto* box = dynamic_cast<wxStaticBoxSizer*>(panel->GetSizer());
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->GetStaticBox()->GetLabel(), L"Group");
	ASSERT_EQ(box->GetItemCount(), 1u);
	// The former sizer must be the same object, nested in the new one, so the contents laid out in
	// it survive.
	EXPECT_EQ(box->GetItem(size_t(0))->GetSizer(), old);
	DestroyAndFlush(frame);
}

TEST(SizerFlags, AlignmentCodes)
{
	// Carries several alignment bits at once to show that old alignment is cleared before the new
	// one is applied, while the wxALL border bits stay.
	const int all = wxALL | wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_BOTTOM | wxALIGN_CENTRE_VERTICAL;
	EXPECT_EQ(ApplyAlignment(AlignCentre, 0, wxALL, 4), (SizerFlagSet{0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 4}));
	EXPECT_EQ(ApplyAlignment(AlignMiddle, 1, 0, 0).flags, wxALIGN_CENTRE_VERTICAL);
	EXPECT_EQ(ApplyAlignment(AlignLeft, 0, all, 0).flags, wxALL);
	EXPECT_EQ(ApplyAlignment(AlignTop, 0, all, 0).flags, wxALL);
	EXPECT_EQ(ApplyAlignment(AlignRight, 0, all, 0).flags, wxALL | wxALIGN_RIGHT);
	EXPECT_EQ(ApplyAlignment(AlignBottom, 0, all, 0).flags, wxALL | wxALIGN_BOTTOM);
	// An unknown alignment code leaves proportion, flags and border untouched.
	EXPECT_EQ(ApplyAlignment(99, 2, 7, 3), (SizerFlagSet{2, 7, 3}));
	EXPECT_EQ(SizerFlagsExpandCustom(1, wxLEFT, 5), (SizerFlagSet{1, wxLEFT | wxEXPAND, 5}));
}

TEST(WindowHelpers, PositionFitsScreen)
{
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"f", wxDefaultPosition, wxSize(200, 100));
	const wxRect screen = ScreenArea();
	EXPECT_TRUE(WindowPositionFitsScreen(frame, wxPoint(0, 0)));
	// The right edge may touch the screen's edge exactly, and only the top 32 pixels need to be
	// visible vertically: this 100-pixel window hangs 68 below. One pixel further right, as in the
	// next check, no longer fits.
	EXPECT_TRUE(WindowPositionFitsScreen(frame, wxPoint(screen.width - 200, screen.height - 32)));
	EXPECT_FALSE(WindowPositionFitsScreen(frame, wxPoint(screen.width - 199, 0)));
	EXPECT_FALSE(WindowPositionFitsScreen(frame, wxPoint(-1, 10)));
	DestroyAndFlush(frame);
}
} // namespace

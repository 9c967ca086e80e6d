/*
 * Checks how the program log guard locks on different threads, and what the main window does with
 * files dropped on it. The guard tests set the application's log pointer and mutex by hand, with a
 * second thread for the waiting case. The drop tests replace the global drop handlers with
 * counters and lists, drop real temporary files, and compare the handler calls, console lines,
 * configuration and collected exceptions. Part of the work goes through the application's idle
 * queue, so events must be pumped before results are read.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "GuiTestSupport.h"
#include "gui/App.h"
#include "gui/DropTarget.h"
#include "gui/ProgramLogGuard.h"

namespace
{
TavriApp& App()
{
	return *GetTavriApp();
}

// ---------------------------------------------------------------------------------------------
TEST(ProgramLogGuard, GuiThreadLocksNothing)
{
	// An arbitrary non-null address, used only for comparison. It must be cleared again before the
	// test ends, since no log window lives there.
	auto* fake = reinterpret_cast<ConsoleLogFrame*>(0x1234);
	App().m_ptrProgramLog = fake;
	// The GUI thread holds the mutex while it creates the guard, and the guard must still report
	// that it took no lock.
	App().m_mtx_ProgramLog.AcquireWithoutYield();
	{
		ProgramLogGuard guard;
		EXPECT_FALSE(guard.IsLocked());
		EXPECT_EQ(guard.m_frame, fake);
	}
	App().m_mtx_ProgramLog.Release();
	App().m_ptrProgramLog = nullptr;
}

TEST(ProgramLogGuard, WorkerWaitsForTheGuiThread)
{
	// Taken before the worker starts, so that the guard's constructor is certain to find the mutex
	// held.
	App().m_mtx_ProgramLog.AcquireWithoutYield();
	std::atomic<bool> entered{false};
	std::atomic<bool> wasLocked{false};
	std::thread worker(
		[&]
		{
			ProgramLogGuard guard;
			// Stored before entered is set, while the guard still exists; the lock state can be
			// asked only during its lifetime.
			wasLocked = guard.IsLocked();
			entered = true;
		});
	// Gives the worker time to reach the guard. If the guard did not wait, entered would be true
	// by now.
	PumpEvents(150);
	EXPECT_FALSE(entered);
	// Must come before join: the worker cannot finish while the mutex is held, and joining first
	// would hang both threads.
	App().m_mtx_ProgramLog.Release();
	worker.join();
	EXPECT_TRUE(entered);
	EXPECT_TRUE(wasLocked);
}

// ---------------------------------------------------------------------------------------------
class Drops : public testing::Test
{
protected:
	ConsoleCapture capture;
	int dropErrors = 0;
	int elfBoots = 0;
	std::vector<wxString> isoDrops;
	std::vector<wxString> probed;
	std::vector<wxString> files;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		// The list is shared by the whole program. Tests here expect an exact size and read entry
		// 0, so leftovers would mislead them.
		AppExceptions().clear();
		DropHandlers.OnDropError = [this](wxWindow*) { ++dropErrors; };
		DropHandlers.OnDroppedElf = [this](wxWindow*, const wxString&) { ++elfBoots; };
		DropHandlers.OnDroppedIso = [this](wxWindow*, const wxString& f) { isoDrops.push_back(f); };
	}
	void TearDown() override
	{
		DropHandlers = DropEventHandlers();
		g_Conf.reset();
		DevelLogEnabled = false;
		for (const wxString& f : files)
			wxRemoveFile(f);
	}

	// A temporary file whose name holds a format directive, to show it is written literally.
	wxString MakeFile(const std::string& bytes)
	{
		// This call creates the file and adds a unique ending to the prefix, so the name can be
		// reopened for writing and has to be removed in TearDown.
		const wxString name = wxFileName::CreateTempFileName(L"drop%s%d-");
		wxFFile f(name, L"wb");
		f.Write(bytes.data(), bytes.size());
		f.Close();
		files.push_back(name);
		return name;
	}

	DiscImageProbe Probe(bool answer)
	{
		// Records every file it is asked about and gives the fixed answer. An empty probed list
		// therefore proves that the detector was not consulted.
		return [this, answer](const wxString& f)
		{
			probed.push_back(f);
			return answer;
		};
	}

	bool Drop(const wxArrayString& names, DiscImageProbe probe)
	{
		MainWindowDropTarget target(nullptr, std::move(probe));
		const bool taken = target.OnDropFiles(0, 0, names);
		// Pumps until the queued work is done, while the drop target still exists. The return
		// value was fixed before that, so it tells only what OnDropFiles itself decided.
		PumpUntil([] { return GetTavriApp()->GetIdleQueueLength() == 0; });
		PumpEvents(20);
		return taken;
	}

	static wxArrayString Names(std::initializer_list<wxString> list)
	{
		wxArrayString a;
		for (const wxString& s : list)
			a.Add(s);
		return a;
	}
};

TEST_F(Drops, TwoFilesAreAnError)
{
	// The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
	// E of ELF would become part of the escape.
	const wxString a = MakeFile("\x7F"
								"ELF"),
				   b = MakeFile("x");
	EXPECT_FALSE(Drop(Names({a, b}), Probe(true)));
	EXPECT_EQ(dropErrors, 1);
	EXPECT_EQ(elfBoots, 0);
	EXPECT_TRUE(isoDrops.empty());
	EXPECT_TRUE(probed.empty());
	EXPECT_TRUE(capture.LineTexts().empty());
}

TEST_F(Drops, ElfFileIsBooted)
{
	// The explicit length 7 covers the byte 7F, the three letters and three bytes of 01; with 40
	// zeros the file is 47 bytes long.
	const wxString elf = MakeFile(std::string("\x7F"
											  "ELF\x01\x01\x01",
											  7) +
								  std::string(40, '\0'));
	EXPECT_TRUE(Drop(Names({elf}), Probe(true)));
	EXPECT_EQ(capture.LineTexts(),
			  (std::vector<wxString>{L"(Drag&Drop) Received filename: " + elf, L"(Drag&Drop) Found ELF file type!"}));
	EXPECT_EQ(g_Conf->CurrentELF, elf);
	EXPECT_EQ(elfBoots, 1);
	EXPECT_EQ(dropErrors, 0);
	EXPECT_TRUE(probed.empty());
}

TEST_F(Drops, FileRefusedByTheDetectorBootsNothing)
{
	const wxString other = MakeFile("not an elf file, not a disc image");
	EXPECT_FALSE(Drop(Names({other}), Probe(false)));
	EXPECT_EQ(capture.LineTexts(), (std::vector<wxString>{L"(Drag&Drop) Received filename: " + other}));
	EXPECT_EQ(probed, (std::vector<wxString>{other}));
	EXPECT_EQ(elfBoots + dropErrors, 0);
	EXPECT_TRUE(isoDrops.empty());
	EXPECT_TRUE(g_Conf->CurrentELF.IsEmpty());
	EXPECT_TRUE(AppExceptions().empty());
}

TEST_F(Drops, ShortFileIsNoElf)
{
	// Two bytes match the start of the ELF mark, but the full mark has four. The file must go on
	// to the detector instead of being taken as an ELF.
	const wxString tiny = MakeFile("\x7F"
								   "E");
	EXPECT_FALSE(Drop(Names({tiny}), Probe(false)));
	EXPECT_EQ(probed.size(), 1u);
	EXPECT_EQ(elfBoots, 0);
}

TEST_F(Drops, DiscImageAcceptedByTheDetector)
{
	DevelLogEnabled = true;
	const wxString iso = MakeFile(std::string(64, 'I'));
	EXPECT_TRUE(Drop(Names({iso}), Probe(true)));
	EXPECT_EQ(isoDrops, (std::vector<wxString>{iso}));
	EXPECT_EQ(capture.LineTexts(), (std::vector<wxString>{L"(Drag&Drop) Received filename: " + iso,
														  L"(Drag&Drop) Found valid ISO file type!"}));
}

TEST_F(Drops, MissingFileBecomesAnExceptionOnTheIdleQueue)
{
	const wxString missing = L"/nonexistent-folder/nothing.elf";
	EXPECT_FALSE(Drop(Names({missing}), Probe(true)));
	EXPECT_TRUE(probed.empty());
	ASSERT_EQ(AppExceptions().size(), 1u);
	auto* ex = dynamic_cast<Exception::CannotCreateStream*>(AppExceptions()[0].get());
	ASSERT_NE(ex, nullptr);
	EXPECT_EQ(ex->m_stream_path, missing);
}

TEST_F(Drops, DetectorErrorsBecomeExceptions)
{
	const wxString other = MakeFile("something");
	// A standard exception thrown by the detector must not escape from the drop; it is expected in
	// the list as the program's own RuntimeError.
	EXPECT_FALSE(Drop(Names({other}), [](const wxString&) -> bool { throw std::runtime_error("probe broke"); }));
	ASSERT_EQ(AppExceptions().size(), 1u);
	EXPECT_NE(dynamic_cast<Exception::RuntimeError*>(AppExceptions()[0].get()), nullptr);
	EXPECT_TRUE(AppExceptions()[0]->DiagMsg().EndsWith(L"STL Runtime Error: probe broke"));
}
} // namespace

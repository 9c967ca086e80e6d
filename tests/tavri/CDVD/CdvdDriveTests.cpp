/*
 * Exercises the emulated CDVD drive mostly from the guest's side: bytes go in through cdvdWrite8,
 * answers come back through cdvdRead8, and the global cdvd state is preset or inspected in
 * between. The DriveTest fixture resets the IOP and the drive before each test. No event loop
 * runs, so a command only arms an IOP event; a test reads its delay and then calls Fire, which
 * moves psxRegs.cycle on and runs the handler. The clock and tray tests pass time by calling the
 * vertical blank tick themselves. The savestate tests feed edited copies of cdvd to cdvdLoadState.
 */
#include "ConsoleCapture.h"
#include "DriveFixtures.h"

#include "SaveState.h"

#include <cstring>
#include <ctime>

using namespace DiscTest;

namespace
{
class CdvdDrive : public DriveTest
{
};

// Sets the fields in plain binary, with the year counted from 2000. It leaves cdvd.rtcTicks alone,
// so a caller that needs a whole second ahead of it must clear the ticks too.
void SetClock(u8 year, u8 month, u8 day, u8 hour, u8 minute, u8 second)
{
	cdvd.rtcYear = year;
	cdvd.rtcMonth = month;
	cdvd.rtcDay = day;
	cdvd.rtcHour = hour;
	cdvd.rtcMinute = minute;
	cdvd.rtcSecond = second;
}

void Vsyncs(int count)
{
	for (int i = 0; i < count; ++i)
		cdvdVsyncTick();
}
} // namespace

TEST_F(CdvdDrive, RegistersAfterReset)
{
	struct Case
	{
		u8 reg;
		u8 value;
	};
	// Two values are not plain defaults: 0x0D reads 0x02 because block 0 lies two seconds into the
	// disc, and 0x17 has bit 6 set because no result bytes are waiting.
	for (const Case& c :
		 {Case{0x04, 0x00}, Case{0x05, 0x4E}, Case{0x06, 0x00}, Case{0x07, 0x00}, Case{0x08, 0x00}, Case{0x0A, 0x00},
		  Case{0x0B, 0x00}, Case{0x0C, 0x00}, Case{0x0D, 0x02}, Case{0x0E, 0x00}, Case{0x0F, 0x00}, Case{0x13, 0x04},
		  Case{0x15, 0x01}, Case{0x16, 0x00}, Case{0x17, 0x40}, Case{0x18, 0x00}})
		EXPECT_EQ(cdvdRead8(c.reg), c.value) << std::hex << "register 0x" << int(c.reg);
	EXPECT_EQ(cdvd.speed, 4);
	EXPECT_EQ(cdvd.blockSize, 2064);
	EXPECT_EQ(cdvd.readTime, 11610);
	EXPECT_EQ(cdvd.spinning, 0);
}

TEST_F(CdvdDrive, PositionRegistersAreBcdOfTheLeadIn)
{
	struct Case
	{
		u32 sector;
		u8 m, s, f;
	};
	// The position is the sector plus 150 lead-in frames, at 75 frames a second. Sector 100 gives
	// 250 frames, which is 3 seconds and 25 frames, read as BCD 0x25 and not 25. Sector 4350 gives
	// 4500 frames, exactly one minute.
	for (const Case& c : {Case{0, 0x00, 0x02, 0x00}, Case{4350, 0x01, 0x00, 0x00}, Case{100, 0x00, 0x03, 0x25}})
	{
		cdvd.sector = c.sector;
		EXPECT_EQ(cdvdRead8(0x0C), c.m) << c.sector;
		EXPECT_EQ(cdvdRead8(0x0D), c.s) << c.sector;
		EXPECT_EQ(cdvdRead8(0x0E), c.f) << c.sector;
	}
}

TEST_F(CdvdDrive, UnknownRegistersAreLogged)
{
	// The capture must exist before the accesses it is to record. The logged address is 0x1f402000
	// plus the register number.
	ConsoleCapture capture;
	EXPECT_EQ(cdvdRead8(0x10), 0);
	cdvdWrite8(0x3A, 0x55);
	EXPECT_EQ(capture.ColorOf(L"IOP Unknown 8bit read from addr 0x1f402010"), (int)ConsoleColor::BoldRed);
	EXPECT_EQ(capture.ColorOf(L"IOP Unknown 8bit write to addr 0x1f40203a = 0x55"), (int)ConsoleColor::BoldOrange);
	cdvdWrite8(0x18, 1);
	EXPECT_TRUE(capture.Contains(L"*Tavri* SDATAOUT"));
}

TEST_F(CdvdDrive, WrittenRegisters)
{
	cdvdWrite8(0x06, 0x33);
	EXPECT_EQ(cdvd.howTo, 0x33);
	EXPECT_EQ(cdvdRead8(0x06), 0) << "the error register is not what 0x06 writes";
	// Two reasons are pending; writing 0x02 leaves 0x06 & ~0x02 = 0x04, so acknowledging one does
	// not lose the other.
	cdvd.interruptReason = 0x06;
	cdvdWrite8(0x08, 0x02);
	EXPECT_EQ(cdvdRead8(0x08), 0x04) << "writes clear the bits they set";
	cdvd.status = 10;
	cdvdWrite8(0x0A, 0);
	EXPECT_EQ(cdvd.status, 10) << "status writes are ignored";
	cdvdOpenTray();
	EXPECT_EQ(cdvdRead8(0x0B), 1);
	EXPECT_EQ(cdvdRead8(0x05), 0);
}

TEST_F(CdvdDrive, ParameterBytesBeyond32AreDropped)
{
	// The values 0 to 32 are written. The last one finds the buffer full, and params[31] still
	// holding 31 shows that it did not overwrite the final slot.
	for (int i = 0; i < 33; ++i)
		cdvdWrite8(0x05, u8(i));
	EXPECT_EQ(cdvd.paramCount, 32);
	EXPECT_EQ(cdvd.params[31], 31);
	// Issuing a command uses up the parameters, so the next command does not inherit leftover
	// bytes.
	NCommand(0x00);
	EXPECT_EQ(cdvd.paramCount, 0);
	EXPECT_EQ(cdvd.paramWritePos, 0);
}

TEST_F(CdvdDrive, ResultBytesThenZero)
{
	// SCommand reads until bit 6 of register 0x17 goes up, so the size is the number of bytes the
	// drive offered.
	const std::vector<u8> results = SCommand(0x02);
	EXPECT_EQ(results.size(), 11u);
	EXPECT_NE(cdvdRead8(0x17) & 0x40, 0) << "no results left";
	EXPECT_EQ(cdvdRead8(0x18), 0);
	// Eleven reads: the eleventh sets bit 6.
	cdvdWrite8(0x16, 0x02);
	for (int i = 0; i < 11; ++i)
	{
		// Tested before each read, so the flag may not go up while even the last byte is still
		// unread.
		EXPECT_EQ(cdvdRead8(0x17) & 0x40, 0) << i;
		cdvdRead8(0x18);
	}
	EXPECT_NE(cdvdRead8(0x17) & 0x40, 0);
}

TEST_F(CdvdDrive, InterruptReachesBothProcessors)
{
	cdvdRaiseInterrupt();
	EXPECT_EQ(cdvd.interruptReason & 2, 2);
	EXPECT_TRUE(DriveIrq());
	EXPECT_EQ(RaisedIntcSources, std::vector<u32>{1});

	// The next event check is 4000 cycles away. The "Now" variant has to pull it close, or the IOP
	// would notice the interrupt late. The signed difference also accepts a check that is already
	// due.
	psxRegs.cycle = 1000;
	iopNextEventCycle = 5000;
	cdvdRaiseInterruptNow();
	EXPECT_LE(s32(iopNextEventCycle - psxRegs.cycle), 20);
	EXPECT_EQ(RaisedIntcSources.size(), 2u);
}

TEST_F(CdvdDrive, BreakOnlyWhileACommandRuns)
{
	// Idle: nothing happens.
	for (u8 ready : {u8(0x4E), u8(0x40)})
	{
		cdvd.ready = ready;
		cdvdWrite8(0x07, 0);
		EXPECT_FALSE(Armed(iopEventCdvdAction)) << int(ready);
		EXPECT_EQ(cdvd.pendingAction, cdvdActionNone);
	}

	// A read runs: both drive events are cancelled and the break ends 64 cycles later.
	NCommand(0x08, ReadParams(100, 4));
	ASSERT_TRUE(Armed(iopEventCdvdRead));
	cdvdWrite8(0x07, 0);
	EXPECT_FALSE(Armed(iopEventCdvdRead));
	ASSERT_TRUE(Armed(iopEventCdvdAction));
	EXPECT_EQ(Delay(iopEventCdvdAction), 64);
	EXPECT_EQ(cdvd.pendingAction, cdvdActionBreak);

	// A second break before the first completes does nothing.
	psxRegs.cycle += 10;
	cdvdWrite8(0x07, 0);
	// sCycle holds the cycle at which the event was armed. Arming it again would move it to the
	// present cycle and the gap of 10 would vanish.
	EXPECT_EQ(psxRegs.sCycle[iopEventCdvdAction] + 10, psxRegs.cycle) << "not re-armed";

	// The break message is developer output, so the flag must be on before the event fires.
	// TearDown puts it back.
	DevelLogEnabled = true;
	ConsoleCapture capture;
	Fire(iopEventCdvdAction);
	EXPECT_EQ(cdvd.ready, 0x4E);
	EXPECT_EQ(cdvd.nCommand, 0);
	EXPECT_EQ(cdvd.reading, 0);
	EXPECT_EQ(cdvd.pendingAction, cdvdActionNone);
	EXPECT_TRUE(DriveIrq());
	EXPECT_TRUE(capture.Contains(L"CDVD Break Call"));
}

TEST_F(CdvdDrive, ActionsEndInTheirState)
{
	struct Case
	{
		u8 command;
		u8 ready;
		u32 sector;
		u8 status;
		u8 spinning;
		s32 delay;
	};
	// From a spinning disc with the head at block 1000; seeks use the DVD limits.
	const s32 readTime = cdvdComputeReadTime(2064, 4, cdvdKindDvd);
	// Command 0x05 moves 10 blocks, from 1000 to 1010, and is timed per block. Command 0x02 goes
	// back to block 0, a distance charged as a fast seek. Command 0x03 stops the disc, so status
	// and spinning both end at 0.
	for (const Case& c :
		 {Case{0x05, 0x40, 1010, 10, 1, 10 * readTime}, Case{0x02, 0x40, 0, 10, 1, CdvdTiming::FastSeek},
		  Case{0x03, 0x40, 0, 0, 0, CdvdTiming::Stop}})
	{
		// The reset comes first because it would undo the spinning disc and head position set
		// below. It also keeps one case's interrupt reason out of the next.
		cdvdReset();
		cdvd.spinning = 1;
		cdvd.sector = 1000;
		// All three commands get the same parameters; the expected sector 0 for 0x02 and 0x03
		// shows that they do not use the 1010.
		NCommand(c.command, ReadParams(1010, 0));
		ASSERT_TRUE(Armed(iopEventCdvdAction)) << int(c.command);
		EXPECT_EQ(Delay(iopEventCdvdAction), c.delay) << int(c.command);
		Fire(iopEventCdvdAction);
		EXPECT_EQ(cdvd.ready, c.ready) << int(c.command);
		EXPECT_EQ(cdvd.sector, c.sector) << int(c.command);
		EXPECT_EQ(cdvd.status, c.status) << int(c.command);
		EXPECT_EQ(cdvd.spinning, c.spinning) << int(c.command);
		EXPECT_EQ(cdvd.interruptReason, 2) << int(c.command);
		// Acknowledging the interrupt clears it.
		cdvdWrite8(0x08, 0x02);
		EXPECT_EQ(cdvd.interruptReason, 0);
	}
}

TEST_F(CdvdDrive, ResetTakesTheHostClockInJapaneseTime)
{
	for (int attempt = 0; attempt < 3; ++attempt)
	{
		// cdvdReset reads the host clock itself, so the comparison is only valid if the second is
		// the same on both sides of the call.
		const std::time_t before = std::time(nullptr);
		cdvdReset();
		if (std::time(nullptr) != before)
			continue; // a second passed in between: try again
		std::tm local = {}, japan = {};
		localtime_r(&before, &local);
		// Adding nine hours and splitting the result as UTC keeps the host's own zone out of it.
		// At 16:30 UTC on 31 December this gives hour 1 on 1 January, so day, month and year must
		// carry as well.
		const std::time_t jst = before + 9 * 3600;
		gmtime_r(&jst, &japan);
		EXPECT_EQ(cdvd.rtcSecond, local.tm_sec);
		EXPECT_EQ(cdvd.rtcMinute, local.tm_min);
		EXPECT_EQ(cdvd.rtcHour, japan.tm_hour);
		EXPECT_EQ(cdvd.rtcDay, japan.tm_mday);
		EXPECT_EQ(cdvd.rtcMonth, japan.tm_mon + 1);
		EXPECT_EQ(cdvd.rtcYear, (japan.tm_year + 1900 - 2000) % 256);
		return;
	}
	FAIL() << "the clock kept moving";
}

TEST_F(CdvdDrive, ClockRollsOverMonthsAndYears)
{
	struct Case
	{
		const char* what;
		u8 from[6]; // year, month, day, hour, minute, second
		u8 to[6];
	};
	const Case cases[] = {
		{"leap February", {24, 2, 28, 23, 59, 59}, {24, 2, 29, 0, 0, 0}},
		{"common February", {23, 2, 28, 23, 59, 59}, {23, 3, 1, 0, 0, 0}},
		{"end of a leap February", {24, 2, 29, 23, 59, 59}, {24, 3, 1, 0, 0, 0}},
		{"end of April", {25, 4, 30, 23, 59, 59}, {25, 5, 1, 0, 0, 0}},
		{"end of the year", {25, 12, 31, 23, 59, 59}, {26, 1, 1, 0, 0, 0}},
		{"end of the century", {99, 12, 31, 23, 59, 59}, {0, 1, 1, 0, 0, 0}},
		{"a minute", {25, 6, 15, 10, 14, 59}, {25, 6, 15, 10, 15, 0}},
	};
	for (const Case& c : cases)
	{
		SetClock(c.from[0], c.from[1], c.from[2], c.from[3], c.from[4], c.from[5]);
		// Starting from zero ticks makes the boundary exact: 59 blanks must change nothing and the
		// 60th must carry through every field.
		cdvd.rtcTicks = 0;
		Vsyncs(59);
		EXPECT_EQ(cdvd.rtcSecond, c.from[5]) << c.what << ": 60 vertical blanks make a second";
		Vsyncs(1);
		const u8 got[6] = {cdvd.rtcYear, cdvd.rtcMonth, cdvd.rtcDay, cdvd.rtcHour, cdvd.rtcMinute, cdvd.rtcSecond};
		EXPECT_EQ(std::vector<u8>(got, got + 6), std::vector<u8>(c.to, c.to + 6)) << c.what;
	}

	// A PAL machine counts 50.
	cdvdVideoIsPal = [] { return true; };
	SetClock(25, 6, 15, 10, 0, 0);
	cdvd.rtcTicks = 0;
	Vsyncs(50);
	// The hook is process-wide and TearDown does not assign it, so it is put back here, before the
	// check.
	cdvdVideoIsPal = [] { return EmuConfig.GS.DefaultRegionMode == Region_PAL; };
	EXPECT_EQ(cdvd.rtcSecond, 1);
}

TEST_F(CdvdDrive, OpenTrayClosesItselfAtTheFourthSecond)
{
	cdvd.rtcTicks = 30; // between two clock seconds
	EXPECT_EQ(SCommand(0x06, {0}), std::vector<u8>{0});
	EXPECT_EQ(cdvd.status, 1);
	EXPECT_EQ(SCommand(0x05), std::vector<u8>{1});
	// The first 30 blanks finish the clock second already under way and 120 more make two full
	// ones. The tray therefore closes after 210 blanks, three and a half real seconds, because
	// clock seconds are counted and not time since opening.
	Vsyncs(30 + 60 * 2);
	EXPECT_EQ(cdvd.status, 1) << "three clock seconds";
	Vsyncs(59);
	EXPECT_EQ(cdvd.status, 1);
	Vsyncs(1);
	EXPECT_EQ(cdvd.status, 10) << "closed at the fourth";
	EXPECT_EQ(cdvd.ready, 0x40);
	EXPECT_EQ(cdvd.trayOpenSeconds, 0);
	EXPECT_EQ(SCommand(0x05), std::vector<u8>{0});
	EXPECT_EQ(SCommand(0x06, {1}), std::vector<u8>{0});
}

TEST_F(CdvdDrive, Ps1SpeedSwitchResetsTheIop)
{
	// Both values are ones an IOP reset would replace. The pc at the reset vector proves that the
	// reset ran, while the cycle count has to survive because event times are measured against it.
	psxRegs.cycle = 123456;
	psxRegs.pc = 0x1000;
	ConsoleCapture capture;
	cdvdWrite8(0x14, 0xFE);
	EXPECT_EQ(psxRegs.cycle, 123456u) << "the IOP keeps its cycle count";
	EXPECT_EQ(psxRegs.pc, 0xBFC00000u);
	EXPECT_EQ(iopHw32(0x1F801450), 8u);
	EXPECT_EQ(iopHw32(0x1F801078), 1u);
	EXPECT_TRUE(capture.Contains(L"*Tavri*: go PS1 mode DISC SPEED = FAST"));
	cdvdWrite8(0x14, 2);
	EXPECT_TRUE(capture.Contains(L"*Tavri*: go PS1 mode DISC SPEED = 2X"));
}

TEST_F(CdvdDrive, UnknownNCommandCompletesAtOnce)
{
	ConsoleCapture capture;
	psxRegs.cycle = 1000;
	iopNextEventCycle = 100000;
	NCommand(0x10);
	EXPECT_TRUE(capture.Contains(L"NCMD Unknown 10"));
	EXPECT_TRUE(DriveIrq());
	EXPECT_LE(s32(iopNextEventCycle - psxRegs.cycle), 20);
	NCommand(0x0F, {3});
	EXPECT_TRUE(capture.Contains(L"sceCdChgSpdlCtrl(3)"));
}

// ---------------------------------------------------------------------------------------------------------------
// Savestate block

TEST_F(CdvdDrive, DamagedStatesAreRefused)
{
	struct Case
	{
		const char* field;
		// A plain function pointer is enough, since the lambdas below capture nothing.
		void (*damage)(CdvdState&);
	};
	const Case cases[] = {
		{"paramCount", [](CdvdState& s) { s.paramCount = 33; }},
		{"paramWritePos", [](CdvdState& s) { s.paramWritePos = 200; }},
		{"resultCount", [](CdvdState& s) { s.resultCount = 40; }},
		{"resultReadPos",
		 [](CdvdState& s)
		 {
			 // Both numbers fit the buffer on their own; only a read position beyond the count
			 // makes the state invalid.
			 s.resultCount = 3;
			 s.resultReadPos = 4;
		 }},
		{"blockSize", [](CdvdState& s) { s.blockSize = 0; }},
		{"blockSize", [](CdvdState& s) { s.blockSize = 70000; }},
		{"speed", [](CdvdState& s) { s.speed = 0; }},
		{"readTime", [](CdvdState& s) { s.readTime = -5; }},
		{"retryLimit", [](CdvdState& s) { s.retryLimit = -1; }},
	};
	auto state = std::make_unique<CdvdState>(cdvd);
	EXPECT_NO_THROW(cdvdCheckState(*state)) << "a reset drive";
	for (const Case& c : cases)
	{
		// A fresh copy for each case keeps one damage from hiding behind another.
		auto damaged = std::make_unique<CdvdState>(cdvd);
		c.damage(*damaged);
		try
		{
			cdvdLoadState(*damaged);
			ADD_FAILURE() << c.field << " was accepted";
		}
		catch (const Exception::SaveStateLoadError& ex)
		{
			EXPECT_TRUE(ex.DiagMsg().Contains(wxString(c.field))) << ex.DiagMsg();
		}
		// Comparing the whole structure catches a loader that copies first and checks afterwards.
		EXPECT_EQ(std::memcmp(&cdvd, state.get(), sizeof(cdvd)), 0) << c.field << ": the drive is left as it was";
	}
}

namespace
{
// The source table holds plain function pointers, so the recorder has to leave what it saw in
// file-level variables.
u32 reissuedLsn = 0;
s32 reissuedMode = -1;
s32 TV_CALLBACK RecordReadTrack(u32 lsn, s32 mode)
{
	reissuedLsn = lsn;
	reissuedMode = mode;
	return 0;
}
} // namespace

TEST_F(CdvdDrive, LoadingReissuesAnOutstandingRead)
{
	// Only readTrack is replaced; the other entries stay those of the no-disc source. The
	// fixture's DiscSourceScope restores the host's pointers afterwards.
	CdvdSourceApi api = NoDiscSourceApi;
	api.readTrack = RecordReadTrack;
	DiscSourceScope::BindPlugin(api);
	cdvdSelectSource(CDVDsrc_Plugin);
	struct Case
	{
		s32 atPosition;
		u32 expected;
	};
	// A head already in position reads its current sector, 500; one still seeking reads the seek
	// target, 700.
	for (const Case& c : {Case{1, 500}, Case{0, 700}})
	{
		auto state = std::make_unique<CdvdState>(cdvd);
		state->reading = 1;
		state->atPosition = c.atPosition;
		state->sector = 500;
		state->seekTarget = 700;
		state->readMode = 3;
		// The saved result is stale on purpose: loading must replace it with the 0 that the new
		// read returns.
		state->readResult = -1;
		reissuedLsn = 0;
		cdvdLoadState(*state);
		EXPECT_EQ(reissuedLsn, c.expected);
		EXPECT_EQ(reissuedMode, 3);
		EXPECT_EQ(cdvd.readResult, 0);
	}
}

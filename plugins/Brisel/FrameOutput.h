#pragma once

// The decisions of the frame output of every vsync: which frames are shown, what the display circuits show and
// from where (the render targets that hold the displayed memory, else GS memory itself), where the picture lands
// in the back buffer, and the per-frame chores after presenting. They take plain values so that the drawing code
// and the tests share them.

#include "Utilities/Types.h"

#include <string>
#include <vector>

// Byte offsets of the display registers in the host's privileged register block (64-bit registers, low word
// first).
enum : u32
{
	PrivReg_Pmode = 0x00,
	PrivReg_Smode2 = 0x20,
	PrivReg_Dispfb1 = 0x70,
	PrivReg_Display1 = 0x80,
	PrivReg_Dispfb2 = 0x90,
	PrivReg_Display2 = 0xa0,
	PrivReg_Extwrite = 0xd0,
	PrivReg_Bgcolor = 0xe0,
};

enum : u32
{
	GameOption_AutoResetTargets = 0x2, // video memory is reset when resolves pile up
	GameOption_Interlace2x = 0x4,      // an interlaced picture keeps its full height
};

struct DisplayRegisters
{
	u64 pmode, smode2, dispfb[2], display[2], extwrite, bgcolor;
};
DisplayRegisters ReadDisplayRegisters(const u8* privRegs);
// EXTWRITE bit 0 is dropped after every presented frame.
void ClearExtWrite(u8* privRegs);

struct DisplayCircuit
{
	s32 fbp = 0;   // 256-byte blocks
	s32 fbw = 0;   // pixels
	u16 width = 0; // 0 while the circuit is off
	u16 height = 0;
	u8 psm = 0;
	s32 dbx = 0, dby = 0;
};
DisplayCircuit MakeDisplayCircuit(u64 dispfb, u64 display, bool enabled);

// SMODE2.INT and FFMD both set and the interlace setting below 2.
bool IsInterlacedPicture(u64 smode2, s32 interlaceSetting);

struct DisplaySetup
{
	bool interlaced = false;
	DisplayCircuit circuit[2];
	// The circuits to draw, in order (indices 0 for circuit 1, 1 for circuit 2); heights of 1 or less are left out.
	std::vector<s32> order;
};
DisplaySetup MakeDisplaySetup(const DisplayRegisters& regs, s32 interlaceSetting, u32 gameOptions);

// Background clear colour from BGCOLOR: red in bits 0-7, green 8-15, blue 16-23; A8R8G8B8 with alpha 0.
u32 BackgroundColor(u64 bgcolor);

// The frame-skip gate: true when this frame is shown. The state starts at 10 and GSsetFrameSkip sets it to 0
// when skipping starts and 1 when it ends.
bool PassFrameSkipGate(s32& frameSkipState);

// Brightness of the start-up picture at a vsync below 80: full, then fading out from the 41st.
float StartupBrightness(u32 vsyncCount);

// Bytes per displayed pixel: 3 for PSMCT24's display form 0x12, 2 for the 16-bit formats, else 4.
s32 DisplayBytesPerPixel(u8 psm);

struct Vec4
{
	float x, y, z, w;
};

// The picture's place {sx, sy, ox, oy} kept at 4:3 (16:9 when widescreen) inside a back buffer of that size.
Vec4 CorrectAspect(Vec4 pos, bool widescreen, s32 backWidth, s32 backHeight);

// What the circuit draw needs to know of a render target that overlaps the displayed memory.
struct DisplayTargetInfo
{
	s32 fbp, fbw, fbh;
	u32 status;
};
// A target shows the circuit when its width is the circuit's and it needs no update from memory, and the
// displayed area starts on one of its rows. The width is compared before anything divides by it: a DISPFB.FBW of
// 0 is the guest's to write.
bool TargetShowsCircuit(const DisplayTargetInfo& target, const DisplayCircuit& circuit, s32 bytesPerPixel);

struct CircuitTargetDraw
{
	s32 target; // index into the list given
	bool setsStencil;
	Vec4 bitBltTex, bitBltPos, invTexDims;
};
struct CircuitPlan
{
	Vec4 oneColor;
	bool crtc24 = false; // the 24-bit display draws the quad alone
	s32 maskWidth = 0;   // width of the interlace mask, 0 when progressive
	std::vector<CircuitTargetDraw> draws;
	std::vector<s32> resolved; // targets written back before the memory picture, in the list's order
	bool fromMemory = false;
	Vec4 memoryBitBltTex{}, memoryBitBltPos{}, memoryInvTexDims{};
	bool stencilInUse = false; // the stencil state after this circuit
	u32 stencilMask = 0;       // read and write masks while the stencil is in use: one bit a circuit
};
// Plans circuit c (0 or 1) over the targets that overlap its memory, in the cache's order. evenField is the
// vsync's field; stencilInUse is whether an earlier circuit of this frame already set the stencil.
CircuitPlan PlanCircuit(const DisplayCircuit& circuit, s32 c, bool interlaced, bool bothFieldBits, s32 evenField,
						s32 interlaceSetting, const std::vector<DisplayTargetInfo>& targets, bool stencilInUse,
						bool widescreen, s32 backWidth, s32 backHeight);

// The draw's per-frame counters the output lowers after presenting.
struct FrameCounters
{
	s32 resolveCount = 0;
	s32 depthTestFrames = 0;
	s32 depthHoldFrames = 0;
	bool depthWritten = false;
	s32 alphaStencilHoldFrames = 0;
	bool alphaStencilActive = false;
	s32 targetTextureResolves = 0;
	s32 indexedTargetResolved = 0;
	s32 frameHeightLimit = 0;
};
void LowerFrameCounters(FrameCounters& counters);

// The video-memory statistics of "Auto Reset Targs": true when the targets are to be reset this frame.
class VideoMemoryStats
{
public:
	bool Record(s32 resolveCount, float fps);
	void Clear();

private:
	s32 m_ring[30] = {};
	s32 m_index = 0;
	s32 m_frames = 0;
};

// The window title's cadence: every 4 frames below 16 fps, 8 below 32, else 16.
struct TitleInputs
{
	s32 interlace, bilinear;
	const char* antialiasingName; // empty for none
	u32 gameOptions;
	const char* psLevelName;
};
class TitleCadence
{
public:
	void Start(u32 now) { m_lastTime = now; }
	// Counts a vsync's draws (0x100000 + vertex count each).
	void AddDraw(u32 vertexCount) { m_drawStats += 0x100000 + vertexCount; }
	// Adds what the draws of a vsync counted that way.
	void AddDrawStats(u32 stats) { m_drawStats += stats; }
	// At a vsync: true with the new title when it is due.
	bool Vsync(u32 now, const TitleInputs& in, std::string& title);
	float Fps() const { return m_fps; }
	s32 FramesPerTitle() const { return m_framesPerTitle; }

private:
	s32 m_framesPerTitle = 16;
	s32 m_countdown = 1;
	u32 m_lastTime = 0;
	float m_fps = 0;
	u32 m_drawStats = 0;
};

// The overlay texts.
std::string SnapshotOverlayText(float fps, s32 skipRequest);
std::string FpsOverlayText(float fps);

// After a presented frame: EXTWRITE bit 0 dropped in the host's block, the draw's counters of the plug-in lowered.
void AfterPresentChores();

// The on-screen messages over the picture, from (25, 15) down, 15 pixels apart; the ones whose time has passed
// are drawn a last time and removed.
void DrawOnScreenMessages();
// The frame rate the title last measured.
float FrameRate();
// The title's measure starts again (the next vsync is its first).
void RestartTitle();

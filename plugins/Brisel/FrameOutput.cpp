/*
 * Turns the display registers into a drawing plan for each circuit and keeps the small per-frame
 * state around it. ReadDisplayRegisters feeds MakeDisplaySetup, whose circuits PlanCircuit matches
 * against the render targets, falling back to GS memory when no target covers the whole picture.
 * The stencilInUse a plan returns has to be handed to the plan of the next circuit in the same
 * frame. Frame skipping, title timing and reset statistics keep their state in the caller's
 * variable or their own object, and only AfterPresentChores touches the plug-in's globals.
 */
#include "FrameOutput.h"

#include "BriselFlush.h"
#include "BriselFrameCheck.h"
#include "BriselPlugin.h"
#include "BriselShaders.h"
#include "BriselTargets.h"
#include "TargetResolve.h"
#include "TextureBinding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Copies the bytes, so the register block needs no particular alignment.
u64 Reg(const u8* regs, u32 offset)
{
	u64 value;
	std::memcpy(&value, regs + offset, sizeof(value));
	return value;
}
// The count must stay below 64, since a shift by the full width is undefined, and fields wider
// than 32 bits would lose their top.
u32 Bits(u64 value, u32 first, u32 count)
{
	return static_cast<u32>((value >> first) & ((1ull << count) - 1));
}
float Frac(float v)
{
	return v - std::floor(v);
}
} // namespace

DisplayRegisters ReadDisplayRegisters(const u8* privRegs)
{
	DisplayRegisters r;
	r.pmode = Reg(privRegs, PrivReg_Pmode);
	r.smode2 = Reg(privRegs, PrivReg_Smode2);
	r.dispfb[0] = Reg(privRegs, PrivReg_Dispfb1);
	r.display[0] = Reg(privRegs, PrivReg_Display1);
	r.dispfb[1] = Reg(privRegs, PrivReg_Dispfb2);
	r.display[1] = Reg(privRegs, PrivReg_Display2);
	r.extwrite = Reg(privRegs, PrivReg_Extwrite);
	r.bgcolor = Reg(privRegs, PrivReg_Bgcolor);
	return r;
}

void ClearExtWrite(u8* privRegs)
{
	if (Reg(privRegs, PrivReg_Extwrite) & 1)
		std::memset(privRegs + PrivReg_Extwrite, 0, sizeof(u64));
}

DisplayCircuit MakeDisplayCircuit(u64 dispfb, u64 display, bool enabled)
{
	DisplayCircuit c;
	c.fbp = static_cast<s32>(Bits(dispfb, 0, 9)) * 32;
	c.fbw = static_cast<s32>(Bits(dispfb, 9, 6)) * 64;
	c.psm = static_cast<u8>(Bits(dispfb, 15, 5));
	c.dbx = static_cast<s32>(Bits(dispfb, 32, 11));
	c.dby = static_cast<s32>(Bits(dispfb, 43, 11));
	if (enabled)
	{
		// The size in the register is in magnified units, minus one: 2559 with a magnification
		// field of 3 gives 2560 / 4 = 640 pixels. A disabled circuit skips this and keeps size 0,
		// which later leaves it out of the drawing order.
		c.width = static_cast<u16>((Bits(display, 32, 12) + 1) / (Bits(display, 23, 4) + 1));
		c.height = static_cast<u16>((Bits(display, 44, 11) + 1) / (Bits(display, 27, 2) + 1));
	}
	return c;
}

bool IsInterlacedPicture(u64 smode2, s32 interlaceSetting)
{
	return (smode2 & 3) == 3 && interlaceSetting < 2;
}

DisplaySetup MakeDisplaySetup(const DisplayRegisters& regs, s32 interlaceSetting, u32 gameOptions)
{
	DisplaySetup s;
	s.interlaced = IsInterlacedPicture(regs.smode2, interlaceSetting);
	for (s32 i = 0; i < 2; ++i)
	{
		DisplayCircuit& c = s.circuit[i];
		c = MakeDisplayCircuit(regs.dispfb[i], regs.display[i], (regs.pmode >> i) & 1);
		// The integer division makes this true just when the height exceeds the width: 640x896
		// gives 1280 / 896 = 1 and is halved to 448, while 640x448 gives 2 and stays. The zero
		// test has to come before the division.
		if (s.interlaced && c.height != 0 && 2 * c.width / c.height <= 1 && !(gameOptions & GameOption_Interlace2x))
			c.height /= 2;
	}
	// With PMODE bit 7 set only the first circuit is considered; otherwise the second is drawn
	// first and the first goes over it.
	const bool slbg = (regs.pmode >> 7) & 1;
	for (s32 i : slbg ? std::vector<s32>{0} : std::vector<s32>{1, 0})
		if (s.circuit[i].height > 1)
			s.order.push_back(i);
	return s;
}

u32 BackgroundColor(u64 bgcolor)
{
	return (Bits(bgcolor, 0, 8) << 16) | (Bits(bgcolor, 8, 8) << 8) | Bits(bgcolor, 16, 8);
}

// Set to 0, the state lets two more frames through (0 to -1 to -2) and then blocks at -2. Set to
// 1, it blocks two frames, shows the third as it reaches 4, and settles at 8, where every frame
// passes.
bool PassFrameSkipGate(s32& state)
{
	if (state > 0 && state < 8)
		return ++state > 3;
	if (state == 0 || state == -1)
	{
		--state;
		return true;
	}
	return state >= 8;
}

float StartupBrightness(u32 vsyncCount)
{
	// Vsync 60 gives 0.5 and 80 gives 0; nothing clamps the lower end, so later counts turn
	// negative.
	return std::min(1.0f, 2.0f - static_cast<float>(vsyncCount) / 40.0f);
}

s32 DisplayBytesPerPixel(u8 psm)
{
	// Tested first because 0x12 also has bit 1 set and would otherwise count as 16-bit.
	if (psm == 0x12)
		return 3;
	return (psm & 2) ? 2 : 4;
}

Vec4 CorrectAspect(Vec4 p, bool widescreen, s32 backWidth, s32 backHeight)
{
	const float w = widescreen ? 960.0f : 640.0f, h = widescreen ? 540.0f : 480.0f;
	const float bw = static_cast<float>(backWidth), bh = static_cast<float>(backHeight);
	// A back buffer narrower than the wanted shape keeps its full width and loses height: 800x800
	// at 4:3 gives k = 1.25 / 1.667 = 0.75, a picture about 600 rows high.
	if (h * bw < w * bh)
	{
		const float k = (bw / w) / (bh / h);
		p.y *= k;
		p.w *= k;
		// Raises half the height, in pixels, to 0.95 above a whole number: 300 becomes 300.95. The
		// offset gets the same step, so even an offset of 0 moves.
		float f = Frac(bh * p.y * 0.5f + 0.05f);
		p.y += (1 - f) * 2 / bh;
		f = Frac(bh * p.w * 0.5f + 0.05f);
		p.w += (1 - f) * 2 / bh;
	}
	else
	{
		float k = (bh / h) / (bw / w);
		// Trims k so that bw * k is a whole number of pixels; 1280x720 at 4:3 gives exactly 960.
		k = k - Frac(bw * k) / bw;
		p.x *= k;
		p.z *= k;
	}
	return p;
}

bool TargetShowsCircuit(const DisplayTargetInfo& t, const DisplayCircuit& c, s32 bytesPerPixel)
{
	if (c.fbw <= 0 || t.fbw != c.fbw || (t.status & 0x2))
		return false;
	// The distance in pixels must be a whole number of rows: 320 blocks of 64 pixels are 20480
	// pixels, or 32 rows at width 640. The sign doesn't matter to a zero remainder.
	return ((c.fbp - t.fbp) * (256 / bytesPerPixel)) % c.fbw == 0;
}

CircuitPlan PlanCircuit(const DisplayCircuit& circuit, s32 c, bool interlaced, bool bothFieldBits, s32 evenField,
						s32 interlaceSetting, const std::vector<DisplayTargetInfo>& targets, bool stencilInUse,
						bool widescreen, s32 backWidth, s32 backHeight)
{
	CircuitPlan plan;
	s32 height = circuit.height;
	float s = 0, o = 1.0f;
	const bool fieldMatches = evenField == (interlaceSetting & 1);
	if (interlaced)
	{
		// Halved before the mask width is taken, so an odd height rounds down: 449 gives 224 rows
		// and a mask of 448.
		height /= 2;
		plan.maskWidth = 2 * height;
		s = fieldMatches ? 1.0f : -1.0f;
		o = fieldMatches ? -0.4999f : 0.5001f;
	}
	else if (bothFieldBits)
		height /= 2;
	const s32 bpp = DisplayBytesPerPixel(circuit.psm);
	plan.stencilInUse = stencilInUse;
	plan.stencilMask = 1u << c;
	// Leaves before any target is looked at, with the stencil state as it was handed in and no
	// division by the 3-byte pixel size.
	if (circuit.psm == 0x12)
	{
		plan.oneColor = {0, 1, s, o};
		plan.crtc24 = true;
		return plan;
	}
	plan.oneColor = circuit.psm == 1 ? Vec4{0, 1, s, o} : Vec4{1, 0, s, o};
	// The height after any halving. A circuit admitted to the drawing order has at least 2 rows,
	// so this is at least 1 and can be divided by.
	const float fh = static_cast<float>(height);

	// Indices still to be considered. Erasing an entry moves the next one into its place, so li
	// advances only when the entry stays.
	std::vector<s32> list(targets.size());
	for (size_t i = 0; i < list.size(); ++i)
		list[i] = static_cast<s32>(i);
	// Targets left out because another one starts at the displayed address are not written back; every other
	// overlapping target is, drawn or not, so the memory picture under the stencil agrees with what was shown.
	std::vector<bool> duplicate(targets.size(), false);
	bool complete = false;
	for (size_t li = 0; li < list.size() && !complete;)
	{
		const DisplayTargetInfo& t = targets[list[li]];
		if (!TargetShowsCircuit(t, circuit, bpp))
		{
			++li;
			continue;
		}
		// The search covers the list as it stands now: a target at the displayed address counts
		// even if it was passed over, but not once it has been drawn and erased.
		if (t.fbp != circuit.fbp &&
			std::any_of(list.begin(), list.end(), [&](s32 k) { return targets[k].fbp == circuit.fbp; }))
		{
			duplicate[list[li]] = true;
			list.erase(list.begin() + li);
			continue;
		}
		// Rows between the two start addresses. A target starting earlier is read from that many
		// rows further down; one starting 32 rows later, with dby 0, gives y0 = -32, so the
		// picture's first 32 rows are clipped and reading starts at row 0.
		const s32 between = std::abs(circuit.fbp - t.fbp) * (256 / bpp) / circuit.fbw;
		s32 y0 = circuit.dby, clipped = 0;
		if (t.fbp < circuit.fbp)
			y0 += between;
		else if (t.fbp > circuit.fbp)
		{
			y0 -= between;
			if (y0 < 0)
			{
				clipped = -y0;
				y0 = 0;
			}
		}
		const s32 rows = std::min(t.fbh - y0, height - clipped);
		// The result can also be negative, when y0 lies past the target's end, so this test keeps
		// fr positive for the divisions below.
		if (rows < 64)
		{
			++li;
			continue;
		}
		CircuitTargetDraw d{};
		d.target = list[li];
		// Only the first draw that leaves rows uncovered gets the flag; after it, or after an
		// earlier circuit that set the stencil, stencilInUse is already true.
		if (t.fbh - y0 < height && !plan.stencilInUse)
		{
			d.setsStencil = true;
			plan.stencilInUse = true;
		}
		const float fw = static_cast<float>(circuit.fbw), tfh = static_cast<float>(t.fbh);
		const float fr = static_cast<float>(rows);
		d.bitBltTex = {circuit.width / fw, fr / tfh, circuit.dbx / fw, (y0 - 0.5f) / tfh};
		// Without clipping, scale and offset add up to 1, which pins the top edge: 224 of 448 rows
		// give 0.5 and 0.5.
		d.bitBltPos = {1, fr / fh, 0, 1 - fr / fh - clipped / fh};
		if (interlaced && fieldMatches)
			d.bitBltPos.w += 1 / fr;
		// Must follow the field shift, so that the shift is scaled with the picture, and precede
		// the pixel counts below, which need the corrected scale.
		d.bitBltPos = CorrectAspect(d.bitBltPos, widescreen, backWidth, backHeight);
		// The device gives the quad's pixel i the coordinate i / n of the n pixels it spans; the progressive
		// picture samples the target at that pixel's centre, (i + 0.5) / n of the shown texels (half a texel
		// less, as the row offset alone gave, showed the row above and half the pixel to the left). The
		// interlaced picture keeps its offsets: its rows are the field's, spread over twice as many.
		if (!interlaced)
		{
			const float across = d.bitBltPos.x * static_cast<float>(backWidth);
			const float down = d.bitBltPos.y * static_cast<float>(backHeight);
			if (across > 0 && down > 0)
			{
				// Half an output pixel measured in texels: 640 texels across 1280 pixels add 0.25.
				d.bitBltTex.z = (static_cast<float>(circuit.dbx) + 0.5f * circuit.width / across) / fw;
				d.bitBltTex.w = (static_cast<float>(y0) + 0.5f * fr / down) / tfh;
			}
		}
		d.invTexDims = {1 / fw, 1 / tfh, 0, d.bitBltPos.w};
		plan.draws.push_back(d);
		// One row of tolerance. A full cover ends the search and makes the memory picture
		// unnecessary; a target shown in its entirety leaves the list, and one shown in part
		// stays.
		if (std::abs(rows - height) <= 1)
			complete = true;
		else if (std::abs(rows - t.fbh) <= 1)
			list.erase(list.begin() + li);
		else
			++li;
	}
	if (complete)
		return plan;
	for (size_t i = 0; i < targets.size(); ++i)
		if (!duplicate[i])
			plan.resolved.push_back(static_cast<s32>(i));
	plan.fromMemory = true;
	const float fwid = static_cast<float>(circuit.width);
	plan.memoryBitBltPos =
		CorrectAspect({1, 1, 0, interlaced && fieldMatches ? 1 / fh : 0.0f}, widescreen, backWidth, backHeight);
	plan.memoryBitBltTex = {fwid, fh, -0.5f, -0.5f};
	// The memory program puts GS pixel k at k of the scaled coordinate, where the quad's pixel i of n lies at
	// i x size / n - 0.5. Moving it by half an output pixel puts that pixel's centre, (i + 0.5) x size / n - 0.5,
	// there, so a display at its own size shows every pixel as it is (the row offset alone showed the row above,
	// half blended with the pixel to the left). The interlaced program starts from the whole part of the
	// coordinate and keeps its offsets.
	plan.memoryInvTexDims = {1 / fwid, 1 / fh, 0, -0.5f / fh};
	const float across = plan.memoryBitBltPos.x * static_cast<float>(backWidth);
	const float down = plan.memoryBitBltPos.y * static_cast<float>(backHeight);
	if (!interlaced && across > 0 && down > 0)
	{
		plan.memoryInvTexDims.z = 0.5f / across;
		plan.memoryInvTexDims.w = 0.5f / down;
	}
	return plan;
}

void LowerFrameCounters(FrameCounters& f)
{
	// The flag falls on the step from 1 to 0; a counter already at 0 leaves it alone.
	if (f.depthHoldFrames > 0 && --f.depthHoldFrames == 0)
		f.depthWritten = false;
	if (f.alphaStencilHoldFrames > 0 && --f.alphaStencilHoldFrames == 0)
		f.alphaStencilActive = false;
	// A high count is cut short instead of running down: 9 becomes 2, while 8 becomes 7.
	if (f.resolveCount > 8)
		f.resolveCount = 2;
	else if (f.resolveCount > 0)
		--f.resolveCount;
	if (f.depthTestFrames > 0)
		--f.depthTestFrames;
	f.targetTextureResolves = 0;
	f.indexedTargetResolved = 0;
	f.frameHeightLimit = 608;
}

bool VideoMemoryStats::Record(s32 resolveCount, float fps)
{
	m_ring[m_index] = resolveCount;
	m_index = (m_index + 1) % 30;
	s32 sum = 0;
	for (s32 v : m_ring)
		sum += v;
	bool reset = false;
	// The integer average needs a sum of at least 120 over 30 frames. The second test spaces
	// resets more than eight seconds of frames apart, and emptying the ring keeps old counts from
	// setting off the next one.
	if (sum / 30 > 3 && m_frames > static_cast<s32>(fps * 8))
	{
		std::fputs("Brisel: video mem reset\n", stdout);
		m_frames = 0;
		std::fill(std::begin(m_ring), std::end(m_ring), 0);
		reset = true;
	}
	++m_frames;
	return reset;
}

void VideoMemoryStats::Clear()
{
	*this = VideoMemoryStats();
}

bool TitleCadence::Vsync(u32 now, const TitleInputs& in, std::string& title)
{
	if (--m_countdown > 0)
		return false;
	// Unsigned subtraction survives a wrap of the clock, and the minimum of 1 avoids dividing by
	// zero when both times are equal.
	const u32 elapsed = std::max<u32>(1, now - m_lastTime);
	m_fps = static_cast<float>(m_framesPerTitle) * 1000.0f / static_cast<float>(elapsed);
	m_lastTime = now;
	char text[513];
	// The low 20 bits of the statistics hold the vertex total, shown per frame. This must use the
	// old m_framesPerTitle, so it comes before the new interval is set.
	std::snprintf(text, sizeof(text), "%s 0.%d.%d %.1f fps | %s%s%s%s %s (%.1f)", "Brisel", 97, 1, m_fps,
				  in.interlace < 2 ? "interlace | " : "",
				  in.bilinear == 2 ? "forced bilinear | " : (in.bilinear == 1 ? "bilinear | " : ""),
				  in.antialiasingName, (in.gameOptions & 0x80) ? "ffxhack | " : "", in.psLevelName,
				  static_cast<float>(m_drawStats & 0xfffff) / static_cast<float>(m_framesPerTitle));
	title = text;
	// The same number is the wait until the next title and the frame count its rate is computed
	// from, so both are set together.
	m_framesPerTitle = m_countdown = m_fps < 16 ? 4 : (m_fps < 32 ? 8 : 16);
	m_drawStats = 0;
	return true;
}

std::string SnapshotOverlayText(float fps, s32 skipRequest)
{
	char text[256];
	std::snprintf(text, sizeof(text), "Brisel %d.%d.%d - %.1f fps %s", 0, 97, 1, fps,
				  skipRequest ? " - frameskipping" : "");
	return text;
}

std::string FpsOverlayText(float fps)
{
	char text[64];
	std::snprintf(text, sizeof(text), "%.1f fps", fps);
	return text;
}

// ---------------------------------------------------------------------------------------------------------
// The chores on the plug-in's own state after a presented frame.

void AfterPresentChores()
{
	using namespace Brisel;
	if (privRegs)
		ClearExtWrite(privRegs);
	FrameCounters f;
	f.resolveCount = resolveCount;
	f.depthTestFrames = depthTestFrames;
	f.depthHoldFrames = depthHoldFrames;
	f.depthWritten = depthWritten != 0;
	f.alphaStencilHoldFrames = alphaStencilHoldFrames;
	f.alphaStencilActive = alphaStencilActive != 0;
	f.targetTextureResolves = targetTextureResolves;
	f.indexedTargetResolved = indexedTargetResolved;
	LowerFrameCounters(f);
	targetTextureResolves = f.targetTextureResolves;
	indexedTargetResolved = f.indexedTargetResolved;
	resolveCount = f.resolveCount;
	depthTestFrames = f.depthTestFrames;
	depthHoldFrames = f.depthHoldFrames;
	// The globals are written only to clear them, so a nonzero value other than 1 survives the
	// trip through bool.
	if (!f.depthWritten)
		depthWritten = 0;
	alphaStencilHoldFrames = f.alphaStencilHoldFrames;
	if (!f.alphaStencilActive)
		alphaStencilActive = 0;
	frameHeightLimit = f.frameHeightLimit;
}

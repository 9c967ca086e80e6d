// The frame output on the device: the start-up picture, then at every shown vsync the display circuits drawn into
// the back buffer from the render targets that hold them and from GS memory for the rest, the on-screen texts, the
// present, and the chores of the frame (snapshot, capture, re-creation at a new size, the draw's counters). The
// decisions come from FrameOutput.cpp; this file only carries them out.

#include <cstdio>
#include <string>
#include <vector>

#include "BriselCapture.h"
#include "BriselDevice.h"
#include "BriselFlush.h"
#include "BriselFrameCheck.h"
#include "BriselHostLocal.h"
#include "BriselOsd.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselSeams.h"
#include "BriselShaders.h"
#include "BriselTexSetup.h"
#include "BriselWindow.h"
#include "D3dx9.h"
#include "FrameOutput.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"
#include "TargetResolve.h"
#include "TextureBinding.h"

using Brisel::CRenderTarget;
using Brisel::sceneOpen;

namespace
{
// Puts one picture on the screen per OutputFrame call and then does the work that belongs between
// frames. While the start-up texture lasts, that is the picture; afterwards both drawing contexts
// are flushed, the frame-skip gate may end the call, and the display circuits are drawn in the
// order MakeDisplaySetup gives, each as PlanCircuit decides. Overlays follow in the same scene,
// then the present, and only if that did not lose the device the snapshot, capture and
// re-creation. The output replaces targets, textures and render states of the game's drawing, so
// the contexts are marked to set theirs again.
IDirect3DTexture9* interlaceMaskTexture = nullptr;
// Texel count of the mask held, 0 while there is none.
s32 interlaceMaskWidth = 0;
VideoMemoryStats videoMemoryStats;
TitleCadence titleCadence;
bool titleStarted = false;

void State(D3DRENDERSTATETYPE state, DWORD value)
{
	device->SetRenderState(state, value);
}

bool Wireframe()
{
	return (settings.options & Option_Wireframe) != 0;
}

// sceneOpen is shared with the drawing code, which may have left a scene open. Direct3D 9 refuses
// a BeginScene inside another, hence the test.
void OpenScene()
{
	if (!sceneOpen)
	{
		device->BeginScene();
		sceneOpen = 1;
	}
}

void CloseScene()
{
	if (sceneOpen)
	{
		device->EndScene();
		sceneOpen = 0;
	}
}

void VertexConstant(UINT reg, const Vec4& v)
{
	SetVertexConstant(reg, v.x, v.y, v.z, v.w);
}

void PixelConstant(UINT reg, const Vec4& v)
{
	SetPixelConstant(reg, v.x, v.y, v.z, v.w);
}

// The back buffer and the device's own depth surface; the second target is left only where a device has one.
void BindBackBuffer()
{
	device->SetRenderTarget(0, backBufferSurface);
	if (mrtCapable)
		device->SetRenderTarget(1, nullptr);
	device->SetDepthStencilSurface(defaultDepthSurface);
}

// The drawing context the targets were bound for must bind them again before it draws.
void ForgetBoundContext(bool clamp)
{
	// Any other index names no drawing context, so there is nothing to mark.
	if (boundContextIndex < 0 || boundContextIndex > 1)
		return;
	DrawContext& ctx = drawContexts[boundContextIndex];
	if (clamp)
		ctx.clampValid = 0;
	ctx.texVarsValid = 0;
	ctx.targetsBound = 0;
}

// n texels across, one down: all ones in the odd texels (the rows of the other field).
IDirect3DTexture9* InterlaceMask(s32 n)
{
	// The mask is kept from frame to frame and made again only when another width is asked for.
	if (interlaceMaskTexture && interlaceMaskWidth == n)
		return interlaceMaskTexture;
	D3dxReleaseAndClear(interlaceMaskTexture);
	interlaceMaskWidth = 0;
	if (n <= 0 ||
		FAILED(device->CreateTexture(n, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &interlaceMaskTexture, nullptr)))
	{
		// Null and width 0 after a failure make the next call try again; the caller then binds no
		// mask.
		interlaceMaskTexture = nullptr;
		return nullptr;
	}
	D3DLOCKED_RECT locked{};
	// The managed pool allows this direct lock. With a single row the pitch does not matter; n = 4
	// gives 0, ones, 0, ones.
	if (SUCCEEDED(interlaceMaskTexture->LockRect(0, &locked, nullptr, 0)))
	{
		u32* texels = static_cast<u32*>(locked.pBits);
		for (s32 i = 0; i < n; ++i)
			texels[i] = (i & 1) ? 0xffffffffu : 0u;
		interlaceMaskTexture->UnlockRect(0);
	}
	interlaceMaskWidth = n;
	return interlaceMaskTexture;
}

void DrawQuad()
{
	// A strip of two triangles reads four vertices, so stream 0, the shaders and their constants
	// must be set before the call.
	device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

// Overlay text: a black shadow one pixel right and down, then the text.
void DrawShadowedText(const std::string& text, s32 x, s32 y, D3DCOLOR colour)
{
	DrawOsdText(text.c_str(), x + 1, y + 1, 0xff000000);
	DrawOsdText(text.c_str(), x, y, colour);
}

void BeginSprite()
{
	if (osdSprite)
		osdSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
}

void EndSprite()
{
	if (osdSprite)
		osdSprite->End();
}

// False when the present found the device lost: the output stops until the device is restored.
bool Present()
{
	// Only a lost device stops the output; any other result counts as shown. With deviceLost set,
	// OutputFrame returns at once until the device is restored, which OnWindowActivated asks for.
	if (device->Present(nullptr, nullptr, 0, nullptr) != D3DERR_DEVICELOST)
		return true;
	std::printf("device lost\n");
	deviceLost = 1;
	OnDeviceLost();
	return false;
}

void DrawStartupPicture()
{
	const float a = StartupBrightness(vsyncCount);
	OpenScene();
	BindBackBuffer();
	State(D3DRS_STENCILENABLE, 0);
	State(D3DRS_ZENABLE, 0);
	State(D3DRS_ZWRITEENABLE, 0);
	State(D3DRS_ALPHABLENDENABLE, 0);
	State(D3DRS_ALPHATESTENABLE, 0);
	State(D3DRS_SCISSORTESTENABLE, 0);
	State(D3DRS_COLORWRITEENABLE, 0xf);
	device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
	SetVertexConstant(Brisel::VsBitBltTex, 1, 1, 0, 0);
	SetVertexConstant(Brisel::VsBitBltPos, 1, 1, 0, 0);
	SetPixelConstant(Brisel::PsOneColor, a, a, a, a);
	// In wireframe the quad would show as bare edges, so it is drawn solid and the mode put back
	// after it.
	if (Wireframe())
		State(D3DRS_FILLMODE, D3DFILL_SOLID);
	device->SetVertexShader(quadVertexShader);
	device->SetStreamSource(0, quadBuffer, 0, sizeof(GpuVertex));
	device->SetPixelShader(textureColorShader);
	device->SetTexture(2, startupTexture);
	DrawQuad();
	if (Wireframe())
		State(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
	DrawOnScreenMessages();
	CloseScene();
	if (!Present())
		return;
	// The picture was drawn without scissor and stencil tests; both go back on for the game's
	// drawing.
	State(D3DRS_SCISSORTESTENABLE, 1);
	State(D3DRS_STENCILENABLE, 1);
	ForgetBoundContext(true);
	// OutputFrame comes here only below vsync 80, so 79 is the last turn. The device holds a
	// reference to a bound texture, so stage 2 is emptied before the release.
	if (vsyncCount == 79)
	{
		device->SetTexture(2, nullptr);
		D3dxReleaseAndClear(startupTexture);
	}
}

// The blend of circuit 1 over circuit 2: PMODE's fixed alpha (MMOD) or the picture's own, and which alpha stays.
void BlendOverCircuit2(u64 pmode)
{
	State(D3DRS_ALPHABLENDENABLE, 1);
	State(D3DRS_BLENDOP, D3DBLENDOP_ADD);
	State(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
	if ((pmode >> 5) & 1)
	{
		// The fixed alpha is spread over red, green and blue: 0x80 gives 0x80808080, so circuit 1
		// counts 128/255 and what lies below it 127/255.
		const u32 alp = static_cast<u32>((pmode >> 8) & 0xff);
		State(D3DRS_BLENDFACTOR, 0x80000000u | alp << 16 | alp << 8 | alp);
		State(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
		State(D3DRS_DESTBLEND, D3DBLEND_INVBLENDFACTOR);
	}
	else
	{
		State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
		State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
	}
	// The alpha weights are one and zero, so one alpha is taken whole and not mixed.
	const bool keepDestinationAlpha = (pmode >> 6) & 1;
	State(D3DRS_SRCBLENDALPHA, keepDestinationAlpha ? D3DBLEND_ZERO : D3DBLEND_ONE);
	State(D3DRS_DESTBLENDALPHA, keepDestinationAlpha ? D3DBLEND_ONE : D3DBLEND_ZERO);
}

// Draws a circuit in up to two parts: a quad for each render target the plan picks, then one from
// GS memory if the plan wants it. targets and infos are filled in step, so an index in the plan
// fits both. stencilInUse carries over from circuit to circuit: it tells the planner whether an
// earlier one left the stencil test on.
void DrawCircuit(const DisplaySetup& setup, const DisplayRegisters& regs, s32 c, s32 evenField, bool& stencilInUse)
{
	const DisplayCircuit& circuit = setup.circuit[c];
	const bool interlaced = setup.interlaced;
	const bool bothFieldBits = (regs.smode2 & 3) == 3;
	// Either condition leaves one field's lines to read: a height of 448 becomes 224, for the
	// address range and the memory texture alike.
	const s32 height = (interlaced || bothFieldBits) ? circuit.height / 2 : circuit.height;

	std::vector<CRenderTarget*> targets;
	std::vector<DisplayTargetInfo> infos;
	// The 24-bit display form is no format of GS memory: it draws without looking at the targets.
	if (circuit.psm != 0x12)
	{
		const GsMemRange range = Brisel::GetRectMemAddress(
			circuit.psm, 0, 0, circuit.width, height, static_cast<u32>(circuit.fbp), static_cast<u32>(circuit.fbw));
		Brisel::GetTargetsInRange(Brisel::RenderTargetCache, range.start, range.end, targets);
		for (const CRenderTarget* t : targets)
			infos.push_back({t->fbp, t->fbw, t->fbh, t->status});
	}
	const CircuitPlan plan =
		PlanCircuit(circuit, c, interlaced, bothFieldBits, evenField, settings.interlace, infos, stencilInUse,
					(settings.options & Option_Widescreen) != 0, deviceWidth, deviceHeight);

	if (plan.maskWidth)
		device->SetTexture(5, InterlaceMask(plan.maskWidth));
	// Blending is not switched off again in this method, so a circuit drawn after this one would
	// be blended too.
	if (c == 0)
		BlendOverCircuit2(regs.pmode);
	// The test set up by an earlier circuit is still on; only the bits it looks at and writes
	// change.
	if (stencilInUse)
	{
		State(D3DRS_STENCILMASK, plan.stencilMask);
		State(D3DRS_STENCILWRITEMASK, plan.stencilMask);
	}
	PixelConstant(Brisel::PsOneColor, plan.oneColor);
	if (plan.crtc24)
	{
		device->SetPixelShader(crtc24Shaders[interlaced]);
		DrawQuad();
		return;
	}

	for (const CircuitTargetDraw& d : plan.draws)
	{
		// Lets a pixel be drawn once. With a mask of 1, a cleared pixel compares 3 & 1 = 1 with 0,
		// passes and becomes 1; a later quad finds 1 there and is rejected. The quad from GS
		// memory thus fills only what the targets left open.
		if (d.setsStencil)
		{
			device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
			State(D3DRS_STENCILENABLE, 1);
			State(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
			State(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
			State(D3DRS_STENCILREF, 3);
			State(D3DRS_STENCILMASK, plan.stencilMask);
			State(D3DRS_STENCILWRITEMASK, plan.stencilMask);
		}
		VertexConstant(Brisel::VsBitBltTex, d.bitBltTex);
		VertexConstant(Brisel::VsBitBltPos, d.bitBltPos);
		PixelConstant(22, d.invTexDims);
		device->SetTexture(2, targets[d.target]->texture);
		device->SetPixelShader(crtcTargetShaders[interlaced]);
		DrawQuad();
	}
	stencilInUse = plan.stencilInUse;
	if (!plan.fromMemory)
		return;

	// GS memory must hold what the targets over it show before it is uploaded.
	for (s32 i : plan.resolved)
		targets[i]->Resolve();
	// tw and th are sizes in texels, not exponents, so the picture is requested at its exact size,
	// such as 640 by 224.
	BriselTex0 request{};
	request.tbp0 = static_cast<u32>(circuit.fbp);
	request.tbw = static_cast<u32>(circuit.fbw);
	request.tw = circuit.width;
	request.th = static_cast<u16>(height);
	request.psm = circuit.psm;
	const TexVarsTexture texture = Brisel::MemoryTextureTexVars(request);
	// Mode 2 takes the bilinear path whatever settings.bilinear says. The 0 means that context 0's
	// texture and constants are overwritten, so its texture variables must be set again before it
	// draws.
	SetTexVariablesInt(0, 2, request, texture);
	VertexConstant(Brisel::VsBitBltPos, plan.memoryBitBltPos);
	VertexConstant(Brisel::VsBitBltTex, plan.memoryBitBltTex);
	PixelConstant(22, plan.memoryInvTexDims);
	device->SetPixelShader(crtcMemoryShaders[interlaced]);
	DrawQuad();
}

void DrawOverlays()
{
	DrawOnScreenMessages();
	// Both texts share one sprite pair. The snapshot text goes into the same back buffer that
	// SaveSnapshot reads after the present.
	const bool snapshot = snapshotPending;
	if (!snapshot && !showFps)
		return;
	BeginSprite();
	if (snapshot)
		DrawShadowedText(SnapshotOverlayText(titleCadence.Fps(), skipRequest), 200, 15, 0xffc0ffff);
	if (showFps)
		DrawShadowedText(FpsOverlayText(titleCadence.Fps()), 10, 10, 0xffc0ffff);
	EndSprite();
}

void SaveSnapshot()
{
	const std::string name = snapshotPath.empty() ? std::string("temp.jpg") : snapshotPath;
	// The option decides the format, not the extension of the name.
	const D3DXIMAGE_FILEFORMAT format = (settings.options & Option_SnapshotBmp) ? D3DXIFF_BMP : D3DXIFF_JPG;
	if (SUCCEEDED(D3DXSaveSurfaceToFileA(name.c_str(), format, backBufferSurface, nullptr, nullptr)))
		AddOnScreenMessage("saved " + name, 500);
	// Cleared even when saving failed, so a bad path is not tried again at every frame; only
	// success is announced.
	snapshotPending = false;
}

// Resolves pile up when the game reads its frames back: every target goes, and the draw starts again from memory.
void ResetVideoMemory()
{
	using namespace Brisel;
	// Every target is resolved before any of this cache is destroyed, since its contents go with
	// it.
	for (auto& [key, t] : RenderTargetCache.targets)
		t->Resolve();
	DestroyAllTargets(RenderTargetCache);
	for (auto& [key, t] : DepthTargetCache.targets)
		t->Resolve();
	DestroyAllTargets(DepthTargetCache);
	for (DrawContext& ctx : drawContexts)
	{
		// These pointers would otherwise name destroyed targets; the two flags ask for the targets
		// to be looked up again.
		ctx.renderTarget = nullptr;
		ctx.depthTarget = nullptr;
		ctx.needFrameCheck = 1;
		ctx.needDepthCheck = 1;
	}
}

void AfterPresent()
{
	if (Wireframe())
		solidDrawsLeft = 1;
	// The snapshot reads the back buffer of the frame just shown, so it comes before a re-creation
	// that would replace it.
	if (snapshotPending)
		SaveSnapshot();
	CaptureFrame();
	if (pendingWindowWidth >= 0 && pendingWindowHeight >= 0 && !deviceLost)
	{
		const s32 width = pendingWindowWidth, height = pendingWindowHeight;
		// Reset before the device is made, so a size reported meanwhile stays pending for the next
		// frame.
		pendingWindowWidth = pendingWindowHeight = -1;
		OnDeviceLost();
		RecreateGsDevice(width, height);
		// Re-creation can leave no device, and the steps below use it unchecked.
		if (!device)
			return;
	}
	// Stage 2 still holds a texture of the last circuit; a bound texture would outlive its release
	// by the caches.
	device->SetTexture(2, nullptr);
	Brisel::AgeMemoryTextures();
	// The CLUT textures of this frame's draws.
	Brisel::ReleaseTemporaryTextures();
	if (Wireframe())
		State(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
	State(D3DRS_SCISSORTESTENABLE, 1);
	if (boundContextIndex >= 0 && boundContextIndex <= 1)
	{
		ForgetBoundContext(false);
		// The circuits use context 0's constants even when the targets were bound for context 1.
		drawContexts[0].texVarsValid = 0;
	}
	if ((gameOptions & GameOption_AutoResetTargets) &&
		videoMemoryStats.Record(Brisel::resolveCount, titleCadence.Fps()))
		ResetVideoMemory();
	AfterPresentChores();
}
} // namespace

// Must run inside an open scene, as both callers do. The lines are 15 pixels apart: three messages
// stand at 15, 30 and 45.
void DrawOnScreenMessages()
{
	const std::vector<OnScreenMessage> messages = TakeOnScreenMessages(MillisecondClock());
	if (messages.empty())
		return;
	BeginSprite();
	s32 y = 15;
	for (const OnScreenMessage& m : messages)
	{
		DrawShadowedText(m.text, 25, y, 0xffffff30);
		y += 15;
	}
	EndSprite();
}

float FrameRate()
{
	return titleCadence.Fps();
}

void OutputFrame(s32 evenField)
{
	if (!device || deviceLost)
		return;
	if (vsyncCount < 80 && startupTexture)
	{
		DrawStartupPicture();
		return;
	}
	// Flushing comes before the skip gate, so a skipped frame still has its pending primitives
	// drawn into the targets.
	Flush(0);
	Flush(1);
	if (!PassFrameSkipGate(frameSkipState))
		return;
	if (!transferredRanges.Empty())
		Brisel::ProcessTransferredRanges(nullptr);
	// The frame goes into the back buffer whatever the last pass bound.
	BindBackBuffer();
	// Covers the whole device, whatever viewport the last pass left.
	const D3DVIEWPORT9 viewport = {0, 0, static_cast<DWORD>(deviceWidth), static_cast<DWORD>(deviceHeight), 0, 1};
	device->SetViewport(&viewport);
	drawContexts[0].fba = 0;
	drawContexts[1].fba = 0;

	const DisplayRegisters regs = ReadDisplayRegisters(privRegs);
	const DisplaySetup setup = MakeDisplaySetup(regs, settings.interlace, gameOptions);
	// Interlaced output is not cleared here, so rows this vsync does not draw are left as they
	// are.
	if (!setup.interlaced)
		device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, BackgroundColor(regs.bgcolor), 1.0f, 0);
	OpenScene();
	device->SetVertexShader(quadVertexShader);
	device->SetStreamSource(0, quadBuffer, 0, sizeof(GpuVertex));
	if (Wireframe())
		State(D3DRS_FILLMODE, D3DFILL_SOLID);
	State(D3DRS_ZENABLE, 0);
	State(D3DRS_ZWRITEENABLE, 0);
	State(D3DRS_COLORWRITEENABLE, 0xf);
	State(D3DRS_ALPHABLENDENABLE, 0);
	State(D3DRS_ALPHATESTENABLE, 0);
	State(D3DRS_SCISSORTESTENABLE, 0);
	State(D3DRS_STENCILENABLE, 0);
	if (setup.interlaced)
		Brisel::lastMaskU = -1;

	// Starts false because the stencil test was just switched off.
	bool stencilInUse = false;
	for (s32 c : setup.order)
		DrawCircuit(setup, regs, c, evenField, stencilInUse);

	DrawOverlays();
	CloseScene();
	// After a lost device the chores are left out, so a requested snapshot stays pending until a
	// frame is shown.
	if (!Present())
		return;
	AfterPresent();
}

void UpdateTitle()
{
	const u32 now = MillisecondClock();
	if (!titleStarted)
	{
		titleStarted = true;
		titleCadence.Start(now);
	}
	titleCadence.AddDrawStats(drawStats);
	// The counter starts again here, so each call hands over only the draws since the last one.
	drawStats = 0;
	TitleInputs in{settings.interlace, settings.bilinear,
				   settings.antialiasing > 0 && settings.antialiasing < 5 ? AntialiasingNames[settings.antialiasing]
																		  : "",
				   gameOptions, PsLevelDisplayNames[psLevel & 3]};
	std::string title;
	// Vsync stands first in the test so that the frame rate is also counted in full screen, where
	// only the title is left alone.
	if (titleCadence.Vsync(now, in, title) && !(settings.options & Option_FullScreen))
		SetOutputWindowTitle(title.c_str());
}

void RestartTitle()
{
	titleCadence = TitleCadence();
	titleStarted = false;
}

void ReleaseFrameOutputObjects()
{
	// Unbinding first drops the device's own reference; without a mask or a device there is
	// nothing to unbind.
	if (device && interlaceMaskTexture)
		device->SetTexture(5, nullptr);
	D3dxReleaseAndClear(interlaceMaskTexture);
	interlaceMaskWidth = 0;
}

void ClearVideoMemoryStats()
{
	videoMemoryStats.Clear();
}

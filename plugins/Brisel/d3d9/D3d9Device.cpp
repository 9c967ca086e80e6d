// The Direct3D object and the device: the checks Direct3D makes of each call, the device's state and its call log.

#include "D3d9Internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
std::string Failed(const std::string& call, HRESULT result)
{
	return call + " -> " + D3d9ResultName(result);
}

std::string BehaviourText(DWORD behaviour)
{
	std::string text;
	// Joins the names of the set bits with "|", as in "HARDWARE_VERTEXPROCESSING|PUREDEVICE". A
	// bit outside these four does not show in the log.
	const auto add = [&](DWORD bit, const char* name)
	{
		if (behaviour & bit)
			text += (text.empty() ? "" : "|") + std::string(name);
	};
	add(D3DCREATE_HARDWARE_VERTEXPROCESSING, "HARDWARE_VERTEXPROCESSING");
	add(D3DCREATE_SOFTWARE_VERTEXPROCESSING, "SOFTWARE_VERTEXPROCESSING");
	add(D3DCREATE_PUREDEVICE, "PUREDEVICE");
	add(D3DCREATE_MULTITHREADED, "MULTITHREADED");
	return text.empty() ? "0" : text;
}

std::string ParamsText(const D3DPRESENT_PARAMETERS& p)
{
	std::string text = std::to_string(p.BackBufferWidth) + "x" + std::to_string(p.BackBufferHeight) + " " +
					   D3d9FormatName(p.BackBufferFormat) + (p.Windowed ? ", windowed" : ", full screen");
	if (p.EnableAutoDepthStencil)
		text += std::string(", depth ") + D3d9FormatName(p.AutoDepthStencilFormat);
	return text;
}

// A format missing from the table has no uses, so every creation or query that needs a use bit is
// refused for it.
u32 FormatUses(const D3d9Capabilities& caps, D3DFORMAT format)
{
	for (const D3d9FormatSupport& f : caps.formats)
		if (f.format == format)
			return f.uses;
	return 0;
}

std::string RectText(const RECT& r)
{
	return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
		   std::to_string(r.bottom) + "}";
}

// A blob's text, its profile and the name the log gives it (see D3d9Shader).
void ReadBlob(const void* blob, std::string& text, std::string& profile, std::string& name)
{
	// Reads up to the zero byte, so a blob without one would be read past its end.
	text = static_cast<const char*>(blob);
	const std::string first = text.substr(0, text.find('\n'));
	// "// ps_2_a Blend" gives the profile "ps_2_a" and the name "Blend". "// Blend two" starts
	// with no known profile, so the profile stays empty and the whole rest, "Blend two", is the
	// name. "// ps_2_a" alone sets the profile but leaves no name, and the hash below names the
	// blob.
	if (first.rfind("// ", 0) == 0)
	{
		std::string rest = first.substr(3);
		const size_t space = rest.find(' ');
		const std::string word = rest.substr(0, space);
		if (D3d9ProfileBit(word) != 0)
		{
			profile = word;
			rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
		}
		if (!rest.empty())
		{
			name = rest;
			return;
		}
	}
	// FNV-1a of the text.
	u32 hash = 2166136261u;
	// The product wraps at 32 bits, as the hash wants. The first line is part of the text, so two
	// blobs that differ only there get different names.
	for (unsigned char c : text)
		hash = (hash ^ c) * 16777619u;
	char hex[16];
	std::snprintf(hex, sizeof(hex), "%08X", hash);
	name = std::string("blob ") + hex;
}

std::string ConstantsText(const float* data, UINT count)
{
	std::string text;
	// One register is four floats, so data must hold count * 4 of them.
	for (UINT r = 0; r < count; ++r)
	{
		text += r ? ", {" : "{";
		for (int i = 0; i < 4; ++i)
			text += (i ? ", " : "") + D3d9FloatText(data[r * 4 + i]);
		text += "}";
	}
	return text;
}

// The vertices a draw reads: a strip of 2 triangles takes 4, a list of 2 takes 6. An empty strip
// takes 0 rather than 2. An unknown type also gives 0, by which DrawPrimitive recognises and
// refuses it.
UINT VerticesOf(D3DPRIMITIVETYPE type, UINT primitives)
{
	switch (type)
	{
		case D3DPT_POINTLIST: return primitives;
		case D3DPT_LINELIST: return primitives * 2;
		case D3DPT_TRIANGLELIST: return primitives * 3;
		case D3DPT_TRIANGLESTRIP: return primitives ? primitives + 2 : 0;
	}
	return 0;
}

// Render states are DWORDs, and those that mean a float, such as the point size, hold its bit
// pattern and not its rounded value.
DWORD FloatBits(float f)
{
	DWORD d;
	std::memcpy(&d, &f, sizeof(d));
	return d;
}
} // namespace

// The Direct3D object --------------------------------------------------------------------------------------------

IDirect3D9::IDirect3D9(std::shared_ptr<D3d9Shared> shared) : D3d9Object(std::move(shared), "d3d", 0) {}

void IDirect3D9::LastReleased()
{
	// Logged before the delete, as m_shared goes with the object. Each device holds a reference to
	// the Direct3D object, so this line comes after the release of every device made from it.
	m_shared->log.Append("Release(d3d)");
	delete this;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
	HRESULT hr;
	// A refusal here leaves no log line, since the log is made only below.
	if (sdkVersion != D3D_SDK_VERSION || D3d9CreationFails(D3d9Creation::Direct3D, D3DFMT_UNKNOWN, &hr))
		return nullptr;
	auto shared = std::make_shared<D3d9Shared>();
	shared->log.Append("Direct3DCreate9(" + std::to_string(sdkVersion) + ")");
	return new IDirect3D9(shared);
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
	// The code for bad arguments. D3d9CreationFails comes last in the test and writes hr only when
	// a configured failure matches, so one return serves both cases. The creation methods of the
	// device use the same pattern.
	HRESULT hr = D3DERR_INVALIDCALL;
	if (adapter != D3DADAPTER_DEFAULT || !mode || D3d9CreationFails(D3d9Creation::DisplayMode, D3DFMT_UNKNOWN, &hr))
		return hr;
	*mode = D3d9AdapterNow().mode;
	return D3D_OK;
}

// The device type and the adapter format are not looked at; the answer depends on the usage, the
// resource type and the format checked.
HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resourceType,
									  D3DFORMAT checkFormat)
{
	if (adapter != D3DADAPTER_DEFAULT)
		return D3DERR_INVALIDCALL;
	const u32 uses = FormatUses(D3d9AdapterNow().caps, checkFormat);
	// Collects the use bits the format must have, all of them. A blending render target texture
	// wants 0x1 | 0x2 | 0x4 = 0x7. D3DFMT_A16B16G16R16F has 0x27 in "full" and passes, but 0x23 in
	// "ps20", where 0x23 & 0x7 = 0x3 gives D3DERR_NOTAVAILABLE.
	u32 wanted = resourceType == D3DRTYPE_VOLUMETEXTURE ? D3d9UseVolumeTexture
				 : resourceType == D3DRTYPE_SURFACE     ? D3d9UseOffscreenSurface
														: D3d9UseTexture;
	if (usage & D3DUSAGE_RENDERTARGET)
		wanted |= D3d9UseRenderTarget;
	// Replaces the bits instead of adding to them, because a depth format is listed with the
	// depth-stencil use alone and would fail a test for the texture use.
	if (usage & D3DUSAGE_DEPTHSTENCIL)
		wanted = D3d9UseDepthStencil;
	if (usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING)
		wanted |= D3d9UsePostPixelShaderBlending;
	return (uses & wanted) == wanted ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviour, D3DPRESENT_PARAMETERS* params,
								 IDirect3DDevice9** device)
{
	std::string call = "CreateDevice(" + std::string(type == D3DDEVTYPE_REF ? "D3DDEVTYPE_REF" : "D3DDEVTYPE_HAL") +
					   ", " + BehaviourText(behaviour);
	if (params)
		call += ", " + ParamsText(*params);
	call += ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	const bool software = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
	const bool hardware = (behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0;
	// Which configured failure applies. A reference device counts as such whatever its vertex
	// processing, and a hardware one counts as HalPureDevice even without the PUREDEVICE flag.
	const D3d9Creation attempt = type == D3DDEVTYPE_REF ? D3d9Creation::ReferenceDevice
								 : software             ? D3d9Creation::HalSoftwareDevice
														: D3d9Creation::HalPureDevice;
	// software == hardware refuses both flags together as well as neither: exactly one kind of
	// vertex processing must be asked for.
	if (adapter != D3DADAPTER_DEFAULT || !params || !device || software == hardware || params->BackBufferWidth == 0 ||
		params->BackBufferHeight == 0 || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) ||
		D3d9CreationFails(attempt, D3DFMT_UNKNOWN, &hr))
	{
		m_shared->log.Append(Failed(call, hr));
		return hr;
	}
	// One copy for the whole creation, so that capabilities, desktop format and backend come from
	// the same adapter even if another is put in use meanwhile.
	const D3d9Adapter now = D3d9AdapterNow();
	D3DCAPS9 caps{};
	caps.DeviceType = type;
	caps.AdapterOrdinal = adapter;
	caps.PrimitiveMiscCaps = now.caps.primitiveMiscCaps;
	caps.MaxTextureWidth = now.caps.maxTextureWidth;
	caps.MaxTextureHeight = now.caps.maxTextureHeight;
	caps.VertexShaderVersion = now.caps.vertexShaderVersion;
	caps.PixelShaderVersion = now.caps.pixelShaderVersion;
	caps.NumSimultaneousRTs = now.caps.simultaneousRenderTargets;
	// The defaults are filled into a copy; the caller's structure keeps its zeros.
	D3DPRESENT_PARAMETERS p = *params;
	if (p.BackBufferFormat == D3DFMT_UNKNOWN)
		p.BackBufferFormat = now.mode.Format;
	if (p.BackBufferCount == 0)
		p.BackBufferCount = 1;
	m_shared->log.Append(call + " -> device");
	// The order of these steps matters. The backend is made from the device, the own surfaces then
	// take the backend's pointer, and the default state binds those surfaces and takes its sizes
	// from the back buffer. A makeBackend function therefore sees a device without surfaces and
	// with an all-zero state.
	auto* made = new IDirect3DDevice9(this, m_shared, caps, p);
	made->m_backendOwned = now.makeBackend ? now.makeBackend(*made) : D3d9MakeRecordingBackend();
	made->MakeImplicitSurfaces(p);
	made->SetDefaultState();
	*device = made;
	return D3D_OK;
}

// The device -----------------------------------------------------------------------------------------------------

IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* d3d, std::shared_ptr<D3d9Shared> shared, const D3DCAPS9& caps,
								   const D3DPRESENT_PARAMETERS& params)
	: D3d9Object(std::move(shared), "device", 0), m_d3d(d3d), m_caps(caps), m_params(params)
{
	// Keeps the Direct3D object alive as long as the device; LastReleased gives the reference
	// back.
	m_d3d->AddRef();
	// Bind releases whatever a slot held before, so the slots must be null before the first
	// binding.
	std::memset(&m_state, 0, sizeof(m_state));
}

IDirect3DDevice9::~IDirect3DDevice9() = default;

// Makes the surfaces the device itself owns. They do not go through Register, so they get their
// backend here, and Reset and LastReleased have to delete them explicitly.
void IDirect3DDevice9::MakeImplicitSurfaces(const D3DPRESENT_PARAMETERS& params)
{
	m_backBuffer = new IDirect3DSurface9(m_shared, params.BackBufferWidth, params.BackBufferHeight,
										 params.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
	m_backBuffer->implicit = true;
	// Starts at 0 where a created object starts at 1, because the device owns the surface through
	// a plain pointer. The count then holds only bindings and outside holders, which is what Reset
	// and LastReleased test once everything is unbound.
	m_backBuffer->m_refs = 0;
	m_backBuffer->m_backend = m_backendOwned.get();
	if (params.EnableAutoDepthStencil)
	{
		m_autoDepth = new IDirect3DSurface9(m_shared, params.BackBufferWidth, params.BackBufferHeight,
											params.AutoDepthStencilFormat, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
		m_autoDepth->implicit = true;
		m_autoDepth->m_refs = 0;
		m_autoDepth->m_backend = m_backendOwned.get();
	}
}

// Brings the state to Direct3D's defaults. It runs right after MakeImplicitSurfaces, with nothing
// bound: at creation, and in Reset after UnbindAll.
void IDirect3DDevice9::SetDefaultState()
{
	DWORD* rs = m_state.renderStates;
	std::fill(rs, rs + D3d9RenderStates, 0u);
	// The depth test starts on only if the device was given an automatic depth-stencil surface, as
	// in Direct3D.
	rs[D3DRS_ZENABLE] = m_autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
	rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
	rs[D3DRS_ZWRITEENABLE] = 1;
	rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
	rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
	rs[D3DRS_CULLMODE] = D3DCULL_CCW;
	rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
	rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
	rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
	rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
	rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
	rs[D3DRS_LIGHTING] = 1;
	rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
	rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = 0xF;
	rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
	rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
	rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
	rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
	for (auto& sampler : m_state.samplerStates)
	{
		std::fill(sampler, sampler + D3d9SamplerStates, 0u);
		sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
		sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
	}
	// These bindings take a reference each, so the back buffer's count goes from 0 to 1. The
	// second render target stays empty, and so does the depth slot when there is no automatic
	// surface.
	Bind(m_state.renderTargets[0], m_backBuffer);
	Bind(m_state.depthStencil, m_autoDepth);
	m_state.viewport = {0, 0, m_backBuffer->width, m_backBuffer->height, 0.0f, 1.0f};
	m_state.scissor = {0, 0, static_cast<LONG>(m_backBuffer->width), static_cast<LONG>(m_backBuffer->height)};
	// Taken for the constants alone, the part of this state that another thread may set.
	std::lock_guard<std::mutex> guard(m_shared->lock);
	std::memset(m_vsConstants, 0, sizeof(m_vsConstants));
	std::memset(m_psConstants, 0, sizeof(m_psConstants));
}

// Puts an object, or null, in a state slot and moves the reference the slot holds. The new object
// gains its reference before the old one loses its own: binding again an object that only the slot
// holds goes 1, 2, 1, while the other order would reach 0 and free it. The slot is changed before
// the release, so it does not point at an object that is going.
template <typename T>
void IDirect3DDevice9::Bind(T*& slot, T* object)
{
	if (object)
		object->AddRef();
	T* old = slot;
	slot = object;
	if (old)
		old->Release();
}

// Drops the references the bindings hold. The counts left over belong to outside holders, so Reset
// and LastReleased call this before they judge any count. An object that only its binding kept
// alive goes here. Render states, sampler states and constants stay as they are.
void IDirect3DDevice9::UnbindAll()
{
	for (auto& t : m_state.textures)
		Bind<IDirect3DBaseTexture9>(t, nullptr);
	for (auto& r : m_state.renderTargets)
		Bind<IDirect3DSurface9>(r, nullptr);
	Bind<IDirect3DSurface9>(m_state.depthStencil, nullptr);
	Bind<IDirect3DVertexBuffer9>(m_state.stream, nullptr);
	Bind<IDirect3DVertexDeclaration9>(m_state.declaration, nullptr);
	Bind<IDirect3DVertexShader9>(m_state.vertexShader, nullptr);
	Bind<IDirect3DPixelShader9>(m_state.pixelShader, nullptr);
}

// Ties a new object to this device's backend and enters it in the registry, which Reset searches
// for default-pool resources and LastReleased for leaks. An object left out of it would escape
// both.
template <typename T>
T* IDirect3DDevice9::Register(T* object)
{
	object->m_backend = m_backendOwned.get();
	m_shared->Register(object);
	return object;
}

// Ends a refused call: it goes into the log with its result, as in "Present() ->
// D3DERR_DEVICELOST", and the result goes back to the caller. Callers use it before they change
// any state for the call, except Reset, which has already unbound everything when it finds a
// resource still held.
HRESULT IDirect3DDevice9::Refused(const std::string& call, HRESULT result)
{
	m_shared->log.Append(Failed(call, result));
	return result;
}

// A caller that passes no width asks with 0, which a failure with a minWidth above 0 does not
// match.
bool IDirect3DDevice9::Fails(D3d9Creation creation, D3DFORMAT format, HRESULT* result, UINT width) const
{
	return D3d9CreationFails(creation, format, result, width);
}

// Takes the device down. Unbinding comes first, so that bindings are not reported as leaks; then
// the leaked objects and the own surfaces go while the backend can still be told of them; then the
// backend, while the device it was made from still exists; and the device itself after that.
void IDirect3DDevice9::LastReleased()
{
	m_shared->log.Append("Release(device)");
	UnbindAll();
	m_shared->ReleaseLeaks(m_backendOwned.get());
	for (IDirect3DSurface9* s : {m_backBuffer, m_autoDepth})
	{
		if (!s)
			continue;
		const u32 refs = s->m_refs.load();
		// With everything unbound, a count above 0 is an outside holder, for instance a
		// GetBackBuffer whose surface was not released. The surface is deleted all the same, which
		// leaves that holder's pointer dangling.
		if (refs != 0)
			D3d9ReportLeak(s->LogName() + " (" + s->Describe() + "), " + std::to_string(refs) +
						   (refs == 1 ? " reference" : " references"));
		m_backendOwned->Released(*s);
		delete s;
	}
	m_backendOwned.reset();
	// Copied out because the member goes with the device. The release comes last, as it may be the
	// final one and delete the Direct3D object.
	IDirect3D9* d3d = m_d3d;
	delete this;
	d3d->Release();
}

// Gives the capabilities fixed when the device was made. Formats and shader profiles are instead
// looked up in the adapter in use at each creation, so D3d9UseAdapter changes those for this
// device but not these.
HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
	if (!caps)
		return D3DERR_INVALIDCALL;
	*caps = m_caps;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params)
{
	std::string call = "Reset(";
	if (params)
		call += ParamsText(*params);
	call += ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	if (!params || params->BackBufferWidth == 0 || params->BackBufferHeight == 0 ||
		Fails(D3d9Creation::Reset, D3DFMT_UNKNOWN, &hr))
		return Refused(call, hr);
	// Must come before the test for holders: the back buffer is normally bound as render target 0,
	// and that binding alone would make its count nonzero.
	UnbindAll();
	// Direct3D resets only a device whose default-pool resources and own surfaces nobody holds any more.
	bool held = (m_backBuffer && m_backBuffer->m_refs != 0) || (m_autoDepth && m_autoDepth->m_refs != 0);
	{
		// Another thread may create or release an object during the search, so the registry is
		// read under its lock.
		std::lock_guard<std::mutex> guard(m_shared->lock);
		// Being in the registry is enough to count as held, whatever the reference count.
		// Textures, surfaces and vertex buffers in the managed or system memory pool do not block
		// a reset, and neither do shaders and declarations, which have no pool.
		for (D3d9Object* o : m_shared->objects)
		{
			if (auto* t = dynamic_cast<IDirect3DBaseTexture9*>(o))
				held |= t->pool == D3DPOOL_DEFAULT;
			else if (auto* s = dynamic_cast<IDirect3DSurface9*>(o))
				held |= s->pool == D3DPOOL_DEFAULT;
			else if (auto* b = dynamic_cast<IDirect3DVertexBuffer9*>(o))
				held |= b->pool == D3DPOOL_DEFAULT;
		}
	}
	if (held)
	{
		// A refused reset leaves the device lost: Present reports D3DERR_DEVICELOST, and draws and
		// clears no longer reach the backend. The caller has to release its default-pool resources
		// and call Reset again.
		m_lost = true;
		return Refused(call, D3DERR_INVALIDCALL);
	}
	for (IDirect3DSurface9* s : {m_backBuffer, m_autoDepth})
		if (s)
		{
			m_backendOwned->Released(*s);
			delete s;
		}
	// Both must be cleared, because MakeImplicitSurfaces sets the depth surface only if the new
	// parameters ask for one; otherwise the pointer to the deleted surface would remain.
	m_backBuffer = m_autoDepth = nullptr;
	m_params = *params;
	if (m_params.BackBufferFormat == D3DFMT_UNKNOWN)
		m_params.BackBufferFormat = D3d9AdapterNow().mode.Format;
	MakeImplicitSurfaces(m_params);
	SetDefaultState();
	// The one place that ends the lost state.
	m_lost = false;
	// A scene left open before the reset is dropped, so the next BeginScene is accepted.
	m_inScene = false;
	m_shared->log.Append(call);
	return D3D_OK;
}

// The rectangles, the window and the dirty region are ignored. The lost test comes first, so a
// lost device reports D3DERR_DEVICELOST even inside a scene.
HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*)
{
	const std::string call = "Present()";
	if (m_lost)
		return Refused(call, D3DERR_DEVICELOST);
	if (m_inScene)
		return Refused(call, D3DERR_INVALIDCALL);
	m_shared->log.Append(call);
	m_backendOwned->Present(*this, *m_backBuffer);
	return D3D_OK;
}

// Scenes do not nest. The flag is what DrawPrimitive requires to be set and Present requires to be
// clear.
HRESULT IDirect3DDevice9::BeginScene()
{
	if (m_inScene)
		return Refused("BeginScene()", D3DERR_INVALIDCALL);
	m_inScene = true;
	m_shared->log.Append("BeginScene()");
	return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
	if (!m_inScene)
		return Refused("EndScene()", D3DERR_INVALIDCALL);
	m_inScene = false;
	m_shared->log.Append("EndScene()");
	return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
	std::string call = "Clear(" + std::to_string(count) + ", ";
	if (rects && count)
	{
		call += "{";
		for (DWORD i = 0; i < count; ++i)
			call += (i ? ", {" : "{") + std::to_string(rects[i].x1) + ", " + std::to_string(rects[i].y1) + ", " +
					std::to_string(rects[i].x2) + ", " + std::to_string(rects[i].y2) + "}";
		call += "}";
	}
	else
		call += "NULL";
	std::string flagText;
	if (flags & D3DCLEAR_TARGET)
		flagText += "TARGET";
	if (flags & D3DCLEAR_ZBUFFER)
		flagText += flagText.empty() ? "ZBUFFER" : "|ZBUFFER";
	if (flags & D3DCLEAR_STENCIL)
		flagText += flagText.empty() ? "STENCIL" : "|STENCIL";
	char colorText[16];
	std::snprintf(colorText, sizeof(colorText), "0x%08X", color);
	call += ", " + (flagText.empty() ? std::string("0") : flagText) + ", " + colorText + ", " + D3d9FloatText(z) +
			", " + std::to_string(stencil) + ")";
	// A count without rectangles is refused, and so are rectangles with a count of 0; 0 and NULL
	// together clear the whole surface. ~7u leaves the bits other than target (1), depth (2) and
	// stencil (4). What is to be cleared must also be bound. Unlike a draw, a clear needs no open
	// scene.
	if ((count != 0) != (rects != nullptr) || (flags & ~7u) != 0 ||
		((flags & D3DCLEAR_TARGET) && !m_state.renderTargets[0]) ||
		((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_state.depthStencil))
		return Refused(call, D3DERR_INVALIDCALL);
	m_shared->log.Append(call);
	// On a lost device the call is logged and succeeds without touching pixels, so a caller learns
	// of the loss from Present. DrawPrimitive does the same.
	if (!m_lost)
		m_backendOwned->Clear(*this, count, rects, flags, color, z, stencil);
	return D3D_OK;
}

// Only buffer 0 of swap chain 0 can be fetched, whatever back buffer count was asked for. The
// caller gets a reference and must release it before Reset, which otherwise refuses.
HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
										IDirect3DSurface9** surface)
{
	if (!surface || swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
		return D3DERR_INVALIDCALL;
	m_backBuffer->AddRef();
	*surface = m_backBuffer;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
	if (!surface || index >= 2)
		return D3DERR_INVALIDCALL;
	*surface = m_state.renderTargets[index];
	// An empty slot, usual for index 1, gives D3DERR_NOTFOUND and a null pointer, so there is
	// nothing to release.
	if (!*surface)
		return D3DERR_NOTFOUND;
	(*surface)->AddRef();
	return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
	if (!surface)
		return D3DERR_INVALIDCALL;
	*surface = m_state.depthStencil;
	// Without a bound depth surface the caller gets null and D3DERR_NOTFOUND, with no reference
	// taken.
	if (!*surface)
		return D3DERR_NOTFOUND;
	(*surface)->AddRef();
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
	const std::string call = "SetRenderTarget(" + std::to_string(index) + ", " + D3d9ObjectName(surface) + ")";
	// The state has two slots, so index 2 is refused even where the capabilities report 4 targets.
	// On an adapter with one target, index 1 is refused even for null. Slot 0 cannot be emptied,
	// only given another surface.
	if (index >= 2 || index >= m_caps.NumSimultaneousRTs || (index == 0 && !surface) ||
		(surface && !(surface->usage & D3DUSAGE_RENDERTARGET)))
		return Refused(call, D3DERR_INVALIDCALL);
	Bind(m_state.renderTargets[index], surface);
	// As in Direct3D, a new first target brings the viewport and the scissor to its whole size.
	if (index == 0)
	{
		// A caller must therefore set its own viewport and scissor after the render target, not
		// before it.
		m_state.viewport = {0, 0, surface->width, surface->height, 0.0f, 1.0f};
		m_state.scissor = {0, 0, static_cast<LONG>(surface->width), static_cast<LONG>(surface->height)};
	}
	m_shared->log.Append(call);
	return D3D_OK;
}

// Null is accepted and means drawing without a depth buffer; a Clear with the depth or stencil
// flag is then refused.
HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
	const std::string call = "SetDepthStencilSurface(" + D3d9ObjectName(surface) + ")";
	if (surface && !(surface->usage & D3DUSAGE_DEPTHSTENCIL))
		return Refused(call, D3DERR_INVALIDCALL);
	Bind(m_state.depthStencil, surface);
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
	if (!viewport)
		return Refused("SetViewport(NULL)", D3DERR_INVALIDCALL);
	const D3DVIEWPORT9& v = *viewport;
	const std::string call = "SetViewport({" + std::to_string(v.X) + ", " + std::to_string(v.Y) + ", " +
							 std::to_string(v.Width) + ", " + std::to_string(v.Height) + ", " + D3d9FloatText(v.MinZ) +
							 ", " + D3d9FloatText(v.MaxZ) + "})";
	const IDirect3DSurface9* target = m_state.renderTargets[0];
	// The viewport must lie inside render target 0. With a target 1024 wide, X = 512 and Width =
	// 512 just fits and Width = 513 is refused. The sums are made in 64 bits, so a huge X cannot
	// wrap round to a small value and pass.
	if (v.Width == 0 || v.Height == 0 || static_cast<u64>(v.X) + v.Width > target->width ||
		static_cast<u64>(v.Y) + v.Height > target->height)
		return Refused(call, D3DERR_INVALIDCALL);
	m_state.viewport = v;
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
	if (!rect)
		return Refused("SetScissorRect(NULL)", D3DERR_INVALIDCALL);
	// Taken as given: unlike the viewport, the rectangle is not compared with the render target.
	m_state.scissor = *rect;
	m_shared->log.Append("SetScissorRect(" + RectText(*rect) + ")");
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
	const std::string call = "SetRenderState(" + D3d9RenderStateText(state, value) + ")";
	// Bounds the index into the state array. The value itself is not checked, and setting the
	// value already in place is logged like any other call.
	if (state >= D3d9RenderStates)
		return Refused(call, D3DERR_INVALIDCALL);
	m_state.renderStates[state] = value;
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
	const std::string call =
		"SetSamplerState(" + std::to_string(sampler) + ", " + D3d9SamplerStateText(type, value) + ")";
	// The state number indexes an array of 16 and the sampler one of 8, so both need their bound.
	if (sampler >= D3d9MaxTextureStages || type >= D3d9SamplerStates)
		return Refused(call, D3DERR_INVALIDCALL);
	m_state.samplerStates[sampler][type] = value;
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
	const std::string call = "SetTexture(" + std::to_string(stage) + ", " + D3d9ObjectName(texture) + ")";
	if (stage >= D3d9MaxTextureStages)
		return Refused(call, D3DERR_INVALIDCALL);
	// The binding holds a reference: a texture the caller has released stays alive until another
	// texture or null takes its stage, or everything is unbound.
	Bind(m_state.textures[stage], texture);
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
												  IDirect3DVertexDeclaration9** declaration)
{
	std::string call = "CreateVertexDeclaration(";
	size_t n = 0;
	// Runs to the end element, whose stream is 0xFF, and gives up at 64. As n == 64 is refused
	// below, the longest accepted declaration has 63 elements before its end. With null elements
	// the loop does not start.
	for (const D3DVERTEXELEMENT9* e = elements; e && e->Stream != 0xFF && n < 64; ++e, ++n)
		call += (n ? ", {" : "{") + std::to_string(e->Stream) + ", " + std::to_string(e->Offset) + ", " +
				std::to_string(e->Type) + ", " + std::to_string(e->Usage) + ", " + std::to_string(e->UsageIndex) + "}";
	call += ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	if (!elements || !declaration || n == 64 || Fails(D3d9Creation::VertexDeclaration, D3DFMT_UNKNOWN, &hr))
		return Refused(call, hr);
	*declaration = Register(new IDirect3DVertexDeclaration9(m_shared, elements));
	m_shared->log.Append(call + " -> " + (*declaration)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
	Bind(m_state.declaration, declaration);
	m_shared->log.Append("SetVertexDeclaration(" + D3d9ObjectName(declaration) + ")");
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
											 IDirect3DVertexBuffer9** buffer, HANDLE*)
{
	const std::string call = "CreateVertexBuffer(" + std::to_string(length) + ", " + D3d9UsageName(usage) + ", " +
							 std::to_string(fvf) + ", " + D3d9PoolName(pool) + ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	// Accepts the default, managed and system memory pools, but no dynamic buffer in the managed
	// pool, as Direct3D does not either. The fvf value only goes into the log.
	if (!buffer || length == 0 || pool > D3DPOOL_SYSTEMMEM || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
		(usage & ~(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY)) != 0 ||
		Fails(D3d9Creation::VertexBuffer, D3DFMT_UNKNOWN, &hr))
		return Refused(call, hr);
	*buffer = Register(new IDirect3DVertexBuffer9(m_shared, length, usage, pool));
	m_shared->log.Append(call + " -> " + (*buffer)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
	const std::string call = "SetStreamSource(" + std::to_string(stream) + ", " + D3d9ObjectName(buffer) + ", " +
							 std::to_string(offset) + ", " + std::to_string(stride) + ")";
	// There is a single stream slot. Offset and stride are stored unchecked; DrawPrimitive
	// compares them with the buffer when they are used.
	if (stream != 0)
		return Refused(call, D3DERR_INVALIDCALL);
	Bind(m_state.stream, buffer);
	m_state.streamOffset = offset;
	m_state.streamStride = stride;
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
	const std::string call = "DrawPrimitive(" + std::string(D3d9PrimitiveName(type)) + ", " +
							 std::to_string(startVertex) + ", " + std::to_string(primitiveCount) + ")";
	const UINT vertices = VerticesOf(type, primitiveCount);
	const IDirect3DVertexBuffer9* vb = m_state.stream;
	// The byte after the last vertex read. With offset 0, stride 24 and start vertex 4, a strip of
	// 2 triangles ends at (4 + 4) * 24 = 192, so the buffer needs at least 192 bytes. The factors
	// are widened first, so that their product cannot wrap at 32 bits.
	const u64 end = static_cast<u64>(m_state.streamOffset) +
					(static_cast<u64>(startVertex) + vertices) * static_cast<u64>(m_state.streamStride);
	// The whole state a draw depends on is checked here, before the backend reads the vertices: an
	// open scene, an unlocked buffer, a declaration and a stride. Primitives without vertices mean
	// an unknown type. Missing shaders are not refused.
	if (!m_inScene || !vb || vb->locked || !m_state.declaration || m_state.streamStride == 0 ||
		(primitiveCount != 0 && vertices == 0) || end > vb->length)
		return Refused(call, D3DERR_INVALIDCALL);
	m_shared->log.Append(call);
	// A draw of 0 primitives is valid and logged, but there is nothing to hand on.
	if (!m_lost && vertices != 0)
		m_backendOwned->Draw(*this, type, startVertex, vertices);
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const void* blob, IDirect3DVertexShader9** shader)
{
	if (!blob || !shader)
		return Refused("CreateVertexShader(NULL)", D3DERR_INVALIDCALL);
	std::string text, profile, name;
	ReadBlob(blob, text, profile, name);
	const std::string call = "CreateVertexShader(" + name + ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	const u32 bit = D3d9ProfileBit(profile);
	// A blob that names no profile has bit 0 and skips this test. A named one must be a vertex
	// profile and be offered by the adapter in use: "vs_3_0" (0x2) on "ps20", whose profiles are
	// 0x1 | 0x10 = 0x11, gives 0 and is refused.
	if ((bit != 0 && ((bit & (D3d9Vs20 | D3d9Vs30)) == 0 || (bit & D3d9AdapterNow().caps.profiles) == 0)) ||
		Fails(D3d9Creation::VertexShader, D3DFMT_UNKNOWN, &hr))
		return Refused(call, hr);
	auto* made = new IDirect3DVertexShader9(m_shared, "vs", text, name, profile);
	// The backend judges the shader before it is registered, so a refused one was not yet in the
	// registry and is deleted directly instead of being released.
	if (!m_backendOwned->ShaderMade(*made, false))
	{
		delete made;
		return Refused(call, D3DERR_INVALIDCALL);
	}
	*shader = Register(made);
	m_shared->log.Append(call + " -> " + (*shader)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const void* blob, IDirect3DPixelShader9** shader)
{
	if (!blob || !shader)
		return Refused("CreatePixelShader(NULL)", D3DERR_INVALIDCALL);
	std::string text, profile, name;
	ReadBlob(blob, text, profile, name);
	const std::string call = "CreatePixelShader(" + name + ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	const u32 bit = D3d9ProfileBit(profile);
	// The test of CreateVertexShader turned round: a known profile without a vertex bit is a pixel
	// one. "ps_2_b" (0x40) on "vs30ps20", whose profiles are 0x13, is refused because that adapter
	// does not offer it.
	if ((bit != 0 && ((bit & (D3d9Vs20 | D3d9Vs30)) != 0 || (bit & D3d9AdapterNow().caps.profiles) == 0)) ||
		Fails(D3d9Creation::PixelShader, D3DFMT_UNKNOWN, &hr))
		return Refused(call, hr);
	auto* made = new IDirect3DPixelShader9(m_shared, "ps", text, name, profile);
	// As for vertex shaders, a refusal comes before registration, and *shader is left as the
	// caller had it.
	if (!m_backendOwned->ShaderMade(*made, true))
	{
		delete made;
		return Refused(call, D3DERR_INVALIDCALL);
	}
	*shader = Register(made);
	m_shared->log.Append(call + " -> " + (*shader)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
	Bind(m_state.vertexShader, shader);
	m_shared->log.Append("SetVertexShader(" + D3d9ObjectName(shader) + ")");
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
	Bind(m_state.pixelShader, shader);
	m_shared->log.Append("SetPixelShader(" + D3d9ObjectName(shader) + ")");
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
	// Comparing count with what is left after start avoids a sum that could wrap. From register 30
	// at most 2 registers can be set; start 32 is refused even with a count of 0.
	if (!data || start >= D3d9ShaderConstants || count > D3d9ShaderConstants - start)
		return Refused("SetVertexShaderConstantF(" + std::to_string(start) + ", " + std::to_string(count) + ")",
					   D3DERR_INVALIDCALL);
	{
		// Held for the copy alone, so that CopyConstants sees a call's registers either all old or
		// all new. The log line is written after it, under the log's own lock.
		std::lock_guard<std::mutex> guard(m_shared->lock);
		std::memcpy(m_vsConstants[start], data, count * 4 * sizeof(float));
	}
	m_shared->log.Append("SetVertexShaderConstantF(" + std::to_string(start) + ", " + ConstantsText(data, count) +
						 ", " + std::to_string(count) + ")");
	return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
	// The same bounds as for the vertex constants; the two sets are separate, so register 0 here
	// does not touch vertex register 0.
	if (!data || start >= D3d9ShaderConstants || count > D3d9ShaderConstants - start)
		return Refused("SetPixelShaderConstantF(" + std::to_string(start) + ", " + std::to_string(count) + ")",
					   D3DERR_INVALIDCALL);
	{
		std::lock_guard<std::mutex> guard(m_shared->lock);
		std::memcpy(m_psConstants[start], data, count * 4 * sizeof(float));
	}
	m_shared->log.Append("SetPixelShaderConstantF(" + std::to_string(start) + ", " + ConstantsText(data, count) + ", " +
						 std::to_string(count) + ")");
	return D3D_OK;
}

void IDirect3DDevice9::CopyConstants(float vertex[D3d9ShaderConstants][4], float pixel[D3d9ShaderConstants][4]) const
{
	// Both sets are copied under one lock, so a draw gets them as they stood at one moment even
	// while another thread sets constants.
	std::lock_guard<std::mutex> guard(m_shared->lock);
	std::memcpy(vertex, m_vsConstants, sizeof(m_vsConstants));
	std::memcpy(pixel, m_psConstants, sizeof(m_psConstants));
}

// Makes a texture of one level, as a plain texture or a render target. The level surface is not
// registered by itself; it goes with its texture and is given the backend separately.
HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
										D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*)
{
	const std::string call = "CreateTexture(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
							 std::to_string(levels) + ", " + D3d9UsageName(usage) + ", " + D3d9FormatName(format) +
							 ", " + D3d9PoolName(pool) + ")";
	const bool target = (usage & D3DUSAGE_RENDERTARGET) != 0;
	const u32 uses = FormatUses(D3d9AdapterNow().caps, format);
	HRESULT hr = D3DERR_INVALIDCALL;
	// Levels must be 1, so 0, Direct3D's request for a full chain, is refused too. Sizes are held
	// to the device's own limits, while the format is looked up in the adapter in use. A render
	// target must be in the default pool and needs the render target use, which D3DFMT_A1R5G5B5
	// lacks in every set. The width is passed on for failures that hit only large textures.
	if (!texture || levels != 1 || width == 0 || height == 0 || width > m_caps.MaxTextureWidth ||
		height > m_caps.MaxTextureHeight || pool > D3DPOOL_SYSTEMMEM || (usage & ~D3DUSAGE_RENDERTARGET) != 0 ||
		(target && pool != D3DPOOL_DEFAULT) || !(uses & (target ? D3d9UseRenderTarget : D3d9UseTexture)) ||
		Fails(target ? D3d9Creation::RenderTargetTexture : D3d9Creation::Texture, format, &hr, width))
		return Refused(call, hr);
	*texture = Register(new IDirect3DTexture9(m_shared, width, height, format, pool, usage));
	(*texture)->Level().m_backend = m_backendOwned.get();
	m_shared->log.Append(call + " -> " + (*texture)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
											  D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
											  HANDLE*)
{
	const std::string call = "CreateVolumeTexture(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
							 std::to_string(depth) + ", " + std::to_string(levels) + ", " + D3d9UsageName(usage) +
							 ", " + D3d9FormatName(format) + ", " + D3d9PoolName(pool) + ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	// The limit of 256 a side is fixed here and does not come from the capabilities. No width is
	// passed to Fails, so a failure with a minWidth does not apply to volumes.
	if (!texture || levels != 1 || usage != 0 || width == 0 || height == 0 || depth == 0 || width > 256 ||
		height > 256 || depth > 256 || pool > D3DPOOL_SYSTEMMEM ||
		!(FormatUses(D3d9AdapterNow().caps, format) & D3d9UseVolumeTexture) ||
		Fails(D3d9Creation::VolumeTexture, format, &hr))
		return Refused(call, hr);
	*texture = Register(new IDirect3DVolumeTexture9(m_shared, width, height, depth, format, pool));
	m_shared->log.Append(call + " -> " + (*texture)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
													  IDirect3DSurface9** surface, HANDLE*)
{
	const std::string call = "CreateOffscreenPlainSurface(" + std::to_string(width) + ", " + std::to_string(height) +
							 ", " + D3d9FormatName(format) + ", " + D3d9PoolName(pool) + ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	// The limit is a fixed 16384 and not the texture size of the capabilities, so a surface may be
	// larger than any texture of the device. The managed pool is refused.
	if (!surface || width == 0 || height == 0 || width > 16384 || height > 16384 ||
		(pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_DEFAULT) ||
		!(FormatUses(D3d9AdapterNow().caps, format) & D3d9UseOffscreenSurface) ||
		Fails(D3d9Creation::OffscreenSurface, format, &hr, width))
		return Refused(call, hr);
	*surface = Register(new IDirect3DSurface9(m_shared, width, height, format, pool, 0));
	m_shared->log.Append(call + " -> " + (*surface)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
													D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
													IDirect3DSurface9** surface, HANDLE*)
{
	const std::string call = "CreateDepthStencilSurface(" + std::to_string(width) + ", " + std::to_string(height) +
							 ", " + D3d9FormatName(format) + ")";
	HRESULT hr = D3DERR_INVALIDCALL;
	// Multisampling is refused, while the quality and discard arguments are ignored. The surface
	// goes into the default pool, so it must be released before a Reset.
	if (!surface || width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight ||
		multiSample != D3DMULTISAMPLE_NONE || !(FormatUses(D3d9AdapterNow().caps, format) & D3d9UseDepthStencil) ||
		Fails(D3d9Creation::DepthStencilSurface, format, &hr, width))
		return Refused(call, hr);
	*surface = Register(new IDirect3DSurface9(m_shared, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL));
	m_shared->log.Append(call + " -> " + (*surface)->LogName());
	return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
	const std::string call =
		"GetRenderTargetData(" + D3d9ObjectName(renderTarget) + ", " + D3d9ObjectName(destination) + ")";
	// The copy neither scales nor converts, so size and format must match exactly, and the
	// destination must be an unlocked system memory surface.
	if (!renderTarget || !destination || !(renderTarget->usage & D3DUSAGE_RENDERTARGET) ||
		destination->pool != D3DPOOL_SYSTEMMEM || destination->locked || renderTarget->width != destination->width ||
		renderTarget->height != destination->height || renderTarget->format != destination->format)
		return Refused(call, D3DERR_INVALIDCALL);
	m_shared->log.Append(call);
	// Must come before the copy: the backend may have drawn pixels that the target's bytes do not
	// hold yet.
	m_backendOwned->ReadBack(*renderTarget);
	destination->bytes = renderTarget->bytes;
	return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
	const std::string call = "UpdateTexture(" + D3d9ObjectName(source) + ", " + D3d9ObjectName(destination) + ")";
	// The direction is fixed, from system memory to the default pool, and the format is not
	// converted.
	if (!source || !destination || source->pool != D3DPOOL_SYSTEMMEM || destination->pool != D3DPOOL_DEFAULT ||
		source->format != destination->format)
		return Refused(call, D3DERR_INVALIDCALL);
	// A cast gives null for the other kind of texture. A pair passes below only if both are 2-D or
	// both are volumes, so a 2-D source with a volume destination ends in the refusal.
	auto* s2 = dynamic_cast<IDirect3DTexture9*>(source);
	auto* d2 = dynamic_cast<IDirect3DTexture9*>(destination);
	auto* s3 = dynamic_cast<IDirect3DVolumeTexture9*>(source);
	auto* d3 = dynamic_cast<IDirect3DVolumeTexture9*>(destination);
	// The whole image is copied, with no record of changed regions, so the sizes must be equal. A
	// locked source is refused.
	if (s2 && d2 && s2->width == d2->width && s2->height == d2->height && !s2->Level().locked)
		d2->Level().bytes = s2->Level().bytes;
	else if (s3 && d3 && s3->width == d3->width && s3->height == d3->height && s3->depth == d3->depth && !s3->locked)
		d3->bytes = s3->bytes;
	else
		return Refused(call, D3DERR_INVALIDCALL);
	m_shared->log.Append(call);
	// The destination's bytes were replaced in CPU memory only, so the backend has to be told to
	// renew what it holds for the texture.
	m_backendOwned->Uploaded(*destination);
	return D3D_OK;
}

// Leaves the resources and bindings alone and only sets the flag. The extra log line shows where
// the loss fell among the calls.
void D3d9LoseDevice(IDirect3DDevice9* device)
{
	device->MarkLost();
	device->Shared()->log.Append("(device lost)");
}

// A Direct3D object and its devices share one D3d9Shared, so both overloads give the same log. The
// reference is good only while one of the objects, or another holder of that shared state, lives.
D3d9CallLog& D3d9CallLogOf(IDirect3D9* d3d)
{
	return d3d->Shared()->log;
}

D3d9CallLog& D3d9CallLogOf(IDirect3DDevice9* device)
{
	return device->Shared()->log;
}

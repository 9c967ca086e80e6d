/*
 * Keeps what the drawing layer shares across the process: the capability sets, the adapter in use
 * and the list of leak reports. A caller builds an adapter from a set, may add failures to it and
 * puts it in use. Creations then ask D3d9CreationFails, so a change also reaches devices that
 * already exist. The adapter and the leak list have a lock each, while the sets are built once and
 * only read. The call log and the object registry of D3d9Shared are implemented here too; what is
 * left in the registry at the end is reported and deleted.
 */
#include "D3d9Internal.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace
{
constexpr u32 AllMisc =
	D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
constexpr u32 Texture = D3d9UseTexture | D3d9UseOffscreenSurface;
constexpr u32 Target = Texture | D3d9UseRenderTarget;
constexpr u32 BlendTarget = Target | D3d9UsePostPixelShaderBlending;

// Every format of the subset, as a device that has them all takes them.
std::vector<D3d9FormatSupport> AllFormats(bool floatTargetsBlend)
{
	return {
		{D3DFMT_A8R8G8B8, BlendTarget | D3d9UseVolumeTexture},
		{D3DFMT_X8R8G8B8, BlendTarget},
		{D3DFMT_A1R5G5B5, Texture},
		{D3DFMT_L16, Texture},
		{D3DFMT_G16R16, Target},
		{D3DFMT_R32F, Target},
		{D3DFMT_A16B16G16R16F, floatTargetsBlend ? BlendTarget : Target},
		{D3DFMT_A32B32G32R32F, Target},
		{D3DFMT_D24S8, D3d9UseDepthStencil},
	};
}

const std::vector<D3d9Capabilities>& Sets()
{
	// "ps2b" reports pixel version 2.0 just as "ps20" does, so only its profile bits tell that it
	// takes 2_a and 2_b blobs.
	static const std::vector<D3d9Capabilities> sets = {
		{"full", D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 4, AllMisc, 4096, 4096,
		 D3d9Vs20 | D3d9Vs30 | D3d9Ps20 | D3d9Ps2a | D3d9Ps2b | D3d9Ps30, AllFormats(true)},
		{"ps2b", D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 4, AllMisc, 4096, 4096,
		 D3d9Vs20 | D3d9Ps20 | D3d9Ps2a | D3d9Ps2b, AllFormats(true)},
		{"ps20", D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 1, 0, 2048, 2048, D3d9Vs20 | D3d9Ps20, AllFormats(false)},
		{"vs30ps20", D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 2, AllMisc, 4096, 4096, D3d9Vs20 | D3d9Vs30 | D3d9Ps20,
		 AllFormats(true)},
		{"vs11", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 1, 0, 2048, 2048, 0, AllFormats(false)},
	};
	return sets;
}

std::mutex AdapterLock;
D3d9Adapter& Current()
{
	// Made on first use. The reference is to the live adapter, so a caller must hold AdapterLock
	// for as long as it uses it; D3d9CurrentAdapter hands out a copy instead.
	static D3d9Adapter adapter = D3d9MakeAdapter("full");
	return adapter;
}

std::mutex LeakLock;
std::vector<std::string> Leaks;
} // namespace

u32 D3d9ProfileBit(std::string_view id)
{
	if (id == "vs_2_0")
		return D3d9Vs20;
	if (id == "vs_3_0")
		return D3d9Vs30;
	if (id == "ps_2_0")
		return D3d9Ps20;
	if (id == "ps_2_a")
		return D3d9Ps2a;
	if (id == "ps_2_b")
		return D3d9Ps2b;
	if (id == "ps_3_0")
		return D3d9Ps30;
	return 0;
}

std::span<const D3d9Capabilities> D3d9CapabilitySets()
{
	return Sets();
}

const D3d9Capabilities& D3d9CapabilitySet(std::string_view name)
{
	for (const D3d9Capabilities& c : Sets())
		if (name == c.name)
			return c;
	throw std::invalid_argument("no capability set " + std::string(name));
}

D3d9Adapter D3d9MakeAdapter(std::string_view capabilitySet)
{
	D3d9Adapter adapter;
	adapter.caps = D3d9CapabilitySet(capabilitySet);
	adapter.mode = {1024, 768, 60, D3DFMT_X8R8G8B8};
	return adapter;
}

void D3d9UseAdapter(const D3d9Adapter& adapter)
{
	std::lock_guard<std::mutex> guard(AdapterLock);
	Current() = adapter;
}

D3d9Adapter D3d9CurrentAdapter()
{
	std::lock_guard<std::mutex> guard(AdapterLock);
	return Current();
}

D3d9Adapter D3d9AdapterNow()
{
	return D3d9CurrentAdapter();
}

bool D3d9CreationFails(D3d9Creation what, D3DFORMAT format, HRESULT* result, UINT width)
{
	std::lock_guard<std::mutex> guard(AdapterLock);
	// The first matching entry decides. An entry with minWidth 4096 lets a 2048 wide creation
	// through and fails a 4096 wide one. Without a match *result stays untouched, and callers rely
	// on that to keep the code they set beforehand.
	for (const D3d9Failure& f : Current().failures)
		if (f.what == what && (f.format == D3DFMT_UNKNOWN || f.format == format) && width >= f.minWidth)
		{
			*result = f.result;
			return true;
		}
	return false;
}

void D3d9ReportLeak(const std::string& text)
{
	std::fprintf(stderr, "Direct3D object leaked: %s\n", text.c_str());
	std::lock_guard<std::mutex> guard(LeakLock);
	Leaks.push_back(text);
}

size_t D3d9LeaksReported()
{
	std::lock_guard<std::mutex> guard(LeakLock);
	return Leaks.size();
}

std::vector<std::string> D3d9LeakReports()
{
	std::lock_guard<std::mutex> guard(LeakLock);
	return Leaks;
}

void D3d9ForgetLeaks()
{
	std::lock_guard<std::mutex> guard(LeakLock);
	Leaks.clear();
}

std::vector<std::string> D3d9CallLog::Lines() const
{
	std::lock_guard<std::mutex> guard(m_lock);
	return m_lines;
}

size_t D3d9CallLog::Mark() const
{
	std::lock_guard<std::mutex> guard(m_lock);
	return m_lines.size();
}

std::vector<std::string> D3d9CallLog::Since(size_t mark) const
{
	std::lock_guard<std::mutex> guard(m_lock);
	// The mark is cut to the current size, so a mark of 50 taken before a Clear gives no lines
	// instead of an iterator past the end.
	return std::vector<std::string>(m_lines.begin() + static_cast<ptrdiff_t>(std::min(mark, m_lines.size())),
									m_lines.end());
}

void D3d9CallLog::Clear()
{
	std::lock_guard<std::mutex> guard(m_lock);
	m_lines.clear();
}

void D3d9CallLog::Append(std::string line)
{
	std::lock_guard<std::mutex> guard(m_lock);
	m_lines.push_back(std::move(line));
}

bool D3d9LogContains(const std::vector<std::string>& log, const std::vector<std::string>& part)
{
	return std::search(log.begin(), log.end(), part.begin(), part.end()) != log.end();
}

u32 D3d9Shared::NewId()
{
	std::lock_guard<std::mutex> guard(lock);
	return nextId++;
}

void D3d9Shared::Register(D3d9Object* object)
{
	std::lock_guard<std::mutex> guard(lock);
	objects.push_back(object);
}

void D3d9Shared::Unregister(D3d9Object* object)
{
	std::lock_guard<std::mutex> guard(lock);
	objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
}

void D3d9Shared::ReleaseLeaks(D3d9Backend* backend)
{
	std::vector<D3d9Object*> left;
	{
		// The list is swapped out under the lock, and the reporting and deleting run without it,
		// since the mutex is not recursive and code reached from there may need it.
		std::lock_guard<std::mutex> guard(lock);
		left.swap(objects);
	}
	for (D3d9Object* object : left)
	{
		const u32 refs = object->m_refs.load();
		D3d9ReportLeak(object->LogName() + " (" + object->Describe() + "), " + std::to_string(refs) +
					   (refs == 1 ? " reference" : " references"));
		// The backend is told first because it is handed the object itself, which must still
		// exist.
		if (backend)
			backend->Released(*object);
		delete object;
	}
}

#pragma once

// What the objects of one Direct3D object and its devices share: the lock, the call log, the live objects.

#include "D3d9Adapter.h"
#include "D3d9Backend.h"

#include <mutex>
#include <string>
#include <vector>

struct D3d9Shared
{
	// Guards the live objects, the ids and the shader constants of the devices.
	std::mutex lock;
	D3d9CallLog log;
	std::vector<D3d9Object*> objects;
	u32 nextId = 1;

	u32 NewId();
	void Register(D3d9Object* object);
	void Unregister(D3d9Object* object);
	// Reports and frees every object that is still registered (they all have references left), telling the
	// backend first.
	void ReleaseLeaks(D3d9Backend* backend);
};

// Names and sizes for the log and the locks.
const char* D3d9FormatName(D3DFORMAT format);
const char* D3d9PoolName(D3DPOOL pool);
std::string D3d9UsageName(DWORD usage);
std::string D3d9LockName(DWORD flags);
const char* D3d9PrimitiveName(D3DPRIMITIVETYPE type);
std::string D3d9RenderStateText(D3DRENDERSTATETYPE state, DWORD value);
std::string D3d9SamplerStateText(D3DSAMPLERSTATETYPE type, DWORD value);
std::string D3d9ResultName(HRESULT result);
std::string D3d9FloatText(float value);
std::string D3d9ObjectName(const D3d9Object* object);
// 0 for a format the layer does not know.
UINT D3d9BytesPerTexel(D3DFORMAT format);

// The adapter as it is now (copied under its lock), and whether a creation fails on it.
D3d9Adapter D3d9AdapterNow();
bool D3d9CreationFails(D3d9Creation what, D3DFORMAT format, HRESULT* result, UINT width = 0);
void D3d9ReportLeak(const std::string& text);

#pragma once

// Brisel's drawing layer: the part of Direct3D 9 the plug-in draws with, as plain classes with the Direct3D names.
// Objects count their references as Direct3D's do (a creation returns one reference; GetSurfaceLevel,
// GetRenderTarget, GetBackBuffer and GetDepthStencilSurface add one; binding an object to the device holds one
// while it is bound), but there is no COM: no QueryInterface, no GUIDs, no binary interface.
//
// The device keeps the state and the resources and writes every call that changes state into a call log; what
// the calls draw is done by a backend (D3d9Backend.h). Every resource has its bytes in CPU memory, so locks,
// GetRenderTargetData and UpdateTexture work the same whatever the backend. The adapter the device is made on
// (its capabilities, the creations that fail) is chosen through D3d9Adapter.h.
//
// Threads: the device belongs to the thread that draws, except that shader constants, the call log, object
// creation and release take one lock, so that another thread may set a constant or make a SYSTEMMEM surface while
// the drawing thread works; a draw reads the constants under that lock.

#include "D3d9Types.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using ULONG = u32;

struct D3d9Shared;
class D3d9Backend;
enum class D3d9Creation;
class IDirect3DDevice9;

// What every object of the layer has: its reference count and the name the call log gives it ("tex#3").
class D3d9Object
{
public:
	D3d9Object(const D3d9Object&) = delete;
	D3d9Object& operator=(const D3d9Object&) = delete;

	virtual ULONG AddRef();
	virtual ULONG Release();

	const std::string& LogName() const { return m_name; }
	std::shared_ptr<D3d9Shared> Shared() const { return m_shared; }
	u32 Id() const { return m_id; }
	// The backend's own handle for the object (a GL name, say); 0 until the backend gives one.
	u32 backendHandle = 0;

protected:
	// Named by its kind and a number of its own ("tex#3"), or by the given name.
	D3d9Object(std::shared_ptr<D3d9Shared> shared, const char* kind);
	D3d9Object(std::shared_ptr<D3d9Shared> shared, std::string name, u32 id);
	virtual ~D3d9Object();
	// What the object is, for a leak report ("texture 256x256 D3DFMT_A8R8G8B8 D3DPOOL_MANAGED").
	virtual std::string Describe() const = 0;
	// The last reference went: the object unregisters and is deleted (the device's own surfaces stay).
	virtual void LastReleased();

	std::shared_ptr<D3d9Shared> m_shared;
	// The backend of the device that made the object, told when it goes.
	D3d9Backend* m_backend = nullptr;
	std::atomic<u32> m_refs{1};
	u32 m_id;
	std::string m_name;

	friend struct D3d9Shared;
	friend class IDirect3DDevice9;
};

// A 2-D image: one level of a texture, an offscreen surface, a depth-stencil surface or the back buffer.
class IDirect3DSurface9 : public D3d9Object
{
public:
	ULONG AddRef() override;
	ULONG Release() override;
	HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
	HRESULT UnlockRect();

	UINT width, height;
	D3DFORMAT format;
	D3DPOOL pool;
	DWORD usage;
	// Rows top first, exactly width x bytes per texel apart.
	std::vector<u8> bytes;
	bool locked = false;
	// The texture this surface is a level of (references then count on the texture), or none.
	class IDirect3DTexture9* container = nullptr;
	// Made with the device: the back buffer or the automatic depth-stencil surface.
	bool implicit = false;

	UINT Pitch() const;
	// A render target's bytes brought up to what the backend has drawn into it (nothing for other surfaces).
	void ReadBackDrawn();

protected:
	IDirect3DSurface9(std::shared_ptr<D3d9Shared> shared, UINT w, UINT h, D3DFORMAT f, D3DPOOL p, DWORD u);
	IDirect3DSurface9(std::shared_ptr<D3d9Shared> shared, std::string name, UINT w, UINT h, D3DFORMAT f, D3DPOOL p,
					  DWORD u);
	std::string Describe() const override;
	void LastReleased() override;

	friend class IDirect3DDevice9;
	friend class IDirect3DTexture9;

private:
	bool m_lockReadOnly = false;
	RECT m_lockRect{};
};

class IDirect3DBaseTexture9 : public D3d9Object
{
public:
	D3DFORMAT format;
	D3DPOOL pool;
	DWORD usage;

protected:
	IDirect3DBaseTexture9(std::shared_ptr<D3d9Shared> shared, const char* kind, D3DFORMAT f, D3DPOOL p, DWORD u)
		: D3d9Object(std::move(shared), kind), format(f), pool(p), usage(u)
	{
	}
};

// A texture of one level.
class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
	HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
	HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
	HRESULT UnlockRect(UINT level);

	UINT width, height;
	IDirect3DSurface9& Level() { return *m_level; }
	const IDirect3DSurface9& Level() const { return *m_level; }

protected:
	IDirect3DTexture9(std::shared_ptr<D3d9Shared> shared, UINT w, UINT h, D3DFORMAT f, D3DPOOL p, DWORD u);
	~IDirect3DTexture9() override;
	std::string Describe() const override;

	friend class IDirect3DDevice9;

private:
	IDirect3DSurface9* m_level;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9
{
public:
	HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags);
	HRESULT UnlockBox(UINT level);

	UINT width, height, depth;
	// Slices front first, rows top first, exactly packed.
	std::vector<u8> bytes;
	bool locked = false;

protected:
	IDirect3DVolumeTexture9(std::shared_ptr<D3d9Shared> shared, UINT w, UINT h, UINT d, D3DFORMAT f, D3DPOOL p);
	std::string Describe() const override;

	friend class IDirect3DDevice9;

private:
	bool m_lockReadOnly = false;
};

class IDirect3DVertexBuffer9 : public D3d9Object
{
public:
	// DISCARD gives fresh storage (draws made before keep theirs); NOOVERWRITE the storage as it is. Both only
	// for dynamic buffers.
	HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
	HRESULT Unlock();

	UINT length;
	DWORD usage;
	D3DPOOL pool;
	std::shared_ptr<std::vector<u8>> storage;
	bool locked = false;

protected:
	IDirect3DVertexBuffer9(std::shared_ptr<D3d9Shared> shared, UINT len, DWORD u, D3DPOOL p);
	std::string Describe() const override;

	friend class IDirect3DDevice9;

private:
	UINT m_lockOffset = 0, m_lockSize = 0;
};

class IDirect3DVertexDeclaration9 : public D3d9Object
{
public:
	// Without the end element.
	std::vector<D3DVERTEXELEMENT9> elements;

protected:
	IDirect3DVertexDeclaration9(std::shared_ptr<D3d9Shared> shared, const D3DVERTEXELEMENT9* e);
	std::string Describe() const override;

	friend class IDirect3DDevice9;
};

// A shader made from a blob. The layer takes a blob as a text that ends with a zero byte; a first line
// "// <profile> <name>" names its profile (vs_2_0, vs_3_0, ps_2_0, ps_2_a, ps_2_b, ps_3_0), which the device must
// offer, and the name the call log gives it (without such a line, the log names the blob by a hash of its text).
class D3d9Shader : public D3d9Object
{
public:
	std::string text;
	std::string blobName;
	std::string profile;

protected:
	D3d9Shader(std::shared_ptr<D3d9Shared> shared, const char* kind, std::string t, std::string n, std::string p)
		: D3d9Object(std::move(shared), kind), text(std::move(t)), blobName(std::move(n)), profile(std::move(p))
	{
	}
	std::string Describe() const override;
};

class IDirect3DVertexShader9 : public D3d9Shader
{
protected:
	using D3d9Shader::D3d9Shader;
	friend class IDirect3DDevice9;
};

class IDirect3DPixelShader9 : public D3d9Shader
{
protected:
	using D3d9Shader::D3d9Shader;
	friend class IDirect3DDevice9;
};

class IDirect3D9 : public D3d9Object
{
public:
	HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
	HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
							  D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
	HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
						 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

protected:
	explicit IDirect3D9(std::shared_ptr<D3d9Shared> shared);
	std::string Describe() const override { return "Direct3D object"; }
	void LastReleased() override;

	friend IDirect3D9* Direct3DCreate9(UINT sdkVersion);
};

// Makes the Direct3D object on the adapter chosen through D3d9Adapter.h; none when that adapter refuses it.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

constexpr u32 D3d9MaxTextureStages = 8;
constexpr u32 D3d9ShaderConstants = 32;
constexpr u32 D3d9RenderStates = 256;
constexpr u32 D3d9SamplerStates = 16;

// What a draw uses, as the device holds it when the draw is made.
struct D3d9DrawState
{
	DWORD renderStates[D3d9RenderStates];
	DWORD samplerStates[D3d9MaxTextureStages][D3d9SamplerStates];
	IDirect3DBaseTexture9* textures[D3d9MaxTextureStages];
	IDirect3DSurface9* renderTargets[2];
	IDirect3DSurface9* depthStencil;
	D3DVIEWPORT9 viewport;
	RECT scissor;
	IDirect3DVertexBuffer9* stream;
	UINT streamOffset, streamStride;
	IDirect3DVertexDeclaration9* declaration;
	IDirect3DVertexShader9* vertexShader;
	IDirect3DPixelShader9* pixelShader;
};

class IDirect3DDevice9 : public D3d9Object
{
public:
	HRESULT GetDeviceCaps(D3DCAPS9* caps);
	HRESULT Reset(D3DPRESENT_PARAMETERS* params);
	HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion);
	HRESULT BeginScene();
	HRESULT EndScene();
	HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);

	HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
	HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
	HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
	HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
	HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
	HRESULT SetViewport(const D3DVIEWPORT9* viewport);
	HRESULT SetScissorRect(const RECT* rect);
	HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
	HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
	HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);

	HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
	HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
	HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
							   HANDLE* shared = nullptr);
	HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
	HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);

	HRESULT CreateVertexShader(const void* blob, IDirect3DVertexShader9** shader);
	HRESULT CreatePixelShader(const void* blob, IDirect3DPixelShader9** shader);
	HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
	HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
	HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count);
	HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count);

	HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
						  IDirect3DTexture9** texture, HANDLE* shared = nullptr);
	HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
								D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared = nullptr);
	HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
										IDirect3DSurface9** surface, HANDLE* shared = nullptr);
	HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
									  DWORD quality, BOOL discard, IDirect3DSurface9** surface,
									  HANDLE* shared = nullptr);
	HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);
	HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination);

	// For backends and tests: the state the next draw uses, the capabilities the device was made with, the
	// backend, and the shader constants (copied under the lock the setters take).
	const D3d9DrawState& State() const { return m_state; }
	const D3DCAPS9& Caps() const { return m_caps; }
	D3d9Backend& Backend() { return *m_backendOwned; }
	void CopyConstants(float vertex[D3d9ShaderConstants][4], float pixel[D3d9ShaderConstants][4]) const;
	bool Lost() const { return m_lost; }
	void MarkLost() { m_lost = true; }

protected:
	IDirect3DDevice9(IDirect3D9* d3d, std::shared_ptr<D3d9Shared> shared, const D3DCAPS9& caps,
					 const D3DPRESENT_PARAMETERS& params);
	~IDirect3DDevice9() override;
	std::string Describe() const override { return "device"; }
	void LastReleased() override;

	friend class IDirect3D9;

private:
	void MakeImplicitSurfaces(const D3DPRESENT_PARAMETERS& params);
	void SetDefaultState();
	void UnbindAll();
	template <typename T>
	void Bind(T*& slot, T* object);
	HRESULT Refused(const std::string& call, HRESULT result);
	// width: of the object made, for failures that only hit large ones.
	bool Fails(D3d9Creation creation, D3DFORMAT format, HRESULT* result, UINT width = 0) const;
	template <typename T>
	T* Register(T* object);

	IDirect3D9* m_d3d;
	D3DCAPS9 m_caps;
	D3DPRESENT_PARAMETERS m_params;
	std::unique_ptr<D3d9Backend> m_backendOwned;
	D3d9DrawState m_state;
	IDirect3DSurface9* m_backBuffer = nullptr;
	IDirect3DSurface9* m_autoDepth = nullptr;
	float m_vsConstants[D3d9ShaderConstants][4] = {};
	float m_psConstants[D3d9ShaderConstants][4] = {};
	bool m_inScene = false;
	bool m_lost = false;
};

#pragma once

// What a device hands to its backend: the calls that draw or move pixels. The device has checked every call
// and keeps every resource's bytes in CPU memory before the backend sees it; a backend only carries the work
// out (the recording backend keeps what each draw used, the OpenGL one draws it).

#include "D3d9.h"

class D3d9Backend
{
public:
	virtual ~D3d9Backend() = default;

	// A resource's bytes changed from the CPU (an unlock that could write, an UpdateTexture destination).
	virtual void Uploaded(D3d9Object& resource) = 0;
	// A shader was made from its blob; false refuses it (a text that does not compile).
	virtual bool ShaderMade(D3d9Shader& shader, bool pixel) = 0;
	// The resource is going; the backend lets go of what it holds for it.
	virtual void Released(D3d9Object& resource) = 0;
	// The device's state is in device.State(); the constants are read with device.CopyConstants.
	virtual void Clear(IDirect3DDevice9& device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
					   float z, DWORD stencil) = 0;
	virtual void Draw(IDirect3DDevice9& device, D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount) = 0;
	virtual void Present(IDirect3DDevice9& device, IDirect3DSurface9& backBuffer) = 0;
	// Bring a render target's pixels into its bytes (before GetRenderTargetData copies them).
	virtual void ReadBack(IDirect3DSurface9& renderTarget) = 0;
};

// The recording backend: every resource lives in CPU memory; a clear fills the bytes of the targets, and a draw
// is kept with the vertices and constants it used (it draws no pixels).
struct D3d9RecordedDraw
{
	D3DPRIMITIVETYPE type;
	UINT startVertex, vertexCount;
	// The vertices the draw read, from its first one.
	std::vector<u8> vertices;
	float vertexConstants[D3d9ShaderConstants][4];
	float pixelConstants[D3d9ShaderConstants][4];
	std::string vertexShader, pixelShader, renderTarget0, renderTarget1, depthStencil;
};

std::unique_ptr<D3d9Backend> D3d9MakeRecordingBackend();
// The draws a device on the recording backend made; none for another backend.
const std::vector<D3d9RecordedDraw>* D3d9RecordedDraws(IDirect3DDevice9* device);

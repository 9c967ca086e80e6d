// The drawing layer's OpenGL backend on the headless context (llvmpipe here): draws a second of 512-vertex
// triangle lists with a state change between draws, and vertex-buffer upload bandwidth through the draw path.

#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

namespace
{
struct Vertex
{
	s16 x, y, z, w;
	u32 colour;
	u8 s0[4];
	float t[3];
};
static_assert(sizeof(Vertex) == 28);

const D3DVERTEXELEMENT9 Elements[] = {
	{0, 0, D3DDECLTYPE_SHORT4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
	{0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
	{0, 12, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
	{0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
	D3DDECL_END(),
};

constexpr UINT BufferVertices = 0x700000 / sizeof(Vertex);

// A 640 x 480 device on the GL backend with the plug-in's vertex buffer, declaration and a pair of shaders bound.
struct Scene
{
	Scene()
	{
		D3d9UseAdapter(D3d9MakeOpenGlAdapter());
		d3d = Direct3DCreate9(D3D_SDK_VERSION);
		D3DPRESENT_PARAMETERS p{};
		p.BackBufferWidth = 640;
		p.BackBufferHeight = 480;
		p.BackBufferFormat = D3DFMT_A8R8G8B8;
		p.Windowed = 1;
		p.EnableAutoDepthStencil = 1;
		p.AutoDepthStencilFormat = D3DFMT_D24S8;
		d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 1,
						  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &p, &device);
		device->CreateVertexDeclaration(Elements, &decl);
		device->SetVertexDeclaration(decl);
		device->CreateVertexBuffer(BufferVertices * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
								   D3DPOOL_DEFAULT, &vb);
		device->SetStreamSource(0, vb, 0, sizeof(Vertex));
		device->CreateVertexShader("// vs_3_0 pass\nout vec4 colour;\n"
								   "void main() { gl_Position = vec4(POSITION.xyz, 1.0); colour = COLOR0; }\n",
								   &vs);
		device->CreatePixelShader("// ps_3_0 colour\nin vec4 colour;\nvoid main() { oC0 = colour; }\n", &ps);
		device->SetVertexShader(vs);
		device->SetPixelShader(ps);
		device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
		device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
		device->BeginScene();
	}

	~Scene()
	{
		device->EndScene();
		for (D3d9Object* o : std::initializer_list<D3d9Object*>{vs, ps, vb, decl, device, d3d})
			o->Release();
		D3d9UseAdapter(D3d9MakeAdapter("full"));
	}

	// Small triangles spread over the target, as a game's draws are.
	void Fill(Vertex* v, UINT count, u32 seed)
	{
		for (UINT i = 0; i < count; ++i)
		{
			const u32 h = (i / 3 + seed) * 2654435761u;
			const s16 x = static_cast<s16>((h & 0xFFFF) - 32768), y = static_cast<s16>((h >> 16) - 32768);
			const s16 d = static_cast<s16>(400 * (i % 3));
			v[i] = {static_cast<s16>(x / 2 + d),
					static_cast<s16>(y / 2 + (i % 3 == 2 ? 400 : 0)),
					0,
					32767,
					0xFF000000u | h,
					{},
					{}};
		}
	}

	IDirect3D9* d3d = nullptr;
	IDirect3DDevice9* device = nullptr;
	IDirect3DVertexDeclaration9* decl = nullptr;
	IDirect3DVertexBuffer9* vb = nullptr;
	IDirect3DVertexShader9* vs = nullptr;
	IDirect3DPixelShader9* ps = nullptr;
};

// 512 vertices a draw (170 triangles and two spare vertices), each draw after a blend state change, appended with
// no-overwrite locks and discarded when the buffer is full, as the plug-in's flush does.
void DrawTriangleLists512(benchmark::State& state)
{
	D3d9HeadlessGl gl;
	if (!gl.Ready())
	{
		state.SkipWithError(gl.Error().c_str());
		return;
	}
	Scene scene;
	UINT at = 0;
	u32 draws = 0;
	for (auto _ : state)
	{
		for (int i = 0; i < 64; ++i)
		{
			if (at + 512 > BufferVertices)
				at = 0;
			void* p = nullptr;
			scene.vb->Lock(at * sizeof(Vertex), 512 * sizeof(Vertex), &p,
						   at == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
			scene.Fill(static_cast<Vertex*>(p), 512, draws);
			scene.vb->Unlock();
			scene.device->SetRenderState(D3DRS_ALPHABLENDENABLE, draws & 1);
			scene.device->DrawPrimitive(D3DPT_TRIANGLELIST, at, 170);
			at += 512;
			++draws;
		}
		glFinish();
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 64);
}
BENCHMARK(DrawTriangleLists512)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole 7 MB vertex buffer filled through a discard lock and drawn as points that the scissor keeps out of
// the target: the bytes that reach GL per second.
void VertexBufferUpload(benchmark::State& state)
{
	D3d9HeadlessGl gl;
	if (!gl.Ready())
	{
		state.SkipWithError(gl.Error().c_str());
		return;
	}
	Scene scene;
	const RECT none{0, 0, 0, 0};
	scene.device->SetScissorRect(&none);
	scene.device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
	std::vector<Vertex> vertices(BufferVertices);
	scene.Fill(vertices.data(), BufferVertices, 1);
	for (auto _ : state)
	{
		void* p = nullptr;
		scene.vb->Lock(0, 0, &p, D3DLOCK_DISCARD);
		std::memcpy(p, vertices.data(), BufferVertices * sizeof(Vertex));
		scene.vb->Unlock();
		scene.device->DrawPrimitive(D3DPT_POINTLIST, 0, BufferVertices);
		glFinish();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BufferVertices * sizeof(Vertex));
}
BENCHMARK(VertexBufferUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

// The OpenGL backend: Direct3D 9's conventions carried out on OpenGL 3.3 (compatibility profile) with clip control.
//
// - Rows: clip control puts the upper left first with depth 0..1, so row 0 of every target and texture is the top
//   row, as in Direct3D's memory; nothing is flipped but the presenting blit.
// - Pixel centres: Direct3D puts them on integers, OpenGL at half-integers, so the vertex epilogue moves clip
//   positions (63/128 of) a pixel right and down (about +1/W, -1/H in clip units) and a Direct3D program's
//   half-pixel offsets land where they do on Direct3D.
// - Depth bias is added to the clip depth in the vertex epilogue (glPolygonOffset does not act on points and lines
//   and has driver units); the alpha test is done in the fragment epilogue: ALPHAREF / 255 against the output alpha.
// - Shader blobs are GLSL 3.30 texts. The prologue gives them the Direct3D names: c0-c31 of their own stage, the
//   inputs POSITION, COLOR0-1, TEXCOORD0-7 in the vertex stage, the outputs oC0 and oC1 in the fragment stage; a
//   blob declares its own samplers s0-s7 (of the type it samples) and its own varyings.
// - Constants are a shadow in the device, copied under its lock at each draw; SYSTEMMEM resources have no GL object.

#define GL_GLEXT_PROTOTYPES 1
#include "D3d9OpenGl.h"

#include "D3d9Internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace
{
// Carries out the device's clears, draws, presents and read-backs with OpenGL calls and mirrors
// the resources' CPU bytes in GL textures. A texture is made when first needed and its GL name is
// kept in the resource's backendHandle; compiled shaders are kept the same way, and linked
// programs are cached by shader pair. Draw sets targets, fixed state, program, uniforms, textures
// and vertices anew each time, so uploads and presents in between may change bindings. One
// framebuffer object serves all of these, each caller attaching what it needs. A GL context must
// be current throughout, from construction to destruction.
struct GlFormat
{
	GLenum internal, format, type;
	// Texture swizzle, or none (all GL_RED..GL_ALPHA in order).
	GLint swizzle[4];
};

constexpr GLint NoSwizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};

// Gives the GL storage format, the layout of the CPU bytes and the swizzle for a Direct3D format.
// False means there is no GL counterpart and leaves the output unset; callers then skip the
// resource.
bool FormatOf(D3DFORMAT f, GlFormat& out)
{
	switch (f)
	{
		case D3DFMT_A8R8G8B8:
			// The Direct3D name lists channels from the highest bits down, so on a little-endian
			// machine the bytes lie as B, G, R, A, which is what GL_BGRA with unsigned bytes
			// reads.
			out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
			return true;
		case D3DFMT_X8R8G8B8:
			// The X byte is stored like any other, but the swizzle makes shaders read alpha as 1
			// whatever it holds.
			out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
			return true;
		case D3DFMT_A1R5G5B5:
			// The REV type puts the first component in the lowest bits: blue in bits 0 to 4 and
			// alpha in bit 15.
			out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
			return true;
		// Luminance is kept in the red channel alone and spread to green and blue when sampled.
		case D3DFMT_L16: out = {GL_R16, GL_RED, GL_UNSIGNED_SHORT, {GL_RED, GL_RED, GL_RED, GL_ONE}}; return true;
		// Channels the format lacks read as 1, as in Direct3D; OpenGL by itself would give 0 for a
		// missing blue.
		case D3DFMT_G16R16: out = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}}; return true;
		case D3DFMT_R32F: out = {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}}; return true;
		case D3DFMT_A16B16G16R16F:
			out = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
			return true;
		case D3DFMT_A32B32G32R32F:
			out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
			return true;
		case D3DFMT_D24S8:
			out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
			return true;
		case D3DFMT_UNKNOWN: break;
	}
	return false;
}

// Serves source and destination factors, for colour and alpha alike. A value without a case gives
// GL_ONE.
GLenum Blend(DWORD b)
{
	switch (b)
	{
		case D3DBLEND_ZERO: return GL_ZERO;
		case D3DBLEND_ONE: return GL_ONE;
		case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
		case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
		case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
		case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
		case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
		case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
	}
	return GL_ONE;
}

GLenum BlendOp(DWORD op)
{
	switch (op)
	{
		case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
		case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
		case D3DBLENDOP_MIN: return GL_MIN;
		case D3DBLENDOP_MAX: return GL_MAX;
	}
	// Covers D3DBLENDOP_ADD as well as values without a case.
	return GL_FUNC_ADD;
}

GLenum Compare(DWORD c)
{
	switch (c)
	{
		case D3DCMP_NEVER: return GL_NEVER;
		case D3DCMP_LESS: return GL_LESS;
		case D3DCMP_EQUAL: return GL_EQUAL;
		case D3DCMP_LESSEQUAL: return GL_LEQUAL;
		case D3DCMP_GREATER: return GL_GREATER;
		case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
		case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
	}
	// Covers D3DCMP_ALWAYS as well as values without a case, so an unset comparison lets
	// everything pass.
	return GL_ALWAYS;
}

GLenum StencilOp(DWORD op)
{
	switch (op)
	{
		case D3DSTENCILOP_ZERO: return GL_ZERO;
		case D3DSTENCILOP_REPLACE: return GL_REPLACE;
		// The names cross over: Direct3D's SAT forms clamp, as GL_INCR and GL_DECR do, while its
		// plain INCR and DECR wrap around and need the WRAP forms.
		case D3DSTENCILOP_INCRSAT: return GL_INCR;
		case D3DSTENCILOP_DECRSAT: return GL_DECR;
		case D3DSTENCILOP_INVERT: return GL_INVERT;
		case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
		case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
	}
	return GL_KEEP;
}

GLenum Primitive(D3DPRIMITIVETYPE t)
{
	switch (t)
	{
		case D3DPT_POINTLIST: return GL_POINTS;
		case D3DPT_LINELIST: return GL_LINES;
		case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
		case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
	}
	return GL_POINTS;
}

std::string Registers(const char* array)
{
	std::string text;
	// Writes lines such as "#define c5 d3d_vc[5]", so a blob can name a register while the values
	// sit in one uniform array. The count of 32 must match the array sizes declared in both
	// prologues.
	for (int i = 0; i < 32; ++i)
		text += "#define c" + std::to_string(i) + " " + array + "[" + std::to_string(i) + "]\n";
	return text;
}

// The last define renames the blob's main to d3d_main, leaving the real main to the epilogue. The
// #line directive restarts the count, so compiler messages give line numbers within the blob. The
// attribute locations 0 to 6 are the ones SetVertexFormat fills.
const std::string VertexPrologue = "#version 330 compatibility\n"
								   "uniform vec4 d3d_vc[32];\n"
								   "uniform vec4 d3d_positionScale;\n"
								   "uniform vec2 d3d_pixelShift;\n"
								   "uniform float d3d_depthBias;\n"
								   "layout(location = 0) in vec4 d3d_inPosition;\n"
								   "layout(location = 1) in vec4 d3d_inColor0;\n"
								   "layout(location = 2) in vec4 d3d_inColor1;\n"
								   "layout(location = 3) in vec4 d3d_inTexcoord0;\n"
								   "layout(location = 4) in vec4 d3d_inTexcoord1;\n"
								   "layout(location = 5) in vec4 d3d_inTexcoord2;\n"
								   "layout(location = 6) in vec4 d3d_inTexcoord3;\n"
								   "vec4 POSITION, COLOR0, COLOR1, TEXCOORD0, TEXCOORD1, TEXCOORD2, TEXCOORD3;\n" +
								   Registers("d3d_vc") + "#define main d3d_main\n#line 1\n";

// Copies the attributes into the Direct3D names, runs the blob, then corrects its position. Shift
// and bias are multiplied by w because the later division by w would otherwise scale them. For a
// viewport 640 wide the x shift is 0.984375 / 640, about 0.00154; a pixel spans 2 / 640 =
// 0.003125, so this is 63/128 of one.
const std::string VertexEpilogue = "\n#undef main\n"
								   "void main()\n"
								   "{\n"
								   "\tPOSITION = d3d_inPosition * d3d_positionScale;\n"
								   "\tCOLOR0 = d3d_inColor0;\n"
								   "\tCOLOR1 = d3d_inColor1;\n"
								   "\tTEXCOORD0 = d3d_inTexcoord0;\n"
								   "\tTEXCOORD1 = d3d_inTexcoord1;\n"
								   "\tTEXCOORD2 = d3d_inTexcoord2;\n"
								   "\tTEXCOORD3 = d3d_inTexcoord3;\n"
								   "\td3d_main();\n"
								   "\tgl_Position.xy += d3d_pixelShift * gl_Position.w;\n"
								   "\tgl_Position.z += d3d_depthBias * gl_Position.w;\n"
								   "}\n";

// The outputs start at zero, so a blob that writes only oC0 gives zeros for the second target.
// They are plain variables, which lets the epilogue read the alpha back for its test before
// anything reaches the real outputs.
const std::string PixelPrologue = "#version 330 compatibility\n"
								  "uniform vec4 d3d_pc[32];\n"
								  "uniform int d3d_alphaFunc;\n"
								  "uniform float d3d_alphaRef;\n"
								  "layout(location = 0) out vec4 d3d_out0;\n"
								  "layout(location = 1) out vec4 d3d_out1;\n"
								  "vec4 oC0 = vec4(0.0), oC1 = vec4(0.0);\n" +
								  Registers("d3d_pc") + "#define main d3d_main\n#line 1\n";

// The alpha test by D3DCMPFUNC (0: off).
const std::string PixelEpilogue =
	"\n#undef main\n"
	"void main()\n"
	"{\n"
	"\td3d_main();\n"
	"\tfloat a = oC0.a;\n"
	"\tbool pass = d3d_alphaFunc == 0 || d3d_alphaFunc == 8 ||\n"
	"\t\t(d3d_alphaFunc == 2 && a < d3d_alphaRef) || (d3d_alphaFunc == 3 && a == d3d_alphaRef) ||\n"
	"\t\t(d3d_alphaFunc == 4 && a <= d3d_alphaRef) || (d3d_alphaFunc == 5 && a > d3d_alphaRef) ||\n"
	"\t\t(d3d_alphaFunc == 6 && a != d3d_alphaRef) || (d3d_alphaFunc == 7 && a >= d3d_alphaRef);\n"
	"\tif (!pass)\n"
	"\t\tdiscard;\n"
	"\td3d_out0 = oC0;\n"
	"\td3d_out1 = oC1;\n"
	"}\n";

// The members are the GL objects that outlast a call: a framebuffer and a vertex array set up
// again by each user, a vertex buffer refilled by each draw, one sampler object per texture stage,
// and the linked programs. Textures and shader objects belong to their resources and are deleted
// in Released.
class OpenGlBackend final : public D3d9Backend
{
public:
	explicit OpenGlBackend(D3d9GlWindow* window) : m_window(window)
	{
		// This is state of the whole context and is set only here; viewport, scissor and read-back
		// coordinates all count on row 0 being the top one.
		glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
		glGenFramebuffers(1, &m_fbo);
		glGenVertexArrays(1, &m_vao);
		glGenBuffers(1, &m_scratch);
		glGenSamplers(D3d9MaxTextureStages, m_samplers);
	}

	~OpenGlBackend() override
	{
		// A pair that failed to link is stored as 0, which glDeleteProgram ignores.
		for (auto& [key, program] : m_programs)
			glDeleteProgram(program);
		glDeleteSamplers(D3d9MaxTextureStages, m_samplers);
		glDeleteBuffers(1, &m_scratch);
		glDeleteVertexArrays(1, &m_vao);
		glDeleteFramebuffers(1, &m_fbo);
	}

	void Uploaded(D3d9Object& resource) override
	{
		// The resource's real type picks the path. A vertex buffer matches none and needs no work,
		// since each draw copies the vertices it reads. TextureOf makes the GL texture if this is
		// the first upload.
		if (auto* t = dynamic_cast<IDirect3DTexture9*>(&resource))
			Upload(TextureOf(t->Level()), t->Level());
		else if (auto* s = dynamic_cast<IDirect3DSurface9*>(&resource))
		{
			if (s->pool != D3DPOOL_SYSTEMMEM)
				Upload(TextureOf(*s), *s);
		}
		else if (auto* v = dynamic_cast<IDirect3DVolumeTexture9*>(&resource))
			UploadVolume(*v);
	}

	bool ShaderMade(D3d9Shader& shader, bool pixel) override
	{
		const GLuint name = pixel ? Compile(GL_FRAGMENT_SHADER, PixelPrologue + shader.text + PixelEpilogue)
								  : Compile(GL_VERTEX_SHADER, VertexPrologue + shader.text + VertexEpilogue);
		// Stored even when it is 0 after a failed compile; the return value tells the caller, and
		// a later release of handle 0 does nothing.
		shader.backendHandle = name;
		return name != 0;
	}

	void Released(D3d9Object& resource) override
	{
		if (auto* sh = dynamic_cast<D3d9Shader*>(&resource))
		{
			// Programs are keyed by shader address, and a new shader may be given the address of a
			// freed one. Every pair that contains this shader must go now, or such a newcomer
			// would be drawn with the old program.
			for (auto it = m_programs.begin(); it != m_programs.end();)
				if (it->first.first == sh || it->first.second == sh)
				{
					glDeleteProgram(it->second);
					it = m_programs.erase(it);
				}
				else
					++it;
			glDeleteShader(sh->backendHandle);
			sh->backendHandle = 0;
			return;
		}
		// What is left with a handle is a texture or a surface. Objects the backend never had to
		// mirror still have 0 and are passed over.
		if (resource.backendHandle != 0)
		{
			GLuint name = resource.backendHandle;
			glDeleteTextures(1, &name);
			resource.backendHandle = 0;
		}
	}

	void Clear(IDirect3DDevice9& device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
			   DWORD stencil) override
	{
		const D3d9DrawState& st = device.State();
		BindTargets(st);
		// The buffer clears obey the write masks and the scissor, so masks left by an earlier draw
		// must be opened first or parts of the target would keep their contents.
		glColorMask(1, 1, 1, 1);
		glDepthMask(1);
		glStencilMask(0xFF);
		glEnable(GL_SCISSOR_TEST);
		const D3DVIEWPORT9& v = st.viewport;
		// A clear is confined to the viewport and, when the scissor test is on, to the scissor
		// rectangle too. The viewport's size becomes right and bottom edges here.
		RECT area{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
				  static_cast<LONG>(v.Y + v.Height)};
		if (st.renderStates[D3DRS_SCISSORTESTENABLE])
			area = Intersect(area, st.scissor);
		// Unpacks ARGB into the RGBA order GL wants: 0x80FF0000 becomes red 1, green 0, blue 0 and
		// alpha 128/255.
		const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
							   (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f};
		// Without rectangles the loop still runs once and clears the whole area.
		for (DWORD i = 0; i < (count ? count : 1); ++i)
		{
			const RECT r = count ? Intersect(area, RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}) : area;
			// Rectangles that do not overlap give edges in reverse order; glScissor rejects a
			// negative size and would leave the previous box in force.
			if (r.right <= r.left || r.bottom <= r.top)
				continue;
			glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
			if (flags & D3DCLEAR_TARGET)
				for (GLint b = 0; b < 2; ++b)
					if (st.renderTargets[b])
						glClearBufferfv(GL_COLOR, b, rgba);
			// Clearing both at once is a single call because depth and stencil share one packed
			// texture.
			if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL))
				glClearBufferfi(GL_DEPTH_STENCIL, 0, z, static_cast<GLint>(stencil & 0xFF));
			else if (flags & D3DCLEAR_ZBUFFER)
				glClearBufferfv(GL_DEPTH, 0, &z);
			else if (flags & D3DCLEAR_STENCIL)
			{
				const GLint s = static_cast<GLint>(stencil & 0xFF);
				glClearBufferiv(GL_STENCIL, 0, &s);
			}
		}
	}

	// Expects the state to hold a stream and a declaration, which SetVertexFormat reads without a
	// test. A missing shader or a pair that does not link drops the draw before any target is
	// touched.
	void Draw(IDirect3DDevice9& device, D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount) override
	{
		const D3d9DrawState& st = device.State();
		if (!st.vertexShader || !st.pixelShader)
			return;
		const GLuint program = ProgramOf(st.vertexShader, st.pixelShader);
		if (program == 0)
			return;
		BindTargets(st);
		ApplyStates(st);
		// Must come before the uniforms, since glUniform acts on the program in use. A uniform the
		// compiler dropped has location -1, which glUniform ignores, so those results need no
		// test.
		glUseProgram(program);
		float vc[D3d9ShaderConstants][4], pc[D3d9ShaderConstants][4];
		device.CopyConstants(vc, pc);
		glUniform4fv(glGetUniformLocation(program, "d3d_vc"), D3d9ShaderConstants, &vc[0][0]);
		glUniform4fv(glGetUniformLocation(program, "d3d_pc"), D3d9ShaderConstants, &pc[0][0]);
		// 63/128 of a pixel rather than a half: an edge on a Direct3D pixel boundary then lies just before the
		// OpenGL centre it must include, so OpenGL's tie rule (mirrored in y against Direct3D's top-left rule)
		// never decides.
		glUniform2f(glGetUniformLocation(program, "d3d_pixelShift"),
					(63.0f / 64.0f) / static_cast<float>(st.viewport.Width),
					-(63.0f / 64.0f) / static_cast<float>(st.viewport.Height));
		float bias;
		// Render states are DWORDs that may carry the bits of a float: 0x3F800000 means 1.0.
		// Copying the bits keeps the value, where a cast would convert the integer.
		std::memcpy(&bias, &st.renderStates[D3DRS_DEPTHBIAS], sizeof(bias));
		glUniform1f(glGetUniformLocation(program, "d3d_depthBias"), bias);
		// 0 switches the test off in the fragment epilogue; other values are the Direct3D
		// comparison numbers, passed on unchanged.
		glUniform1i(glGetUniformLocation(program, "d3d_alphaFunc"),
					st.renderStates[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(st.renderStates[D3DRS_ALPHAFUNC]) : 0);
		glUniform1f(glGetUniformLocation(program, "d3d_alphaRef"),
					static_cast<float>(st.renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
		for (GLint unit = 0; unit < static_cast<GLint>(D3d9MaxTextureStages); ++unit)
		{
			const std::string name = "s" + std::to_string(unit);
			const GLint at = glGetUniformLocation(program, name.c_str());
			if (at >= 0)
				glUniform1i(at, unit);
			// Runs for each unit, even one the program does not sample, so no texture of an
			// earlier draw stays bound.
			BindTexture(st, static_cast<u32>(unit));
		}
		// This call also uploads the vertices and binds the vertex array, so it must come before
		// the draw call.
		const float scale = SetVertexFormat(st, startVertex, vertexCount);
		glUniform4f(glGetUniformLocation(program, "d3d_positionScale"), scale, scale, scale, scale);
		// Starts at 0 because the scratch buffer begins with the draw's own first vertex;
		// startVertex is already used up in the copy.
		glDrawArrays(Primitive(type), 0, static_cast<GLsizei>(vertexCount));
	}

	void Present(IDirect3DDevice9&, IDirect3DSurface9& backBuffer) override
	{
		// The default framebuffer is never drawn into: the back buffer is shown by a blit that stretches it over the
		// window and turns it the right way up (a window's first row is its bottom one). Headless, nothing is shown.
		if (!m_window)
			return;
		int w = 0, h = 0;
		m_window->Size(w, h);
		glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
		glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, TextureOf(backBuffer), 0);
		glReadBuffer(GL_COLOR_ATTACHMENT0);
		// Only the draw side moves to the window. BindTargets binds the framebuffer object again
		// for both sides before the next clear or draw.
		glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
		glDrawBuffer(GL_BACK);
		// Blits obey the scissor, so a box left by an earlier draw would cut off the picture.
		glDisable(GL_SCISSOR_TEST);
		glColorMask(1, 1, 1, 1);
		// The destination runs from h down to 0, which swaps top and bottom. Source and window may
		// differ in size.
		glBlitFramebuffer(0, 0, static_cast<GLint>(backBuffer.width), static_cast<GLint>(backBuffer.height), 0, h, w, 0,
						  GL_COLOR_BUFFER_BIT, GL_NEAREST);
		m_window->Swap();
	}

	void ReadBack(IDirect3DSurface9& renderTarget) override
	{
		GlFormat f;
		if (!FormatOf(renderTarget.format, f))
			return;
		glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
		glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, TextureOf(renderTarget), 0);
		glReadBuffer(GL_COLOR_ATTACHMENT0);
		// The CPU rows have no padding. With GL's default alignment of 4, a row of three 16-bit
		// texels would take 8 bytes instead of 6, so later rows would shift and the last could run
		// past the buffer.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		// Rows come top first, as Direct3D's memory has them.
		glReadPixels(0, 0, static_cast<GLsizei>(renderTarget.width), static_cast<GLsizei>(renderTarget.height),
					 f.format, f.type, renderTarget.bytes.data());
	}

private:
	static RECT Intersect(RECT a, RECT b)
	{
		// Takes the larger of the near edges and the smaller of the far ones. The result may be
		// empty or reversed, which the caller has to test.
		return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
				std::min(a.bottom, b.bottom)};
	}

	// The GL texture of a surface (its texture's for a level), made with the surface's bytes the first time.
	GLuint TextureOf(IDirect3DSurface9& s)
	{
		// A level and its texture must find the same GL texture, so the handle is looked up and
		// stored on the texture.
		D3d9Object& owner = s.container ? static_cast<D3d9Object&>(*s.container) : static_cast<D3d9Object&>(s);
		if (owner.backendHandle != 0)
			return owner.backendHandle;
		GlFormat f;
		if (!FormatOf(s.format, f))
			return 0;
		GLuint name = 0;
		glGenTextures(1, &name);
		glBindTexture(GL_TEXTURE_2D, name);
		// Only level 0 is ever supplied; without this limit GL would expect a full mipmap chain.
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
		glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
		// Rows are packed in CPU memory, so GL must not look for padding at their ends.
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), static_cast<GLsizei>(s.width),
					 static_cast<GLsizei>(s.height), 0, f.format, f.type, s.bytes.data());
		owner.backendHandle = name;
		return name;
	}

	void Upload(GLuint name, IDirect3DSurface9& s)
	{
		GlFormat f;
		if (name == 0 || !FormatOf(s.format, f))
			return;
		glBindTexture(GL_TEXTURE_2D, name);
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		// Sends the full surface whatever part was locked, into storage that TextureOf has already
		// allocated at this size.
		glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height), f.format,
						f.type, s.bytes.data());
	}

	GLuint VolumeOf(IDirect3DVolumeTexture9& v)
	{
		if (v.backendHandle == 0)
		{
			GLuint name = 0;
			glGenTextures(1, &name);
			glBindTexture(GL_TEXTURE_3D, name);
			glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
			// The handle is set before the upload on purpose: UploadVolume calls back here while
			// it is 0, and the two would otherwise call each other without end.
			v.backendHandle = name;
			UploadVolume(v);
		}
		return v.backendHandle;
	}

	void UploadVolume(IDirect3DVolumeTexture9& v)
	{
		GlFormat f;
		if (v.pool == D3DPOOL_SYSTEMMEM || !FormatOf(v.format, f))
			return;
		if (v.backendHandle == 0)
		{
			// Making the texture also uploads the bytes, so there is nothing left to do
			// afterwards.
			VolumeOf(v);
			return;
		}
		glBindTexture(GL_TEXTURE_3D, v.backendHandle);
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		// Allocates the storage and fills it in one call, so the first upload and later ones take
		// the same path.
		glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(f.internal), static_cast<GLsizei>(v.width),
					 static_cast<GLsizei>(v.height), static_cast<GLsizei>(v.depth), 0, f.format, f.type,
					 v.bytes.data());
	}

	void BindTargets(const D3d9DrawState& st)
	{
		glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
		GLenum buffers[2] = {GL_NONE, GL_NONE};
		for (GLuint b = 0; b < 2; ++b)
		{
			// A name of 0 detaches whatever an earlier draw, present or read-back left on this
			// attachment.
			const GLuint name = st.renderTargets[b] ? TextureOf(*st.renderTargets[b]) : 0;
			glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + b, GL_TEXTURE_2D, name, 0);
			if (name)
				buffers[b] = GL_COLOR_ATTACHMENT0 + b;
		}
		// A slot without a texture stays GL_NONE, and output meant for it is dropped. With only
		// the second target set, output 1 still goes to attachment 1.
		glDrawBuffers(2, buffers);
		glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
							   st.depthStencil ? TextureOf(*st.depthStencil) : 0, 0);
	}

	void ApplyStates(const D3d9DrawState& st)
	{
		const DWORD* rs = st.renderStates;
		const D3DVIEWPORT9& v = st.viewport;
		// X and Y go in unchanged: both APIs count rows from the top here, so no height is
		// subtracted. The same holds for the scissor box below.
		glViewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
				   static_cast<GLsizei>(v.Height));
		glDepthRange(v.MinZ, v.MaxZ);
		if (rs[D3DRS_SCISSORTESTENABLE])
		{
			glEnable(GL_SCISSOR_TEST);
			glScissor(st.scissor.left, st.scissor.top, st.scissor.right - st.scissor.left,
					  st.scissor.bottom - st.scissor.top);
		}
		else
			glDisable(GL_SCISSOR_TEST);
		// Without a depth surface there is nothing to test against, so the state alone does not
		// switch the test on. While the test is off, GL writes no depth either.
		if (rs[D3DRS_ZENABLE] && st.depthStencil)
		{
			glEnable(GL_DEPTH_TEST);
			glDepthFunc(Compare(rs[D3DRS_ZFUNC]));
		}
		else
			glDisable(GL_DEPTH_TEST);
		glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
		if (rs[D3DRS_STENCILENABLE] && st.depthStencil)
		{
			glEnable(GL_STENCIL_TEST);
			glStencilFunc(Compare(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
						  rs[D3DRS_STENCILMASK]);
			glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
						StencilOp(rs[D3DRS_STENCILPASS]));
			glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
		}
		else
			glDisable(GL_STENCIL_TEST);
		if (rs[D3DRS_ALPHABLENDENABLE])
		{
			glEnable(GL_BLEND);
			// Without separate alpha blending, the alpha channel takes the colour's factors and
			// operation.
			const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
			glBlendFuncSeparate(Blend(rs[D3DRS_SRCBLEND]), Blend(rs[D3DRS_DESTBLEND]),
								Blend(separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND]),
								Blend(separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND]));
			glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]),
									BlendOp(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
			// Packed as ARGB, like a clear colour; GL_CONSTANT_COLOR and its inverse read it.
			const DWORD f = rs[D3DRS_BLENDFACTOR];
			glBlendColor(((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f, (f & 0xFF) / 255.0f,
						 (f >> 24) / 255.0f);
		}
		else
			glDisable(GL_BLEND);
		const DWORD masks[2] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1]};
		// Bits 0 to 3 enable red, green, blue and alpha, separately for each target. A mask of 7
		// writes the colour and keeps the stored alpha.
		for (GLuint b = 0; b < 2; ++b)
			glColorMaski(b, masks[b] & 1, (masks[b] >> 1) & 1, (masks[b] >> 2) & 1, (masks[b] >> 3) & 1);
		glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
										 : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
																				   : GL_FILL);
		glDisable(GL_CULL_FACE);
		float size;
		// Another float kept as bits in a DWORD. Zero or less is replaced by 1, as glPointSize
		// rejects such sizes.
		std::memcpy(&size, &rs[D3DRS_POINTSIZE], sizeof(size));
		glPointSize(size > 0 ? size : 1.0f);
	}

	void BindTexture(const D3d9DrawState& st, u32 unit)
	{
		// The unit is selected first because TextureOf and VolumeOf may bind a new texture while
		// making it; this way they disturb only the unit being set up.
		glActiveTexture(GL_TEXTURE0 + unit);
		IDirect3DBaseTexture9* t = st.textures[unit];
		GLenum target = GL_TEXTURE_2D;
		GLuint name = 0;
		if (auto* t2 = dynamic_cast<IDirect3DTexture9*>(t))
			name = TextureOf(t2->Level());
		else if (auto* t3 = dynamic_cast<IDirect3DVolumeTexture9*>(t))
		{
			target = GL_TEXTURE_3D;
			name = VolumeOf(*t3);
		}
		// Both targets are set, one of them to 0, so a volume texture from an earlier draw does
		// not linger beside a 2D one. With no texture set, both casts give null and both targets
		// are cleared.
		glBindTexture(GL_TEXTURE_2D, target == GL_TEXTURE_2D ? name : 0);
		glBindTexture(GL_TEXTURE_3D, target == GL_TEXTURE_3D ? name : 0);
		const DWORD* ss = st.samplerStates[unit];
		// Any address mode but CLAMP repeats, and any filter but LINEAR takes the nearest texel.
		const auto wrap = [](DWORD a)
		{ return static_cast<GLint>(a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT); };
		const auto filter = [](DWORD f) { return static_cast<GLint>(f == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST); };
		// Sampler objects override the settings stored in a texture, so one texture can be bound
		// to two units with different filters.
		glSamplerParameteri(m_samplers[unit], GL_TEXTURE_WRAP_S, wrap(ss[D3DSAMP_ADDRESSU]));
		glSamplerParameteri(m_samplers[unit], GL_TEXTURE_WRAP_T, wrap(ss[D3DSAMP_ADDRESSV]));
		glSamplerParameteri(m_samplers[unit], GL_TEXTURE_WRAP_R, wrap(ss[D3DSAMP_ADDRESSW]));
		glSamplerParameteri(m_samplers[unit], GL_TEXTURE_MAG_FILTER, filter(ss[D3DSAMP_MAGFILTER]));
		glSamplerParameteri(m_samplers[unit], GL_TEXTURE_MIN_FILTER, filter(ss[D3DSAMP_MINFILTER]));
		glBindSampler(unit, m_samplers[unit]);
	}

	// Uploads the vertices the draw reads into the scratch buffer and points the attributes at them; the scale of
	// the position (1/32767 for SHORT4N, fetched as plain shorts because GL's normalisation rule changed).
	float SetVertexFormat(const D3d9DrawState& st, UINT startVertex, UINT vertexCount)
	{
		glBindVertexArray(m_vao);
		glBindBuffer(GL_ARRAY_BUFFER, m_scratch);
		const UINT stride = st.streamStride;
		// Stream offset 64, first vertex 10 and stride 20 start the copy at byte 264; three
		// vertices then copy 60 bytes. That range must lie inside the vertex store.
		const size_t from = st.streamOffset + static_cast<size_t>(startVertex) * stride;
		glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<size_t>(vertexCount) * stride),
					 st.stream->storage->data() + from, GL_STREAM_DRAW);
		// Clears the attributes an earlier declaration enabled. A disabled attribute takes a
		// constant value rather than reading this buffer with an outdated layout.
		for (GLuint a = 0; a < 7; ++a)
			glDisableVertexAttribArray(a);
		float scale = 1.0f;
		for (const D3DVERTEXELEMENT9& e : st.declaration->elements)
		{
			// Maps a usage to the location numbers of the vertex prologue: COLOR1 becomes 2 and
			// TEXCOORD3 becomes 6. Elements with another usage or a higher index are skipped.
			GLint location = -1;
			if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0)
				location = 0;
			else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex < 2)
				location = 1 + e.UsageIndex;
			else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 4)
				location = 3 + e.UsageIndex;
			if (location < 0)
				continue;
			// With a buffer bound, GL takes this pointer argument as a byte offset into it.
			const auto at = reinterpret_cast<const void*>(static_cast<uptr>(e.Offset));
			const GLuint l = static_cast<GLuint>(location);
			glEnableVertexAttribArray(l);
			switch (e.Type)
			{
				case D3DDECLTYPE_SHORT4N:
					glVertexAttribPointer(l, 4, GL_SHORT, GL_FALSE, static_cast<GLsizei>(stride), at);
					// Applied in the epilogue to all four components, w included, so a stored w of
					// 32767 becomes 1.
					if (location == 0)
						scale = 1.0f / 32767.0f;
					break;
				case D3DDECLTYPE_D3DCOLOR:
					// The colour's bytes lie as B, G, R, A; GL_BGRA puts them in order and
					// requires normalising, which gives 0 to 1.
					glVertexAttribPointer(l, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride), at);
					break;
				case D3DDECLTYPE_UBYTE4:
					glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_FALSE, static_cast<GLsizei>(stride), at);
					break;
				case D3DDECLTYPE_FLOAT3:
					// The missing fourth component is filled with 1, so a three-float position
					// arrives with w = 1.
					glVertexAttribPointer(l, 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), at);
					break;
				default: glDisableVertexAttribArray(l); break;
			}
		}
		return scale;
	}

	GLuint Compile(GLenum stage, const std::string& text)
	{
		const GLuint shader = glCreateShader(stage);
		const char* src = text.c_str();
		glShaderSource(shader, 1, &src, nullptr);
		glCompileShader(shader);
		GLint ok = 0;
		glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
		// The message goes to stderr and the shader object is freed. The caller sees only 0.
		if (!ok)
		{
			char log[2048];
			glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
			std::fprintf(stderr, "Brisel: a shader does not compile: %s\n", log);
			glDeleteShader(shader);
			return 0;
		}
		return shader;
	}

	GLuint ProgramOf(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps)
	{
		// The vertex shader always comes first in the key; Released looks at both halves.
		const auto key = std::make_pair(static_cast<const D3d9Shader*>(vs), static_cast<const D3d9Shader*>(ps));
		const auto found = m_programs.find(key);
		if (found != m_programs.end())
			return found->second;
		GLuint program = glCreateProgram();
		glAttachShader(program, vs->backendHandle);
		glAttachShader(program, ps->backendHandle);
		glLinkProgram(program);
		GLint ok = 0;
		glGetProgramiv(program, GL_LINK_STATUS, &ok);
		if (!ok)
		{
			char log[2048];
			glGetProgramInfoLog(program, sizeof(log), nullptr, log);
			std::fprintf(stderr, "Brisel: the shaders %s and %s do not link: %s\n", vs->blobName.c_str(),
						 ps->blobName.c_str(), log);
			glDeleteProgram(program);
			program = 0;
		}
		// Failures are stored too, as 0, so a pair that does not link is tried and reported once
		// and its later draws end early.
		m_programs[key] = program;
		return program;
	}

	// Borrowed, not owned: it must outlive the backend. Null means headless, and Present then
	// returns at once.
	D3d9GlWindow* m_window;
	GLuint m_fbo = 0, m_vao = 0, m_scratch = 0;
	GLuint m_samplers[D3d9MaxTextureStages] = {};
	std::map<std::pair<const D3d9Shader*, const D3d9Shader*>, GLuint> m_programs;
};
} // namespace

std::unique_ptr<D3d9Backend> D3d9MakeOpenGlBackend(D3d9GlWindow* window)
{
	return std::make_unique<OpenGlBackend>(window);
}

D3d9Adapter D3d9MakeOpenGlAdapter(std::string_view capabilitySet)
{
	D3d9Adapter adapter = D3d9MakeAdapter(capabilitySet);
	// Replaces only the backend factory and keeps the rest of the adapter as the capability set
	// made it. The factory runs later than this function, and a GL context must be current at that
	// time.
	adapter.makeBackend = [](IDirect3DDevice9&) { return D3d9MakeOpenGlBackend(); };
	return adapter;
}

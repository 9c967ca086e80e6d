// A depth target's content: the depth-stencil value and the depth colour (what a draw that writes depth gives its
// second target: each byte of the value over 256, lifted by g_fZBias.y). From GS memory the bytes are those of the
// memory texel; COPY reads another depth target's colour instead. The bytes weigh as a draw weighs a vertex's depth
// bytes, so a loaded value compares equal to a draw at the same Z. g_fBitBltZ leaves out the top byte of PSMZ24
// (its fourth value 0); the 16-bit formats hold their value in the low half. WRITE_DEPTH (depth through the second
// target) gives the colour to both targets, since the first is either masked or the depth target itself.
#ifndef COPY
#include "gs_memory"
#endif

void main()
{
#ifdef COPY
	vec4 colour = texelFetch(g_sSrcFinal, ivec2(floor(uv.xy * vec2(textureSize(g_sSrcFinal, 0)))), 0);
	vec4 bytes = clamp(floor((colour - g_fZBias.y) / g_fZBias.x + 0.5), 0.0, 255.0);
#else
	vec4 bytes = floor(MemoryPixel(uv.xy) * 255.0 + 0.5);
#endif
	if (g_fBitBltZ.w == 0.0)
		bytes.a = 0.0;
	float z = dot(bytes, vec4(65536.0, 256.0, 1.0, 16777216.0));
	gl_FragDepth = log(z + g_fc0.y) * g_fOneColor.w;
	oC0 = bytes * g_fZBias.x + g_fZBias.y;
#ifdef WRITE_DEPTH
	oC1 = oC0;
#endif
}

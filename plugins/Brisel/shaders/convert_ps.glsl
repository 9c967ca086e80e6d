// The format conversions of a target, between its 32-bit picture and the 16-bit picture of the same GS memory
// (TO16: twice the rows, else half). Every 32-bit word of a page holds two 16-bit pixels: the 32-bit page is 8 x 4
// blocks of 8 x 8, the 16-bit page 4 x 8 blocks of 16 x 8, a block number names the same 256 bytes in both with
// its block column and row exchanged, and inside a block the left eight 16-bit pixels of a row are the low halves
// of the words of that row, the right eight the high halves.
//
// The constants give the GS size before the change (g_fTexOffset.x = 16 / width, .y = one page's rows over the
// height); the surfaces may hold several samples to a GS pixel, and each sample of the output takes the same
// sample of its source pixel. Targets keep colour channels as byte / 255 and alpha as byte / 127.5 (0x80 is 1.0);
// a 16-bit pixel's channels are read as the write-back reads them (the top five bits of the byte, alpha from 1.0).
#include "for_target"

// The picture's sample spacing as powers of two, and the output sample split into its GS pixel and its place.
int ShiftOf(int samples)
{
	return samples >= 4 ? 2 : samples >= 2 ? 1 : 0;
}

ivec2 SampleShift(ivec2 sourceSize, vec2 gsSize)
{
	return ivec2(ShiftOf(sourceSize.x / int(gsSize.x + 0.5)), ShiftOf(sourceSize.y / int(gsSize.y + 0.5)));
}

vec4 SourceSample(ivec2 gs, ivec2 place, ivec2 shift)
{
	return texelFetch(g_sSrcFinal, (gs << shift) | place, 0);
}

int Byte(float channel)
{
	return int(clamp(floor(channel * 255.0 + 0.5), 0.0, 255.0));
}

// A 16-bit GS pixel from a target's colour: its bits 0-4 in blue, 5-9 in green, 10-14 in red (a 32-bit GS pixel's
// bytes 0, 1 and 2 lie in blue, green and red alike).
int Pixel16(vec4 c)
{
	return (Byte(c.b) >> 3) | ((Byte(c.g) >> 3) << 5) | ((Byte(c.r) >> 3) << 10) | (c.a > 0.998 ? 0x8000 : 0);
}

void main()
{
	ivec2 size = textureSize(g_sSrcFinal, 0);
	ivec2 at = ivec2(gl_FragCoord.xy);
	float width = 16.0 / g_fTexOffset.x;
#ifdef TO16
	ivec2 shift = SampleShift(size, vec2(width, 32.0 / g_fTexOffset.y));
	ivec2 p = at >> shift, place = at & ((ivec2(1) << shift) - 1);
	// The word of 16-bit pixel p and its half.
	ivec2 word = ivec2((p.x & ~63) | (((p.y & 63) >> 3) << 3) | (p.x & 7),
					   ((p.y >> 6) << 5) | (((p.x & 63) >> 4) << 3) | (p.y & 7));
	vec4 t = SourceSample(word, place, shift);
	int value = ((p.x >> 3) & 1) != 0 ? (int(clamp(floor(t.a * 127.5 + 0.5), 0.0, 255.0)) << 8) | Byte(t.r)
									  : (Byte(t.g) << 8) | Byte(t.b);
	vec3 rgb = vec3((value >> 10) & 31, (value >> 5) & 31, value & 31) * (8.0 / 255.0);
	oC0 = ForTarget(vec4(rgb, (value >> 15) != 0 ? g_fOneColor.w : 0.0));
#else
	ivec2 shift = SampleShift(size, vec2(width, 64.0 / g_fTexOffset.y));
	ivec2 p = at >> shift, place = at & ((ivec2(1) << shift) - 1);
	// The two 16-bit pixels of word p, the low half first.
	int x = (p.x & ~63) | (((p.y & 31) >> 3) << 4) | (p.x & 7), y = ((p.y >> 5) << 6) | (((p.x & 63) >> 3) << 3) | (p.y & 7);
	vec4 low = SourceSample(ivec2(x, y), place, shift), high = SourceSample(ivec2(x | 8, y), place, shift);
	ivec2 halves = ivec2(Pixel16(low), Pixel16(high));
	oC0 = ForTarget(vec4(float(halves.y & 255) / 255.0, float(halves.x >> 8) / 255.0, float(halves.x & 255) / 255.0,
						 float(halves.y >> 8) / 127.5));
#endif
}

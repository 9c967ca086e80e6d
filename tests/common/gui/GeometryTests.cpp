// Points, sizes and rectangles in the settings files' text form.

#include "Utilities/gui/Geometry.h"

#include <gtest/gtest.h>

TEST(Geometry, PointSizeRectText)
{
	EXPECT_EQ(ToString(wxPoint(-10, 20)), L"-10,20");
	EXPECT_EQ(ToString(wxSize(640, 480), L"x"), L"640x480");
	EXPECT_EQ(ToString(wxRect(1, 2, 300, 400)), L"1,2,300,400");
}

TEST(Geometry, TryParsePointAndSize)
{
	// "5,6,7" passes because tokens after the second are ignored, while 99999999999 fails because
	// it does not fit an int.
	const struct
	{
		const wchar_t* text;
		bool ok;
		int a, b;
	} cases[] = {
		{L"3,4", true, 3, 4}, {L"-3,-4", true, -3, -4}, {L"5,6,7", true, 5, 6},          {L"3,word", false, 0, 0},
		{L"3", false, 0, 0},  {L",4", false, 0, 0},     {L"3,,4", false, 0, 0}, // the empty middle token counts
		{L"", false, 0, 0},   {L"3x,4", false, 0, 0},   {L"99999999999,1", false, 0, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.text).utf8_string());
		// Start values that no case parses to, so a failed parse that stored half a result would
		// show.
		wxPoint point(77, 88);
		EXPECT_EQ(TryParse(point, c.text), c.ok);
		EXPECT_EQ(point, c.ok ? wxPoint(c.a, c.b) : wxPoint(77, 88));

		wxSize size(77, 88);
		EXPECT_EQ(TryParse(size, c.text), c.ok);
		EXPECT_EQ(size, c.ok ? wxSize(c.a, c.b) : wxSize(77, 88));
	}

	wxPoint point;
	// The last argument is a set of separator characters: the text holds only the semicolon, not
	// the whole string.
	EXPECT_TRUE(TryParse(point, L"7;8", L";,"));
	EXPECT_EQ(point, wxPoint(7, 8));
}

TEST(Geometry, TryParseRect)
{
	// Unlike a point or size, a rect that fails to parse is overwritten with the default, so def
	// differs from the start value 9,9,9,9.
	const wxRect def(1, 1, 2, 2);
	wxRect rect(9, 9, 9, 9);
	EXPECT_TRUE(TryParse(rect, L"10,20,30,40", def));
	EXPECT_EQ(rect, wxRect(10, 20, 30, 40));
	EXPECT_FALSE(TryParse(rect, L"10,20,30", def));
	EXPECT_EQ(rect, def);
	// Reset, since rect already equals def and the next check would pass without any store.
	rect = wxRect(9, 9, 9, 9);
	EXPECT_FALSE(TryParse(rect, L"10,20,x,40", def));
	EXPECT_EQ(rect, def);
	// With no default passed, failure stores wxDefaultRect.
	EXPECT_FALSE(TryParse(rect, L"junk"));
	EXPECT_EQ(rect, wxDefaultRect);
	EXPECT_EQ(wxDefaultRect, wxRect(-1, -1, -1, -1));
}

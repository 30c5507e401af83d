// The Watermark and Annotation pages and the header, footer and text stamp dialogs: the preview
// geometry as tables, the annotation line under the test clock, the pages' maps, exclusive
// switches and leave-page checks, and what each dialog writes, in its order.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <drvui/print_dialogs.h>
#include <settings/output_settings.h>
#include <settings/registry_settings.h>
#include <win/commdlg.h>
#include <win/layer.h>

#include "page_fixture.h"
#include "sheet/annotation_page.h"
#include "sheet/overlay_dialogs.h"
#include "sheet/overlay_preview.h"
#include "sheet/watermark_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

// Removes a value of the printer's settings, as a printer that never had it.
void DropValue(const std::u16string& printer, const std::u16string& section, const char16_t* name) {
  // Builds the printer's settings key path under the current user's hive. If that key cannot be
  // opened for writing, the function returns at once, so a printer or section that never existed
  // leaves nothing to do. The delete's result is not checked, so an absent value also leaves the
  // key as it was.
  const std::u16string path = u"SOFTWARE\\Quorvane Software LLC\\" + printer + u"\\" + section;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

// ---- The preview's geometry ----

TEST(OverlayPreviewRules, PageSizeAndFitKeepTheShapeAndAPageOfNoSizeIsEmpty) {
  // Each row feeds the page-size step and then the fit step, so one row checks both: the page in
  // device pixels from tenths of a millimetre and dpi, and the frame that keeps that shape inside
  // a preview box. Worked: 2100 tenths at 300 dpi is 210 / 25.4 * 300 = 2480.3, kept as 2480.
  struct Case {
    const char* what;
    int paperWidth, paperLength, dpi;
    bool landscape;
    OverlayPreviewBox box;
    OverlayPageSize page;
    OverlayPreviewFrame frame;
  };
  // A4 in the 135 x 165 annotation box is bound by height: scale 165 / 3508, and width 2480 * 165
  // / 3508 = 116.6, which becomes 117. Turned, it is bound by width: 2480 * 135 / 3508 = 95.4,
  // which becomes 95. Any zero or negative size gives a 0 x 0 page, and the fit then returns the
  // whole box with scale 0.
  const Case cases[] = {
      {"A4 on the page", 2100, 2970, 300, false, kAnnotationPreviewBox, {2480, 3508}, {117, 165, 165.0 / 3508}},
      {"A4 turned", 2100, 2970, 300, true, kAnnotationPreviewBox, {3508, 2480}, {135, 95, 135.0 / 3508}},
      {"A4 in a dialog", 2100, 2970, 300, false, kOverlayDialogPreviewBox, {2480, 3508}, {170, 240, 240.0 / 3508}},
      {"letter in a dialog", 2159, 2794, 100, false, kOverlayDialogPreviewBox, {850, 1100}, {175, 226, 175.0 / 850}},
      {"no width", 0, 2970, 300, false, kAnnotationPreviewBox, {0, 0}, {135, 165, 0}},
      {"no length", 2100, 0, 300, false, kOverlayDialogPreviewBox, {0, 0}, {175, 240, 0}},
      {"no resolution", 2100, 2970, 0, false, kAnnotationPreviewBox, {0, 0}, {135, 165, 0}},
      {"a negative paper", -2100, 2970, 300, false, kAnnotationPreviewBox, {0, 0}, {135, 165, 0}},
  };
  // The scale is a double, so it is compared within a few units in the last place rather than
  // exactly.
  for (const Case& c : cases) {
    const OverlayPageSize page = ComputeOverlayPageSize(c.paperWidth, c.paperLength, c.dpi, c.landscape);
    EXPECT_EQ(page.width, c.page.width) << c.what;
    EXPECT_EQ(page.height, c.page.height) << c.what;
    const OverlayPreviewFrame f = FitOverlayPreview(page, c.box);
    EXPECT_EQ(f.width, c.frame.width) << c.what;
    EXPECT_EQ(f.height, c.frame.height) << c.what;
    EXPECT_DOUBLE_EQ(f.scale, c.frame.scale) << c.what;
  }
}

TEST(OverlayPreviewRules, OffsetsByUnit) {
  // Unit 0 is tenths of a millimetre, 1 is hundredths of an inch and 2 is pixels. In units 0 and 1
  // both axes use the X resolution. Only pixel offsets rescale Y by X dpi over Y dpi, and with a Y
  // dpi of 0 that division is skipped. Worked: unit 1, y 50 at X 300 dpi is 50 * 300 / 100 = 150.
  struct Case {
    int unit;
    LONG x, y;
    int xDpi, yDpi;
    POINT expected;
  };
  const Case cases[] = {
      {0, 100, -100, 300, 300, {118, -118}},  // tenths of a millimetre, truncated toward zero
      {0, 254, 0, 600, 150, {599, 0}},        // Y also at the X resolution; 23622 per 10000
      {1, 100, 50, 300, 600, {300, 150}},     // hundredths of an inch
      {2, 50, 40, 300, 600, {50, 20}},        // Y pixels taken to the X resolution
      {2, 50, 40, 300, 0, {50, 40}},          // no Y resolution: no division
      {0, 999999, 999999, 2400, 2400, {9448790, 9448790}},
  };
  // In the last row, 999999 * 2400 is beyond 2^31 - 1, yet the expected 9448790 requires the
  // conversion to come through without 32-bit overflow.
  for (const Case& c : cases) {
    const POINT p = ConvertOverlayOffset(c.unit, c.x, c.y, c.xDpi, c.yDpi);
    EXPECT_EQ(p.x, c.expected.x) << c.unit << " " << c.x;
    EXPECT_EQ(p.y, c.expected.y) << c.unit << " " << c.y;
  }
}

TEST(OverlayPreviewRules, RotatedBoxesInEachQuadrantAndTheirAnchors) {
  // For each angle, the box gives how far the turned text reaches up, left, down and right from
  // its origin. Worked for 30 degrees on 100 x 20: up is 100 sin 30 + 20 cos 30 = 67.3, so 67;
  // left is 20 sin 30 = 10; right is 100 cos 30 = 86.6, so 87. Angles -90 and 450 give the boxes
  // of 270 and 90.
  struct Box {
    int angle;
    RotatedTextBox box;  // up, left, down, right of a text 100 x 20
  };
  const Box boxes[] = {{0, {20, 0, 0, 100}},  {30, {67, 10, 0, 87}},   {90, {100, 20, 0, 0}},
                       {180, {0, 100, 20, 0}}, {270, {0, 0, 100, 20}}, {300, {10, 0, 87, 67}},
                       {-90, {0, 0, 100, 20}}, {450, {100, 20, 0, 0}}};
  for (const Box& b : boxes) {
    const RotatedTextBox r = ComputeRotatedTextBox(100, 20, b.angle);
    EXPECT_EQ(r.up, b.box.up) << b.angle;
    EXPECT_EQ(r.left, b.box.left) << b.angle;
    EXPECT_EQ(r.down, b.box.down) << b.angle;
    EXPECT_EQ(r.right, b.box.right) << b.angle;
  }
  // Any angle is brought into 0 to 359: -90 gives 270, -720 gives 0, and 725 - 720 gives 5.
  EXPECT_EQ(NormalizeOverlayAngle(-90), 270);
  EXPECT_EQ(NormalizeOverlayAngle(-720), 0);
  EXPECT_EQ(NormalizeOverlayAngle(725), 5);

  // The anchor of each position on a page 1000 x 2000, for a text 100 x 20 turned by 180
  // degrees (reaching left and down from it).
  const RotatedTextBox turned = ComputeRotatedTextBox(100, 20, 180);
  // The 180-degree box reaches 0 up, 100 left, 20 down and 0 right, and each anchor keeps that
  // whole box on the page. Top left is at x 100, y 0. Bottom right is at 1000 - 0 and 2000 - 20 =
  // 1980. The centre is (1000 - 100) / 2 + 100 = 550 across and (2000 - 20) / 2 = 990 down.
  // Position 7 falls back to the top left anchor.
  struct Anchor {
    int position;
    POINT at;
  };
  for (const Anchor& a : {Anchor{0, {100, 0}}, Anchor{1, {1000, 0}}, Anchor{2, {550, 990}}, Anchor{3, {100, 1980}},
                          Anchor{4, {1000, 1980}}, Anchor{7, {100, 0}}}) {
    const POINT p = OverlayCornerAnchor(a.position, 1000, 2000, turned);
    EXPECT_EQ(p.x, a.at.x) << a.position;
    EXPECT_EQ(p.y, a.at.y) << a.position;
  }
  // Headers and footers: one preview pixel in from the side at scale 0.1 is 10 page pixels.
  struct Line {
    int position;
    bool footer;
    double scale;
    POINT at;
  };
  // Position 0 is the left, 1 the centre and 2 the right, and a footer sits at 2000 - 20 = 1980.
  // The centre is (1000 - 100) / 2 = 450, and the right is 1000 - 100 - 10 = 890. With scale 0
  // there is no inset, and position 5 falls back to the left.
  for (const Line& l : {Line{0, false, 0.1, {10, 0}}, Line{1, false, 0.1, {450, 0}}, Line{2, false, 0.1, {890, 0}},
                        Line{2, true, 0.1, {890, 1980}}, Line{0, true, 0, {0, 1980}}, Line{5, false, 0.1, {10, 0}}}) {
    const POINT p = HeaderFooterAnchor(l.position, l.footer, 1000, 2000, 100, 20, l.scale);
    EXPECT_EQ(p.x, l.at.x) << l.position << " " << l.footer;
    EXPECT_EQ(p.y, l.at.y) << l.position << " " << l.footer;
  }
}

TEST(OverlayPreviewRules, LayoutAddsTheOffsetAndAnEmptyPageDrawsNoText) {
  // In pixel units the offsets are added to the anchor as they stand: x = 2480 - 100 - 50 = 2330.
  // At angle 0 the text reaches nothing downward, so the bottom anchor is the page height 3508,
  // and +10 moves it past that.
  OverlayPreviewRequest r;
  r.paperWidth = 2100;
  r.paperLength = 2970;
  r.xDpi = r.yDpi = 300;
  r.position = 4;  // bottom right
  r.unit = 2;
  r.offsetX = -50;
  r.offsetY = 10;
  const OverlayPreviewLayout l = LayOutOverlayPreview(r, 100, 20);
  EXPECT_TRUE(l.drawsText);
  EXPECT_EQ(l.origin.x, 2480 - 100 - 50);
  EXPECT_EQ(l.origin.y, 3508 + 10);  // a positive Y moves the text down, here off the page
  // A width of 0 empties the page, so the layout draws no text. DrawOverlayPreview still returns a
  // bitmap, sized as the empty fit's 135 x 165 frame plus 7 pixels each way, which the caller
  // deletes.
  r.paperWidth = 0;
  EXPECT_FALSE(LayOutOverlayPreview(r, 100, 20).drawsText);
  HBITMAP picture = DrawOverlayPreview(r);
  ASSERT_NE(picture, nullptr);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(picture, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 135 + 7);
  EXPECT_EQ(info.bmHeight, 165 + 7);
  DeleteObject(picture);
}

TEST(OverlayPreviewRules, TheStampsVisibilityFadesTowardWhite) {
  // Visibility v moves each channel v tenths of the way toward 255, rounded. Black at 5 is 127.5,
  // so 128. At 9, a channel of 0 becomes 229.5, so 230, and 100 becomes 100 + 155 * 0.9 = 239.5,
  // so 240. Level 0 and negative levels leave the colour unchanged.
  EXPECT_EQ(FadeOverlayColour(RGB(10, 20, 30), 0), RGB(10, 20, 30));
  EXPECT_EQ(FadeOverlayColour(RGB(0, 0, 0), 5), RGB(128, 128, 128));
  EXPECT_EQ(FadeOverlayColour(RGB(255, 0, 100), 9), RGB(255, 230, 240));
  EXPECT_EQ(FadeOverlayColour(RGB(0, 255, 0), -1), RGB(0, 255, 0)) << "no item stays within 0-255";
}

// ---- The annotation line ----

class AnnotationLineTest : public winlayer::testing::StateRootTest {
 protected:
  // The time zone is fixed to UTC before any line is built, so the test clock's Z times show as
  // written. The record starts with only the annotation switch on.
  void SetUp() override {
    StateRootTest::SetUp();
    setenv(winlayer::kTimeZoneVariable, "UTC", 1);
    DEVMODE_SetAnnotationEnabled(&dm_);
  }
  void TearDown() override {
    // Clears both variables so that later tests read the real clock and zone.
    unsetenv(winlayer::kClockVariable);
    unsetenv(winlayer::kTimeZoneVariable);
    StateRootTest::TearDown();
  }
  // Sets the test clock and fills capacity + 1 cells with '#'. It builds the line into the first
  // capacity cells, then checks the extra cell is untouched, so any write past the given capacity
  // fails the test. The line is read as a terminated string from the buffer's start.
  std::u16string Line(const char* clock, DWORD capacity = 256) {
    setenv(winlayer::kClockVariable, clock, 1);
    std::vector<WCHAR> buffer(capacity + 1, u'#');
    BuildAnnotationText(&dm_, buffer.data(), capacity);
    EXPECT_EQ(buffer[capacity], u'#') << "nothing past the capacity";
    return buffer.data();
  }
  // The record each line is built from; cases reset it with {} and set only the parts they test.
  QuorvaneDEVMODE dm_{};
};

TEST_F(AnnotationLineTest, DatesTimesAndTextUnderTheTestClock) {
  struct Case {
    const char* what;
    const char* clock;
    void (*set)(QuorvaneDEVMODE*);
    const char16_t* line;
  };
  // With no text part, every line starts with a space. M/D/YY drops leading zeros from month and
  // day but keeps two year digits, so 2105 gives "05". The Julian row prints the day number,
  // 2451605 for 2000-03-01, as the day-number table below also holds.
  const Case cases[] = {
      {"MM/DD/YYYY", "2024-03-05T14:05:09Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 0); },
       u" 03/05/2024"},
      {"M/D/YY", "2024-03-05T14:05:09Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 1); },
       u" 3/5/24"},
      {"M/D/YY before 2000", "1999-12-31T00:00:00Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 1); },
       u" 12/31/99"},
      {"M/D/YY from 2100", "2105-07-04T00:00:00Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 1); },
       u" 7/4/05"},
      {"YYYY/MM/DD", "2024-03-05T14:05:09Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 2); },
       u" 2024/03/05"},
      {"DD/MM/YYYY", "2024-03-05T14:05:09Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 3); },
       u" 05/03/2024"},
      {"DD-Mon-YYYY", "2024-12-05T14:05:09Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 4); },
       u" 05-DEC-2024"},
      {"Julian", "2000-03-01T14:05:09Z", [](QuorvaneDEVMODE* d) { DEVMODE_SetAnnotationDateFormat(d, 5); },
       u" 2451605"},
  };
  // Each case resets the record before setting the enable, the date switch and one format, so no
  // setting from an earlier row carries over.
  for (const Case& c : cases) {
    dm_ = {};
    DEVMODE_SetAnnotationEnabled(&dm_);
    DEVMODE_SetAnnotationDateEnabled(&dm_);
    c.set(&dm_);
    EXPECT_EQ(Line(c.clock), std::u16string(c.line)) << c.what;
  }

  struct Time {
    const char* what;
    const char* clock;
    bool twelve, twentyFour, minutes, seconds;
    const char16_t* line;
  };
  // Seconds without minutes follow the hour directly, as in "02:09 PM". On 12 hours, hour 0 shows
  // as 12 AM and hour 12 as 12 PM. With neither 12 nor 24 hours chosen, no time is written,
  // leaving only the leading space.
  const Time times[] = {
      {"12 hours, seconds only", "2024-03-05T14:05:09Z", true, false, false, true, u" 02:09 PM"},
      {"24 hours", "2024-03-05T14:05:09Z", false, true, true, true, u" 14:05:09"},
      {"midnight on 12 hours", "2024-03-05T00:30:00Z", true, false, true, false, u" 12:30 AM"},
      {"noon on 12 hours", "2024-03-05T12:00:00Z", true, false, false, false, u" 12 PM"},
      {"no clock", "2024-03-05T14:05:09Z", false, false, true, true, u" "},
  };
  for (const Time& t : times) {
    dm_ = {};
    DEVMODE_SetAnnotationEnabled(&dm_);
    DEVMODE_SetAnnotationTimeEnabled(&dm_);
    if (t.twelve) DEVMODE_SetAnnotationTime12Hour(&dm_);
    if (t.twentyFour) DEVMODE_SetAnnotationTime24Hour(&dm_);
    if (t.minutes) DEVMODE_SetAnnotationMinutesEnabled(&dm_);
    if (t.seconds) DEVMODE_SetAnnotationSecondsEnabled(&dm_);
    EXPECT_EQ(Line(t.clock), std::u16string(t.line)) << t.what;
  }
}

TEST_F(AnnotationLineTest, TextSeparatorZoneCutsAndTheSwitch) {
  // Text, separator and date together show the separator with one space on each side.
  DEVMODE_SetAnnotationTextEnabled(&dm_);
  DEVMODE_SetAnnotationText(&dm_, u"Case 7");
  DEVMODE_SetAnnotationSeparator(&dm_, u"|");
  DEVMODE_SetAnnotationDateEnabled(&dm_);
  DEVMODE_SetAnnotationDateFormat(&dm_, 0);
  EXPECT_EQ(Line("2024-03-05T14:05:09Z"), u"Case 7 | 03/05/2024");
  // A part that does not fit is cut; the separator only comes when it fits whole.
  EXPECT_EQ(Line("2024-03-05T14:05:09Z", 10), u"Case 7 | ");
  // Capacity includes the terminator. At 10, the 9 characters of "Case 7 | " fit but the date does
  // not. At 8, adding "| " would need 9 cells, so only "Case 7 " stays. At 1, only the terminator
  // fits.
  EXPECT_EQ(Line("2024-03-05T14:05:09Z", 8), u"Case 7 ");
  EXPECT_EQ(Line("2024-03-05T14:05:09Z", 1), u"");

  // With the date off and the 24-hour clock showing neither minutes nor seconds, the time is the
  // hour alone, "14". The system's standard zone name, read under UTC, follows it.
  DEVMODE_ClearAnnotationDateEnabled(&dm_);
  DEVMODE_SetAnnotationTimeEnabled(&dm_);
  DEVMODE_SetAnnotationTime24Hour(&dm_);
  DEVMODE_SetAnnotationTimeZoneEnabled(&dm_);
  TIME_ZONE_INFORMATION zone{};
  ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
  EXPECT_EQ(Line("2024-03-05T14:05:09Z"), u"Case 7 | 14 " + std::u16string(zone.StandardName));

  // Clearing the master switch empties the line even though every part is still set.
  DEVMODE_ClearAnnotationEnabled(&dm_);
  EXPECT_EQ(Line("2024-03-05T14:05:09Z"), u"");
}

TEST(AnnotationRules, JulianDayNumbers) {
  // Day numbers from 2451545 for 2000-01-01. The 1 March rows of 1900 and 2100 follow a 28-day
  // February, because neither century year is a leap year: 2451605 + 36500 + 24 leap days =
  // 2488129. 2024-02-29 checks a leap day.
  struct Case {
    WORD y, m, d;
    LONG jdn;
  };
  for (const Case& c : {Case{2000, 1, 1, 2451545}, Case{2000, 3, 1, 2451605}, Case{1999, 12, 31, 2451544},
                        Case{2024, 2, 29, 2460370}, Case{1900, 3, 1, 2415080}, Case{2100, 3, 1, 2488129}}) {
    SYSTEMTIME date{};
    date.wYear = c.y;
    date.wMonth = c.m;
    date.wDay = c.d;
    EXPECT_EQ(GetJulianDayNumber(date), c.jdn) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(AnnotationRules, RotationIsStoredTurnedTheOtherWay) {
  // The typed angle is stored turned the other way: 90 as -90, -90 as 90, and whole turns as 0.
  // -200 stores -160, while 200 stores -200. The shown value is the stored one negated and brought
  // into 0 to 359: stored 90 shows as 270, and -160 as 160.
  struct Case {
    LONG typed, stored, shown;
  };
  for (const Case& c : {Case{90, -90, 90}, Case{-90, 90, 270}, Case{0, 0, 0}, Case{360, 0, 0}, Case{-360, 0, 0},
                        Case{270, -270, 270}, Case{200, -200, 200}, Case{-200, -160, 160}}) {
    QuorvaneDEVMODE dm{};
    DEVMODE_SetAnnotationRotation(&dm, StoredAnnotationRotation(c.typed));
    EXPECT_EQ(DEVMODE_GetAnnotationRotation(&dm), c.stored) << c.typed;
    EXPECT_EQ(ShownAnnotationRotation(DEVMODE_GetAnnotationRotation(&dm)), c.shown) << c.typed;
  }
  struct Number {
    const char16_t* text;
    BOOL read;
    LONG value;
  };
  // An empty text reads as 0 and succeeds. A leading space is skipped, trailing letters are
  // ignored, and "--5" reads as 5. Letters alone, or a lone minus, fail. Eleven digits are held at
  // LONG's largest value, 2147483647.
  for (const Number& n : {Number{u"", TRUE, 0}, Number{u"-12", TRUE, -12}, Number{u"--5", TRUE, 5},
                          Number{u"12ab", TRUE, 12}, Number{u" 7", TRUE, 7}, Number{u"abc", FALSE, 0},
                          Number{u"-", FALSE, 0}, Number{u"99999999999", TRUE, 2147483647}}) {
    // The value is checked only on a successful read; the -1 start shows whether the reader wrote
    // nothing.
    LONG value = -1;
    EXPECT_EQ(ReadAnnotationNumber(n.text, &value), n.read) << Narrow(n.text);
    if (n.read) {
      EXPECT_EQ(value, n.value) << Narrow(n.text);
    }
  }
}

TEST(OverlayDialogRules, MacrosAreAppendedAndCutAt127Characters) {
  // The buffer holds 127 characters plus the terminator. 120 'a's plus code 4's macro are cut
  // after seven characters, "<<PAGEN", to make 127, and a second macro adds nothing past that.
  // Code 12 appends nothing. Code 0 puts the whole printing-time macro into an empty buffer.
  WCHAR text[128] = {};
  std::u16string start(120, u'a');
  std::copy(start.begin(), start.end(), text);
  AppendOverlayMacro(text, 4);
  EXPECT_EQ(std::u16string(text), start + u"<<PAGEN");
  AppendOverlayMacro(text, 11);
  EXPECT_EQ(std::u16string(text).size(), 127u);
  WCHAR empty[128] = {};
  AppendOverlayMacro(empty, 12);
  EXPECT_EQ(empty[0], 0) << "no macro of that code";
  AppendOverlayMacro(empty, 0);
  EXPECT_EQ(std::u16string(empty), u"<<PRINTING TIME>>");
}

// ---- The Watermark page ----

TEST(WatermarkRules, PositionAndVisibilityMaps) {
  // The position flags of the 12 list items, in list order. Each flag maps back to its index, and
  // codes outside the table, such as 3 and 0, show as item 11.
  const DWORD codes[] = {1, 2, 4, 8, 64, 320, 576, 128, 16, 272, 528, 32};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(WatermarkPositionFlag(i), codes[i]);
    EXPECT_EQ(WatermarkPositionListIndex(codes[i]), i);
  }
  EXPECT_EQ(WatermarkPositionListIndex(3), 11) << "a code not in the list shows as the last item";
  EXPECT_EQ(WatermarkPositionListIndex(0), 11);
  struct Visibility {
    int brightness, index;
  };
  // Visibility items step in tens of brightness: 0 to 99 give brightness / 10, truncating 45 to 4
  // and 99 to 9. 100, negatives and larger values select no item (-1). BrightnessStoredValue maps
  // item 3 back to 30.
  for (const Visibility v : {Visibility{0, 0}, Visibility{40, 4}, Visibility{45, 4}, Visibility{90, 9},
                             Visibility{99, 9}, Visibility{100, -1}, Visibility{-10, -1}, Visibility{65535, -1}})
    EXPECT_EQ(WatermarkVisibilityIndex(v.brightness), v.index) << v.brightness;
  EXPECT_EQ(BrightnessStoredValue(3), 30);
  // With the first argument TRUE the caption is "Other pages". With only the second TRUE it is "1.
  // page only", and with both FALSE it is "All pages".
  EXPECT_EQ(std::u16string(WatermarkPagesCaption(TRUE, TRUE)), u"Other pages");
  EXPECT_EQ(std::u16string(WatermarkPagesCaption(FALSE, TRUE)), u"1. page only");
  EXPECT_EQ(std::u16string(WatermarkPagesCaption(FALSE, FALSE)), u"All pages");
}

class WatermarkPageTest : public PageFixture {
 protected:
  // Each test installs the "Watermark PDF" printer and gives the working record file format 36;
  // the EMF test later switches it to 18.
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Watermark PDF");
    DEVMODE_SetFileFormat(Dm(), 36);
  }
  // The working record the page edits. Tests set and read it directly between notifications.
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"WATERMARK_DIALOG", WatermarkDlgProc); }
  // Sets the box state first and only then sends the command, so the page's handler sees the new
  // state, as after a real click.
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  // The combo box's current selection, or -1 when nothing is selected.
  int Shown(int id) { return static_cast<int>(SendDlgItemMessageW(page_, id, CB_GETCURSEL, 0, 0)); }
  // Starts at -1, so a switch the getter does not write reads as -1.
  int RegistrySwitch(BOOL (*get)(const QuorvaneDEVMODE*, int*)) {
    int value = -1;
    get(Dm(), &value);
    return value;
  }
  static std::u16string Image(const char* name) {
    return qvtest::PlaceFile(u"C:\\marks\\" + Wide(name), "picture");
  }
};

TEST_F(WatermarkPageTest, ShowsTheRecordAndLeavingCopiesTheMissingOrientation) {
  // Only the portrait picture is set, so leaving is expected to copy its path into the empty
  // landscape one. Position 576 is list item 6, and portrait brightness 30 is item 3. Landscape
  // brightness 100 selects nothing in 1074.
  const std::u16string portrait = Image("p.png");
  DEVMODE_SetImageWatermarkEnabled(Dm());
  DEVMODE_SetWatermarkFilePortrait(Dm(), portrait.c_str());
  DEVMODE_SetWatermarkFileLandscape(Dm(), u"");
  ASSERT_TRUE(DEVMODE_SetWatermarkPosition(Dm(), 576, TRUE));
  DEVMODE_SetWatermarkBrightnessPortrait(Dm(), 30);
  DEVMODE_SetWatermarkBrightnessLandscape(Dm(), 100);
  OpenPage();
  EXPECT_EQ(ListRows(page_, 1064, true).size(), 12u);
  EXPECT_EQ(Narrow(ListRows(page_, 1065, true)[0]), "100%");
  EXPECT_EQ(Shown(1064), 6);
  EXPECT_EQ(Shown(1065), 3);
  EXPECT_EQ(Shown(1074), -1) << "brightness 100 selects no item";
  EXPECT_EQ(ItemText(page_, 1176), u"All pages");
  EXPECT_FALSE(Enabled(1078)) << "no separate first page";

  // An empty script means no message may show; FALSE lets the sheet leave the page.
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_EQ(ItemText(page_, 1069), portrait);
  EXPECT_EQ(std::u16string(DEVMODE_GetWatermarkFileLandscape(Dm())), portrait);

  // Choices go to the record at once.
  Choose(1072, 11);
  EXPECT_EQ(DEVMODE_GetWatermarkPosition(Dm(), FALSE), 32u);
  Choose(1074, 9);
  EXPECT_EQ(DEVMODE_GetWatermarkBrightnessLandscape(Dm()), 90);
  SavePicture("watermark_page.png");
}

TEST_F(WatermarkPageTest, AMissingPictureIsNamedByTheKindOfOverlay) {
  // Typing stores the path at once, but the missing file is found only on leaving. The message box
  // is answered with OK, the page is kept (TRUE), and focus goes back to the path field.
  DEVMODE_SetImageWatermarkEnabled(Dm());
  OpenPage();
  SetDlgItemTextW(page_, 1062, u"C:\\marks\\gone.png");
  EXPECT_EQ(std::u16string(DEVMODE_GetWatermarkFilePortrait(Dm())), u"C:\\marks\\gone.png") << "typing stores";
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 133));
  EXPECT_EQ(GetFocus(), GetDlgItem(page_, 1062));

  // With the image stamp on in place of the watermark, the same missing file brings message 770
  // instead of 133.
  Click(1092, true);
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 770));

  // A cancelled sheet checks nothing.
  context_->Cancelled = 1;
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
}

TEST_F(WatermarkPageTest, SwitchesExcludeEachOtherAndEmfOutputTurnsTheImageOff) {
  // Boxes 1059 and 1092 exclude each other: turning the stamp on clears the watermark, both in the
  // record and in its box. First page only (1060) and unique first page (1173) exclude each other
  // the same way, and the latter enables 1078 and 1091.
  OpenPage();
  Click(1059, true);
  EXPECT_TRUE(DEVMODE_IsImageWatermarkEnabled(Dm()));
  Click(1092, true);
  EXPECT_FALSE(DEVMODE_IsImageWatermarkEnabled(Dm()));
  EXPECT_TRUE(DEVMODE_IsImageStampEnabled(Dm()));
  EXPECT_EQ(IsDlgButtonChecked(page_, 1059), BST_UNCHECKED);

  Click(1060, true);
  EXPECT_TRUE(DEVMODE_IsWatermarkFirstPageOnlyEnabled(Dm()));
  EXPECT_EQ(ItemText(page_, 1177), u"1. page only");
  Click(1173, true);
  EXPECT_FALSE(DEVMODE_IsWatermarkFirstPageOnlyEnabled(Dm()));
  EXPECT_TRUE(DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(Dm()));
  EXPECT_EQ(ItemText(page_, 1176), u"Other pages");
  EXPECT_TRUE(Enabled(1078));
  EXPECT_TRUE(Enabled(1091));

  // Turning the text watermark (1734) on sets the text stamp switch to 0, stores its own switch as
  // 1, and greys 1735.
  Click(1732, true);
  EXPECT_EQ(RegistrySwitch(REG_GetTextStampEnable), 1);
  EXPECT_TRUE(Enabled(1735));
  Click(1734, true);
  EXPECT_EQ(RegistrySwitch(REG_GetTextStampEnable), 0);
  EXPECT_EQ(RegistrySwitch(REG_GetTextStampTextWatermarkEnable), 1);
  EXPECT_FALSE(Enabled(1735));
  // A record with both on keeps the stamp when the page shows.
  REG_SetTextStampEnable(Dm(), 1);
  // With both switches set in the record, showing the page keeps the stamp and clears the
  // watermark switch.
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(RegistrySwitch(REG_GetTextStampTextWatermarkEnable), 0);
  EXPECT_EQ(IsDlgButtonChecked(page_, 1732), BST_CHECKED);

  // On with no text, the page keeps the user.
  Click(1092, false);
  // The text stamp is on with no stored text, so leaving shows message 761 and keeps the page.
  DropValue(u"Watermark PDF", u"Text Watermark Stamp Settings", u"Text");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 761));

  // EMF output: the image watermark goes, the stamp bit stays, both boxes grey.
  DEVMODE_SetImageWatermarkEnabled(Dm());
  DEVMODE_SetImageStampEnabled(Dm());
  // Both image bits are set before the format changes. The EMF rule is applied when the page is
  // shown, not when the format is set.
  DEVMODE_SetFileFormat(Dm(), 18);
  Notify(PSN_SETACTIVE);
  EXPECT_FALSE(DEVMODE_IsImageWatermarkEnabled(Dm()));
  EXPECT_TRUE(DEVMODE_IsImageStampEnabled(Dm()));
  EXPECT_FALSE(Enabled(1059));
  EXPECT_FALSE(Enabled(1092));
}

TEST_F(WatermarkPageTest, BrowsingTheFirstPagePictureWritesThePrinters) {
  // With a unique first page, button 1086 opens the file dialog. The script types the path into
  // its file name field (1148) and clicks OK; the path fills 1085 and is written to the printer's
  // registry value.
  DEVMODE_SetImageWatermarkEnabled(Dm());
  DEVMODE_SetUniqueWatermarkOnFirstPageEnabled(Dm());
  const std::u16string first = Image("first.png");
  OpenPage();
  constexpr int kFileName = 1148;
  Press(1086, Script().Expect(u"GetOpenFileName").Type(kFileName, first).Click(IDOK));
  EXPECT_EQ(ItemText(page_, 1085), first);
  WCHAR stored[260] = {};
  DWORD size = sizeof stored;
  ASSERT_TRUE(REG_GetWatermarkFirstImage(Dm(), stored, &size, FALSE));
  EXPECT_EQ(std::u16string(stored), first);
  // Without a record only the field is filled.
  SetDlgItemTextW(page_, 1062, u"");
  // Calling BrowseWatermarkFile with a null record still runs the dialog, which the script
  // answers, but it only fills field 1062.
  const std::u16string other = Image("other.png");
  Drive(Script().Expect(u"GetOpenFileName").Type(kFileName, other).Click(IDOK));
  BrowseWatermarkFile(page_, TRUE, nullptr);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(ItemText(page_, 1062), other);
}

// ---- The Annotation page ----

class AnnotationPageTest : public PageFixture {
 protected:
  // The fixed clock and UTC keep the line and preview the same on every run. The record becomes A4
  // portrait at 300 dpi with text, separator "-", date format 3, and time format 1 with minutes
  // only. Red text sits at position 4 in pixel units with no offset or rotation, and header and
  // footer are off.
  void SetUp() override {
    PageFixture::SetUp();
    setenv(winlayer::kClockVariable, "2024-03-05T14:05:09Z", 1);
    setenv(winlayer::kTimeZoneVariable, "UTC", 1);
    InstallPage(u"Annotation PDF");
    QuorvaneDEVMODE* dm = Dm();
    DEVMODE_SetFileFormat(dm, 36);
    DEVMODE_SetPaperWidth(dm, 2100);
    DEVMODE_SetPaperLength(dm, 2970);
    DEVMODE_SetOrientation(dm, DMORIENT_PORTRAIT);
    DEVMODE_SetXDPI(dm, 300);
    DEVMODE_SetYDPI(dm, 300);
    DEVMODE_SetAnnotationEnabled(dm);
    DEVMODE_SetAnnotationTextEnabled(dm);
    DEVMODE_SetAnnotationText(dm, u"Case 7");
    DEVMODE_SetAnnotationSeparator(dm, u"-");
    DEVMODE_SetAnnotationDateEnabled(dm);
    DEVMODE_SetAnnotationDateFormat(dm, 3);
    DEVMODE_SetAnnotationTimeEnabled(dm);
    DEVMODE_SetAnnotationTimeFormat(dm, 1);
    DEVMODE_SetAnnotationMinutesEnabled(dm);
    DEVMODE_ClearAnnotationSecondsEnabled(dm);
    DEVMODE_ClearAnnotationTimeZoneEnabled(dm);
    DEVMODE_SetAnnotationPosition(dm, 4);
    DEVMODE_SetAnnotationUnits(dm, 2);
    DEVMODE_SetAnnotationXOffset(dm, 0);
    DEVMODE_SetAnnotationYOffset(dm, 0);
    DEVMODE_SetAnnotationRotation(dm, 0);
    DEVMODE_SetAnnotationColor(dm, RGB(255, 0, 0));
    REG_SetHeaderEnable(dm, 0);
    REG_SetFooterEnable(dm, 0);
  }
  // The base fixture tears down first; the clock variables are cleared after it.
  void TearDown() override {
    PageFixture::TearDown();
    unsetenv(winlayer::kClockVariable);
    unsetenv(winlayer::kTimeZoneVariable);
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"ANNOTATE_DIALOG", AnnotateDlgProc); }
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  int Shown(int id) { return static_cast<int>(SendDlgItemMessageW(page_, id, CB_GETCURSEL, 0, 0)); }
  // The preview as the page shows it: where its red text lies.
  struct Ink {
    // The bounds start beyond any pixel, so a preview without red keeps count 0.
    int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  // Saves preview control 1380 as a PNG. It counts the clearly red pixels (R over 150, G and B
  // under 120) and keeps their bounding box in preview pixels.
  Ink RedInk(const std::string& name) {
    const std::string path = PicturePath(name);
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(GetDlgItem(page_, 1380), Wide(path)));
    const Picture p = ReadPng(path);
    Ink ink;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const auto c = p.At(x, y);
        if (c[0] > 150 && c[1] < 120 && c[2] < 120) {
          ++ink.count;
          ink.left = std::min(ink.left, x);
          ink.top = std::min(ink.top, y);
          ink.right = std::max(ink.right, x);
          ink.bottom = std::max(ink.bottom, y);
        }
      }
    return ink;
  }
};

TEST_F(AnnotationPageTest, ShowsTheLineListsAndAPreviewInTheChosenCorner) {
  OpenPage();
  // Format 3 gives 05/03/2024, and time format 1 with minutes gives 14:05, with the parts joined
  // by " - ". The lists show the stored date format, time format, position and units, and rotation
  // 0 shows as "0".
  EXPECT_EQ(ItemText(page_, 1103), u"Case 7 - 05/03/2024 14:05");
  EXPECT_EQ(Shown(1366), 3);
  EXPECT_EQ(Shown(1363), 1);
  EXPECT_EQ(Shown(1310), 4);
  EXPECT_EQ(Shown(1311), 2);
  EXPECT_EQ(ItemText(page_, 1115), u"0");
  // A4 at 300 dpi fits 117 x 165; the text sits at the bottom right, inside the page.
  const Ink ink = RedInk("annotation_preview.png");
  // Bottom right means the ink starts past half of the 117 x 165 frame and stays within it, plus
  // one pixel.
  ASSERT_GT(ink.count, 0);
  EXPECT_GT(ink.left, 117 / 2);
  EXPECT_GT(ink.top, 165 / 2);
  EXPECT_LE(ink.right, 117 + 1);
  EXPECT_LE(ink.bottom, 165 + 1);
  // Choosing item 0 sets top left and clears bottom right. The ink moves to the upper left, with
  // 20 pixels allowed past the middle for the text's length.
  Choose(1310, 0);
  EXPECT_TRUE(DEVMODE_IsAnnotationPositionTopLeft(Dm()));
  EXPECT_FALSE(DEVMODE_IsAnnotationPositionBottomRight(Dm()));
  const Ink moved = RedInk("annotation_preview_top_left.png");
  ASSERT_GT(moved.count, 0);
  EXPECT_LT(moved.right, 117 / 2 + 20);
  EXPECT_LT(moved.bottom, 165 / 2);
  SavePicture("annotation_page.png");

  // Turning the date off greys its format list and drops the date, with one separator, from the
  // line.
  Click(1080, false);
  EXPECT_FALSE(DEVMODE_IsAnnotationDateEnabled(Dm()));
  EXPECT_FALSE(Enabled(1366));
  EXPECT_EQ(ItemText(page_, 1103), u"Case 7 - 14:05");
}

// The font button offers TrueType faces only: a stored face that is none (the dialog face's
// substitute name) is not offered, and OK waits for a TrueType one.
TEST_F(AnnotationPageTest, TheFontButtonOffersTrueTypeFacesOnly) {
  // The face name is copied as 13 WCHARs: its 12 characters and the terminator. OK on that face
  // brings a message box, answered with OK; a TrueType face is then chosen and OK closes the
  // dialog.
  LOGFONTW font{};
  font.lfHeight = -13;
  std::memcpy(font.lfFaceName, u"MS Shell Dlg", 13 * sizeof(WCHAR));
  DEVMODE_SetAnnotationFont(Dm(), font);
  OpenPage();
  const auto lines = Press(1085, Script()
                                     .Expect(u"ChooseFont")
                                     .Click(IDOK)
                                     .Answer(IDOK)
                                     .Choose(cmb1, u"Liberation Serif")
                                     .Click(IDOK));
  // rfind from position 0 matches only at the start, so this finds a message box line by its
  // prefix.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.rfind("messagebox \"Font\" \"There is no font with that name.", 0) == 0;
                         }),
            lines.end());
  DEVMODE_GetAnnotationFont(&font, Dm());
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Liberation Serif");
}

TEST_F(AnnotationPageTest, RotationAndOffsetsAreCheckedWhenLeaving) {
  OpenPage();
  // Typing -90 stores 90 at once; on showing the page again the edit reads 270.
  SetDlgItemTextW(page_, 1115, u"-90");
  EXPECT_EQ(DEVMODE_GetAnnotationRotation(Dm()), 90);
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(ItemText(page_, 1115), u"270");
  // A letter is refused while typing: the edit keeps the last accepted text.
  SetDlgItemTextW(page_, 1111, u"12");
  // "12x" is refused whole, so both the edit and the stored X offset stay 12.
  SetDlgItemTextW(page_, 1111, u"12x");
  EXPECT_EQ(ItemText(page_, 1111), u"12");
  EXPECT_EQ(DEVMODE_GetAnnotationXOffset(Dm()), 12);

  // 400 is refused only on leaving: message 140 shows, the page stays and focus returns to the
  // rotation edit. 45 then passes and is stored turned, as -45.
  SetDlgItemTextW(page_, 1115, u"400");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 140));
  EXPECT_EQ(GetFocus(), GetDlgItem(page_, 1115));
  SetDlgItemTextW(page_, 1115, u"45");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_EQ(DEVMODE_GetAnnotationRotation(Dm()), -45);
}

// The separator, offsets and rotation stored while the annotation is off are the ones it has
// once switched on, by the user or by the defaults; showing the page stores nothing, and a
// rotation typed back as the page shows it keeps the stored value.
TEST_F(AnnotationPageTest, StoredValuesSurviveSwitchingOnAndTheDefaults) {
  struct Values {
    std::u16string separator;
    LONG x, y, rotation;
  };
  // Reads the separator (empty when the getter gives null), both offsets and the rotation as one
  // value, for comparison after each step.
  const auto stored = [&] {
    const LPCWSTR s = DEVMODE_GetAnnotationSeparator(Dm());
    return Values{s ? s : u"", DEVMODE_GetAnnotationXOffset(Dm()), DEVMODE_GetAnnotationYOffset(Dm()),
                  DEVMODE_GetAnnotationRotation(Dm())};
  };
  const auto expectValues = [&](const Values& want, const char* when) {
    const Values got = stored();
    EXPECT_EQ(got.separator, want.separator) << when;
    EXPECT_EQ(got.x, want.x) << when;
    EXPECT_EQ(got.y, want.y) << when;
    EXPECT_EQ(got.rotation, want.rotation) << when;
  };
  // With the annotation off and values stored, a byte-for-byte snapshot proves that opening the
  // page writes nothing and counts no change.
  DEVMODE_ClearAnnotationEnabled(Dm());
  DEVMODE_SetAnnotationXOffset(Dm(), 50);
  DEVMODE_SetAnnotationYOffset(Dm(), 60);
  DEVMODE_SetAnnotationRotation(Dm(), -45);
  const QuorvaneDEVMODE before = *Dm();
  OpenPage();
  EXPECT_EQ(std::memcmp(Dm(), &before, sizeof before), 0) << "opening the page stores nothing";
  EXPECT_EQ(context_->SettingsChanged, 0u);
  // Switching on keeps what was stored while off, and the stored -45 shows as 45.
  Click(1065, true);
  expectValues({u"-", 50, 60, -45}, "switched on");
  EXPECT_EQ(ItemText(page_, 1115), u"45");

  // The defaults of the data file, with the annotation off: the page shows them, and switching
  // on takes them as they are.
  WCHAR dataFile[MAX_PATH] = {};
  // The defaults go into the printer's data file under "Default Settings", with the annotation
  // off.
  ASSERT_TRUE(GetDataFile(printer_, dataFile, nullptr));
  for (const auto& [key, value] :
       {std::pair<LPCWSTR, LPCWSTR>{u"AnnotationSeparator", u"/"}, {u"AnnotationXOffset", u"70"},
        {u"AnnotationYOffset", u"80"}, {u"AnnotationRotation", u"30"}, {u"Enable Annotation", u"0"},
        {u"Show warning at restore defaults", u"0"}})
    ASSERT_TRUE(WritePrivateProfileStringW(u"Default Settings", key, value, dataFile));
  // Command 1133 loads those defaults. The annotation stays off, yet the record takes each value
  // as written, with rotation 30 unturned.
  Command(1133);
  ASSERT_FALSE(DEVMODE_IsAnnotationEnabled(Dm()));
  expectValues({u"/", 70, 80, 30}, "defaults");
  Click(1065, true);
  expectValues({u"/", 70, 80, 30}, "defaults switched on");
  // With 1079 on, leaving passes and the values are still the defaults, so leaving turns no
  // rotation again.
  Click(1079, true);
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  expectValues({u"/", 70, 80, 30}, "defaults left");
}

TEST_F(AnnotationPageTest, AStoredRotationIsShownAndLeftAsStored) {
  // For each rotation the baseline is set to the working record. Opening and leaving must change
  // no byte and count no change, even for -90, which typed would store 90. The page is destroyed
  // after each pass so that the next one opens afresh.
  for (const LONG rotation : {90L, -90L, 180L, -45L}) {
    SCOPED_TRACE(rotation);
    DEVMODE_SetAnnotationRotation(Dm(), rotation);
    context_->BaselineDevMode = *Dm();
    const QuorvaneDEVMODE before = *Dm();
    OpenPage();
    EXPECT_EQ(std::memcmp(Dm(), &before, sizeof before), 0);
    EXPECT_EQ(context_->SettingsChanged, 0u);
    EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
    EXPECT_EQ(DEVMODE_GetAnnotationRotation(Dm()), rotation);
    EXPECT_EQ(context_->SettingsChanged, 0u);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(AnnotationPageTest, NothingToPrintAndAnEmptyHeaderKeepTheUser) {
  // With text, date and time all off there is nothing to print, so leaving shows message 225 and
  // keeps the page.
  DEVMODE_ClearAnnotationTextEnabled(Dm());
  DEVMODE_ClearAnnotationDateEnabled(Dm());
  DEVMODE_ClearAnnotationTimeEnabled(Dm());
  OpenPage();
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 225));

  // With 1079 on and the header text removed from the registry, the header switch enables 1365,
  // and leaving shows message 437. Once header text is set, leaving passes with no message.
  Click(1079, true);
  DropValue(u"Annotation PDF", u"Header Settings", u"Header Text");
  Click(1099, true);
  EXPECT_TRUE(Enabled(1365));
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 437));
  REG_SetHeaderText(Dm(), u"Header");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
}

TEST_F(AnnotationPageTest, EmfOutputAndNetworkConnections) {
  // On a network connection, the header box is greyed and unchecked even though the record has the
  // header on, and 1365 is greyed with it. 1082 stays usable.
  REG_SetHeaderEnable(Dm(), 1);
  context_->NetworkConnection = 1;
  OpenPage();
  EXPECT_FALSE(Enabled(1099));
  EXPECT_EQ(IsDlgButtonChecked(page_, 1099), BST_UNCHECKED);
  EXPECT_FALSE(Enabled(1365));
  EXPECT_TRUE(Enabled(1082));

  // File format 18, applied when the page is shown, turns the annotation off and greys each listed
  // control; 1133 stays usable.
  DEVMODE_SetFileFormat(Dm(), 18);
  Notify(PSN_SETACTIVE);
  EXPECT_FALSE(DEVMODE_IsAnnotationEnabled(Dm()));
  for (int id : {1065, 1082, 1099, 1100, 1310, 1380}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(1133));
}

// The record maps a resolution of 0 to one it has; the preview's own guards are in the tables
// above. A paper of no size (or a scale of 0) is what a record can bring.
TEST_F(AnnotationPageTest, APaperOfNoSizeShowsAnEmptyPage) {
  // Each case redraws the preview straight from the record. A zero width, length or dmScale gives
  // no red ink; only the full-size row draws text. Each save replaces the same file.
  OpenPage();
  struct Case {
    LONG width, length;
    SHORT scale;
  };
  for (const Case c : {Case{0, 2970, 100}, Case{2100, 0, 100}, Case{2100, 2970, 0}, Case{2100, 2970, 100}}) {
    DEVMODE_SetPaperWidth(Dm(), c.width);
    DEVMODE_SetPaperLength(Dm(), c.length);
    Dm()->dmPublic.dmScale = c.scale;
    DrawAnnotationPreview(page_, Dm());
    const Ink ink = RedInk("annotation_preview_empty.png");
    if (c.width > 0 && c.length > 0 && c.scale > 0) EXPECT_GT(ink.count, 0);
    else EXPECT_EQ(ink.count, 0) << c.width << " " << c.length << " " << c.scale;
  }
}

// ---- The header, footer and text stamp dialogs ----

std::vector<std::string>* g_written = nullptr;
// The listener is a plain function that receives only the value name, so it reaches the fixture's
// list through g_written. With no list set, a write is dropped.
void Remember(LPCWSTR name) {
  if (g_written) g_written->push_back(Narrow(name));
}

class OverlayDialogTest : public PageFixture {
 protected:
  // The listener is set after the printer and record are prepared, so written_ holds only writes
  // made by the dialogs.
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Overlay PDF");
    DEVMODE_SetPaperWidth(Dm(), 2100);
    DEVMODE_SetPaperLength(Dm(), 2970);
    DEVMODE_SetXDPI(Dm(), 300);
    DEVMODE_SetYDPI(Dm(), 300);
    g_written = &written_;
    SetOverlayWriteListener(Remember);
  }
  void TearDown() override {
    // The listener is removed before its list pointer is cleared, so no write can reach a list
    // that is gone.
    SetOverlayWriteListener(nullptr);
    g_written = nullptr;
    PageFixture::TearDown();
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  // Queues the script, then shows the dialog modally with the fixture's resources, owner and
  // record. It takes the record of what the script saw; a failed script fails the test and reports
  // the last line. lines_ keeps the lines for message checks.
  INT_PTR Run(INT_PTR (*show)(HMODULE, HWND, QuorvaneDEVMODE*), Script script) {
    Drive(std::move(script));
    const INT_PTR result = show(resources_, owner_, Dm());
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
    lines_ = record.lines;
    return result;
  }
  // Like RegistrySwitch: -1 when the getter writes nothing.
  int Int(BOOL (*get)(const QuorvaneDEVMODE*, int*)) {
    int value = -1;
    get(Dm(), &value);
    return value;
  }
  std::vector<std::string> written_;
  std::vector<std::string> lines_;
};

TEST_F(OverlayDialogTest, OkWritesEachDialogsValuesInItsOrder) {
  // Each case types text with a page-number macro, chooses a position by its message text, inserts
  // "25" in the X offset edit, saves a picture and clicks OK. order is the value names in the
  // order OK writes them; only the text stamp writes Visibility, before its offsets, and Rotation.
  struct Case {
    const char* what;
    INT_PTR (*show)(HMODULE, HWND, QuorvaneDEVMODE*);
    const char16_t* dialog;
    int text, position, x;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"header", ShowHeaderDialog, u"HEADER_DIALOG", 1367, 1368, 1310,
       {"Header Text", "Header First Page Only", "Header Position", "Header Offset Units", "Header Offset X",
        "Header Offset Y", "Header Background Mode", "Header Font", "Header Color"}},
      {"footer", ShowFooterDialog, u"FOOTER_DIALOG", 1370, 1373, 1310,
       {"Footer Text", "Footer First Page Only", "Footer Position", "Footer Offset Units", "Footer Offset X",
        "Footer Offset Y", "Footer Background Mode", "Footer Font", "Footer Color"}},
      {"text stamp", ShowTextStampDialog, u"TEXTSTAMP_DIALOG", 1705, 1713, 1716,
       {"Text", "First Page Only", "Position", "Offset Units", "Visibility", "Offset X", "Offset Y", "Rotation",
        "Background Mode", "Font", "Color"}},
  };
  for (const Case& c : cases) {
    written_.clear();
    const std::u16string picture = u"overlay_" + Wide(c.what) + u".png";
    // The text stamp's position item is found by message 373, and the header and footer items by
    // message 398.
    EXPECT_EQ(Run(c.show, Script()
                              .Expect(c.dialog)
                              .Type(c.text, u"Page <<PAGENUM>>")
                              .Choose(c.position, Wide(Message(c.position == 1713 ? 373 : 398)))
                              .Insert(c.x, u"25")
                              .Save(Wide(PicturePath(Narrow(picture))))
                              .Click(IDOK)),
              IDOK)
        << c.what;
    EXPECT_EQ(written_, c.order) << c.what;
  }
  // The header's values are read back after the loop: the typed text, position 1, and X offset
  // 250, because "25" went in before the edit's "0". Units are 2. The text stamp reads position 0
  // and visibility 100.
  WCHAR text[128] = {};
  DWORD size = sizeof text;
  ASSERT_TRUE(REG_GetHeaderText(Dm(), text, &size));
  EXPECT_EQ(std::u16string(text), u"Page <<PAGENUM>>");
  EXPECT_EQ(Int(REG_GetHeaderPosition), 1);
  EXPECT_EQ(Int(REG_GetHeaderOffsetX), 250) << "typed before the 0 the edit held";
  EXPECT_EQ(Int(REG_GetHeaderOffsetUnits), 2) << "a missing unit shows, and stays, pixels";
  EXPECT_EQ(Int(REG_GetTextStampPosition), 0);
  EXPECT_EQ(Int(REG_GetTextStampVisibility), 100);
}

TEST_F(OverlayDialogTest, EmptyTextStaysOpenAndCancelWritesNothing) {
  // The Save As form with the stamp switch on: OK with no text shows message 763, which is
  // answered, and the dialog stays open. 7 is then typed and Cancel is clicked; nothing is
  // written, and the X offset is not 7.
  REG_SetTextStampEnable(Dm(), 1);
  EXPECT_EQ(Run(ShowTextStampDialogForSaveAs,
                Script().Expect(u"TEXTSTAMP_DIALOG").Click(IDOK).Answer(IDOK).Type(1716, u"7").Click(IDCANCEL)),
            IDCANCEL);
  // The Save As form always uses the watermark's wording, but the message follows the switch.
  EXPECT_TRUE(Shows(lines_, "messagebox ") && ShowsMessage(lines_, 763));
  EXPECT_TRUE(written_.empty());
  int x = -1;
  EXPECT_FALSE(REG_GetTextStampOffsetX(Dm(), &x) && x == 7);
  // The footer dialog also stays open on empty text, showing message 439, and cancels with no
  // write.
  EXPECT_EQ(Run(ShowFooterDialog, Script().Expect(u"FOOTER_DIALOG").Click(IDOK).Answer(IDOK).Click(IDCANCEL)),
            IDCANCEL);
  EXPECT_TRUE(ShowsMessage(lines_, 439));
  // A null owner or a null record returns 0 without showing a dialog, so no script is queued.
  EXPECT_EQ(ShowHeaderDialog(resources_, nullptr, Dm()), 0) << "no owner, no dialog";
  EXPECT_EQ(ShowHeaderDialog(resources_, owner_, nullptr), 0);
}

TEST_F(OverlayDialogTest, TheStampsWordingLettersAndVisibility) {
  // The dialog opens with visibility 5 and rotation 45 in its edit.
  REG_SetTextStampEnable(Dm(), 1);
  REG_SetTextStampText(Dm(), u"DRAFT");
  REG_SetTextStampVisibility(Dm(), 5);  // below any item: none is selected
  REG_SetTextStampRotation(Dm(), 45);
  Drive(Script().Expect(u"TEXTSTAMP_DIALOG").Insert(1732, u"4x").Click(IDOK));
  // Shown directly rather than through Run; the script check below is the same one Run makes.
  ShowTextStampDialog(resources_, owner_, Dm());
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
  EXPECT_EQ(Int(REG_GetTextStampVisibility), 100) << "no item writes 110, which the setter holds to 100";
  EXPECT_EQ(Int(REG_GetTextStampRotation), 445) << "typed before the 45, and the letter refused";
}

}  // namespace
}  // namespace printdlgs_test

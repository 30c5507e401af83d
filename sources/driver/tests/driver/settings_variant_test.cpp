// The graphics module's build of the settings store: its corrections mark the record with its
// own printer kind, decide colour from the record alone and fall back to 300 x 300 dpi.
#include <gtest/gtest.h>

#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <winlayer/state_root_test.h>

namespace {

class DrvgfxSettings : public winlayer::testing::StateRootTest {};

// Builds a record that passes the header checks: the version and size fields take the header's
// constants, the paper is 2159 x 2794 in DEVMODE's tenths of a millimetre, and both resolutions
// are 300.
QuorvaneDEVMODE Record() {
  QuorvaneDEVMODE dm{};
  dm.dmPublic.dmSpecVersion = kDevModeSpecVersion;
  dm.dmPublic.dmDriverVersion = kDevModeDriverVersion;
  dm.dmPublic.dmSize = kDevModePublicSize;
  dm.dmPublic.dmDriverExtra = kDevModeDriverExtra;
  dm.dmPublic.dmScale = 100;
  dm.dmPublic.dmPaperWidth = 2159;
  dm.dmPublic.dmPaperLength = 2794;
  dm.dmPublic.dmPrintQuality = 300;
  dm.dmPublic.dmYResolution = 300;
  dm.FileFormat = 40;
  // Starts as the Drvui kind so that the correction's rewrite to the graphics module's kind can be
  // seen.
  dm.DriverType = kPrinterKindDrvui;
  return dm;
}

TEST_F(DrvgfxSettings, CorrectionMarksTheRecordAsTheGraphicsModules) {
  QuorvaneDEVMODE dm = Record();
  DoCorrectDevMode(nullptr, &dm, FALSE);
  const DWORD kind = dm.DriverType;
  EXPECT_EQ(kind, kPrinterKindDrvgfx);
  // The graphics module's kind carries the PDF printer bit.
  EXPECT_TRUE(kind & kDriverTypePdfPrinter) << "the format check is the PDF printer's";
}

TEST_F(DrvgfxSettings, AnImpossibleResolutionFallsBackTo300) {
  QuorvaneDEVMODE dm = Record();
  // Both resolutions are out of range, and both must end at 300.
  dm.dmPublic.dmPrintQuality = 5000;
  dm.dmPublic.dmYResolution = 0;
  DoCorrectDevMode(nullptr, &dm, FALSE);
  EXPECT_EQ(dm.dmPublic.dmPrintQuality, 300);
  EXPECT_EQ(dm.dmPublic.dmYResolution, 300);
}

TEST_F(DrvgfxSettings, ColourFollowsTheRecordsColourModeAndDithering) {
  struct Case {
    DWORD colourMode, dithering;
    SHORT dmColor;
  };
  // Of these cases, only colour mode 0 with no dithering gives DMCOLOR_MONOCHROME (1); dithering 6
  // or 8, or mode 3, gives DMCOLOR_COLOR (2).
  for (const Case c : {Case{0, 0, 1}, Case{0, 6, 2}, Case{3, 0, 2}, Case{1, 8, 2}}) {
    QuorvaneDEVMODE dm = Record();
    dm.ColorModeFormat = c.colourMode;
    dm.Dithering = c.dithering;
    DoCorrectDevMode(nullptr, &dm, FALSE);
    EXPECT_EQ(dm.dmPublic.dmColor, c.dmColor) << c.colourMode << "/" << c.dithering;
  }
}

TEST_F(DrvgfxSettings, AFreshRecordNamesItsLibrariesBare) {
  // Starts from an all-zero record, so every value checked below comes from DefaultEnvironment.
  QuorvaneDEVMODE dm{};
  ASSERT_TRUE(DefaultEnvironment(nullptr, &dm));
  const DWORD kind = dm.DriverType;
  EXPECT_EQ(kind, kPrinterKindDrvgfx);
  EXPECT_EQ(std::u16string(DEVMODE_GetTiffDllName(&dm)), u"Tagops.dll");
  EXPECT_EQ(std::u16string(DEVMODE_GetJpegDllName(&dm)), u"Jfifops.dll");
  EXPECT_EQ(std::u16string(DEVMODE_GetResourceDLLName(&dm)), u"Uipack.dll");
  EXPECT_EQ(dm.dmPublic.dmPrintQuality, 300);
}

}  // namespace

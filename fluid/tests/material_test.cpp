// The fluid material library file: its text, reading it back, and files it
// must refuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fluid/material.h"
#include "file_test_util.h"
#include "fluid_test_util.h"

namespace {

using fluid_test::ReadFileText;
using fluid_test::WriteFileText;

// Because host_ is a member, messages are recorded for the whole test, those of refused files
// included, and each test reads the latest with back().
class Material : public ::testing::Test {
protected:
    // Returns a string by value: c_str() taken on it is good until the end of the calling
    // statement, not for keeping.
    std::string Path(const char* name) const { return dir_.Path(name); }

    fluid_test::SpyHost host_;
    fluid_test::ScratchDir dir_{"material"};
};

// Compares whole text, so spacing counts: the viscosity line is padded with tabs, numbers have six
// decimals, and the description keeps its own line breaks with one newline added. A gas gets four
// extra lines before the description.
TEST_F(Material, TextOfALiquidAndOfAGas) {
    Fluido f(nullptr);
    f.density = 1200;
    f.internal_pressure = 2.5f;
    f.external_pressure = 0.5f;
    f.viscosity = 4;
    f.full_viscosity = false;
    std::snprintf(f.material_description, sizeof f.material_description, "%s", "Thick\r\nand slow");
    ASSERT_TRUE(cv::SaveMaterial(f, Path("liquid.mat").c_str()));
    EXPECT_EQ(ReadFileText(Path("liquid.mat")),
              "Corvane material\n"
              "LIQUID\n"
              "Density           1200.000000\n"
              "Pressure          2.500000\n"
              "Ext.Pressure      0.500000\n"
              "Viscosity\t\t\t\t 4.000000\n"
              "Full_viscosity    0\n"
              "Fluid_info:\n"
              "Thick\r\nand slow\n");

    f.type = GAS;
    // An empty description still writes its heading and the closing newline, which gives the blank
    // line expected at the end.
    f.material_description[0] = '\0';
    ASSERT_TRUE(cv::SaveMaterial(f, Path("gas.mat").c_str()));
    const std::string gas = ReadFileText(Path("gas.mat"));
    EXPECT_NE(gas.find("GAS\nDensity"), std::string::npos);
    EXPECT_NE(gas.find("Full_viscosity    0\n"
                       "Temperature       300.000000\n"
                       "Ext.Temperature   300.000000\n"
                       "Heat Capacity (Cv)     750.000000\n"
                       "Ext.Conductivity  0.400000\n"
                       "Fluid_info:\n\n"),
              std::string::npos);

    // The folder does not exist, so the file cannot be opened: the call returns false and reports
    // in a message box.
    EXPECT_FALSE(cv::SaveMaterial(f, Path("no/folder/x.mat").c_str()));
    EXPECT_EQ(host_.boxes.back(), "Corvane: Error writing library file");
}

// Each value differs from a new fluid's default, so a line that was skipped in reading would show.
// The name is the exception: it comes from the caller, not from the file.
TEST_F(Material, ReadingBackSetsTheSavedParameters) {
    Fluido f(nullptr);
    f.type = VISCOUS_2;
    f.density = 800;
    f.internal_pressure = 3;
    f.external_pressure = 0.25f;
    f.viscosity = 7;
    f.full_viscosity = false;
    std::snprintf(f.material_description, sizeof f.material_description, "%s", "one\r\ntwo");
    ASSERT_TRUE(cv::SaveMaterial(f, Path("m.mat").c_str()));

    Fluido g(nullptr);
    ASSERT_TRUE(cv::LoadMaterial(g, Path("m.mat").c_str(), "Honey"));
    EXPECT_STREQ(g.material_name, "Honey");
    EXPECT_EQ(g.type, VISCOUS_2);
    EXPECT_EQ(g.density, 800.0f);
    EXPECT_EQ(g.internal_pressure, 3.0f);
    EXPECT_EQ(g.external_pressure, 0.25f);
    EXPECT_EQ(g.viscosity, 7.0f);
    EXPECT_FALSE(g.full_viscosity);
    EXPECT_STREQ(g.material_description, "one\r\ntwo") << "lines joined by \\r\\n";
}

// Saving adds one newline after the text and loading must take off just that one. A text ending in
// a break is stored with \r\n\n at its end and has to come back with \r\n. Saving the loaded fluid
// again must give the same bytes, so repeated saves do not let the text grow.
TEST_F(Material, DescriptionSurvivesSaveAndLoadUnchanged) {
    for (const char* text : {"", "one", "one\r\ntwo", "ends in a break\r\n", "\r\n\r\nblank lines first"}) {
        SCOPED_TRACE(text);
        Fluido f(nullptr);
        std::snprintf(f.material_description, sizeof f.material_description, "%s", text);
        ASSERT_TRUE(cv::SaveMaterial(f, Path("d.mat").c_str()));
        Fluido g(nullptr);
        ASSERT_TRUE(cv::LoadMaterial(g, Path("d.mat").c_str(), "D"));
        EXPECT_STREQ(g.material_description, text);
        ASSERT_TRUE(cv::SaveMaterial(g, Path("d2.mat").c_str()));
        EXPECT_EQ(ReadFileText(Path("d2.mat")), ReadFileText(Path("d.mat")));
    }
}

// The second line is used up as the type whatever it says. Here it is the density line, so type
// and density keep the new fluid's defaults, 1000 and not 500, while the viscosity line further on
// is read as usual.
TEST_F(Material, ElasticsHaveNoTypeLineSoTheDensityLineIsTakenForIt) {
    Fluido f(nullptr);
    f.type = ELASTICS;
    f.density = 500;
    f.viscosity = 9;
    ASSERT_TRUE(cv::SaveMaterial(f, Path("e.mat").c_str()));
    Fluido g(nullptr);
    ASSERT_TRUE(cv::LoadMaterial(g, Path("e.mat").c_str(), "E"));
    EXPECT_EQ(g.type, LIQUID);
    EXPECT_EQ(g.density, 1000.0f);
    EXPECT_EQ(g.viscosity, 9.0f);
}

// The title only has to begin the first line, as the added v2 shows. Unknown lines are skipped, a
// refused density of 0 leaves the earlier 10, and the last line counts even without a newline.
TEST_F(Material, CaseInsensitiveWindowsLinesAndUnknownWords) {
    WriteFileText(Path("w.mat"),
        "Corvane material v2\r\n"
        "dumbo\r\n"
        "DENSITY 10\r\n"
        "Heat Capacity (Cv)     99\r\n"
        "Temperature 1\r\n"
        "density 0\r\n"
        "full_viscosity 1\r\n"
        "fluid_info:\r\n"
        "line");
    Fluido g(nullptr);
    // The default is true, so it is turned off first to prove that the file's 1 is read.
    g.full_viscosity = false;
    ASSERT_TRUE(cv::LoadMaterial(g, Path("w.mat").c_str(), "W"));
    EXPECT_EQ(g.type, DUMBO);
    EXPECT_EQ(g.density, 10.0f) << "a density of 0 is refused";
    EXPECT_EQ(g.temperature, 300.0f) << "the gas lines are not read back";
    EXPECT_TRUE(g.full_viscosity);
    EXPECT_STREQ(g.material_description, "line");
}

// The lines after the wrong title would be valid, so unchanged values show that the title is
// checked before anything is stored. A bad title is reported in a message box, a missing file in
// the log.
TEST_F(Material, FilesThatAreNotMaterialsChangeNothing) {
    WriteFileText(Path("x.mat"), "Some other file\nGAS\nDensity 5\n");
    Fluido g(nullptr);
    EXPECT_FALSE(cv::LoadMaterial(g, Path("x.mat").c_str(), "X"));
    EXPECT_EQ(host_.boxes.back(), "Corvane: This is not a valid material file");
    EXPECT_FALSE(cv::LoadMaterial(g, Path("missing.mat").c_str(), "X"));
    EXPECT_EQ(host_.logs.back(), "Error reading " + Path("missing.mat"));
    EXPECT_STREQ(g.material_name, "Generic");
    EXPECT_EQ(g.type, LIQUID);
    EXPECT_EQ(g.density, 1000.0f);

    // A description longer than its field is cut, never overrun.
    WriteFileText(Path("long.mat"), "Corvane material\nGAS\nFluid_info:\n" + std::string(3000, 'a') + "\n");
    ASSERT_TRUE(cv::LoadMaterial(g, Path("long.mat").c_str(), "L"));
    // One byte of the field is kept for the terminator, so 3000 letters are cut to the field size
    // less 1.
    EXPECT_EQ(std::string(g.material_description).size(), sizeof g.material_description - 1);
}

}  // namespace

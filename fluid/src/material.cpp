// The fluid material library file.

#include "fluid/material.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "fluid/fluido.h"
#include "host/host.h"
#include "platform/safe_files.h"

namespace cv {

namespace {

// Keywords of the type line, by fluid type 1 to 6 (elastics have none).
const char* const kTypeKeywords[] = {nullptr, "GAS", "LIQUID", "VISCOUS", "VISCOUS_2", "DUMBO", "LIQUID2"};

// A material file is a few lines of text: a line is kept to this many
// characters (the rest of it is read past), so that no line of a damaged
// file takes memory in proportion to it.
constexpr std::size_t kMostLineChars = 4096;

// One line without its line end ("\n" or "\r\n"); false at the end of the
// file. `ended` tells whether the line had a line end; `binary` is set at a
// NUL byte, which no text holds (a sparse hole reads as zeros): the reading
// stops there.
bool ReadLine(std::FILE* in, std::string& line, bool& ended, bool& binary) {
    line.clear();
    ended = false;
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c == '\0') {
            binary = true;
            return false;
        }
        if (line.size() < kMostLineChars) line += static_cast<char>(c);
    }
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    return ended || !line.empty();
}

std::string FirstWord(const std::string& line) {
    char word[128] = {};
    return std::sscanf(line.c_str(), "%127s", word) == 1 ? word : "";
}

}  // namespace

bool SaveMaterial(const Fluido& f, const char* path) {
    cv::ReplacingFile file(path ? path : "", cv::FileOwner::kUser);
    std::FILE* out = path ? file.Open() : nullptr;
    if (!out) {
        CVMessageBox("Error writing library file", "Corvane", kIconError);
        return false;
    }
    std::fprintf(out, "Corvane material\n");
    if (f.type >= GAS && f.type <= LIQUID2) std::fprintf(out, "%s\n", kTypeKeywords[f.type]);
    std::fprintf(out, "Density           %f\n", f.density);
    std::fprintf(out, "Pressure          %f\n", f.internal_pressure);
    std::fprintf(out, "Ext.Pressure      %f\n", f.external_pressure);
    std::fprintf(out, "Viscosity\t\t\t\t %f\n", f.viscosity);
    std::fprintf(out, "Full_viscosity    %d\n", f.full_viscosity ? 1 : 0);
    if (f.type == GAS) {
        std::fprintf(out, "Temperature       %f\n", f.temperature);
        std::fprintf(out, "Ext.Temperature   %f\n", f.external_temperature);
        std::fprintf(out, "Heat Capacity (Cv)     %f\n", f.heat_capacity);
        std::fprintf(out, "Ext.Conductivity  %f\n", f.heat_conductivity);
    }
    std::fprintf(out, "Fluid_info:\n%s\n", f.material_description);
    if (!file.Commit()) {
        CVMessageBox("Error writing library file", "Corvane", kIconError);
        return false;
    }
    return true;
}

bool LoadMaterial(Fluido& f, const char* path, const char* name) {
    std::FILE* in = path ? cv::OpenForReading(path, "r") : nullptr;
    if (!in) {
        CVMessage("Error reading %s", path ? path : "");
        return false;
    }
    char heading[80] = {};
    if (!std::fgets(heading, sizeof heading, in) || !std::strstr(heading, "Corvane material")) {
        std::fclose(in);
        CVMessageBox("This is not a valid material file", "Corvane", kIconWarning);
        return false;
    }
    // The rest of an overlong heading line is not a parameter line.
    bool binary = false;
    if (!std::strchr(heading, '\n'))
        for (int c = std::fgetc(in); c != EOF && c != '\n' && !binary; c = std::fgetc(in)) binary = c == '\0';

    // The values are taken whole before any reaches the fluid: a file found
    // damaged on the way changes nothing.
    struct {
        FluidType type;
        float density, internal_pressure, external_pressure, viscosity;
        bool full_viscosity;
    } read = {f.type, f.density, f.internal_pressure, f.external_pressure, f.viscosity, f.full_viscosity};
    std::string line;
    bool ended = false;
    if (!binary && ReadLine(in, line, ended, binary)) {
        const std::string word = FirstWord(line);
        for (int t = GAS; t <= LIQUID2; ++t)
            if (strcasecmp(word.c_str(), kTypeKeywords[t]) == 0) read.type = static_cast<FluidType>(t);
    }
    while (!binary && ReadLine(in, line, ended, binary)) {
        char word[128] = {};
        float value = 0.0f;
        const int got = std::sscanf(line.c_str(), "%127s %f", word, &value);
        if (got >= 1 && strcasecmp(word, "Fluid_info:") == 0) break;
        if (got != 2) continue;
        if (strcasecmp(word, "density") == 0) {
            if (value > 0.0f && std::isfinite(value)) read.density = value;  // as SetDensity takes it
        }
        else if (strcasecmp(word, "pressure") == 0) read.internal_pressure = value;
        else if (strcasecmp(word, "ext.pressure") == 0) read.external_pressure = value;
        else if (strcasecmp(word, "viscosity") == 0) read.viscosity = value;
        else if (strcasecmp(word, "full_viscosity") == 0) read.full_viscosity = value == 1.0f;
    }
    // The lines are joined by "\r\n". The line end after the last line is
    // the one the writer puts after the description: kept, it would add an
    // empty line to the description at every save and load. What the
    // description cannot hold is not read.
    std::string description;
    for (bool first = true; !binary && description.size() < sizeof f.material_description &&
                            ReadLine(in, line, ended, binary);
         first = false) {
        if (!first) description += "\r\n";
        description += line;
    }
    std::fclose(in);
    if (binary) {
        const std::string text = std::string(path) + " is not a material file: it holds bytes no text holds";
        CVMessageBox(text.c_str(), "Corvane", kIconWarning);
        return false;
    }
    std::snprintf(f.material_name, sizeof f.material_name, "%s", name ? name : "");
    f.type = read.type;
    f.SetDensity(read.density);
    f.internal_pressure = read.internal_pressure;
    f.external_pressure = read.external_pressure;
    f.viscosity = read.viscosity;
    f.full_viscosity = read.full_viscosity;
    std::snprintf(f.material_description, sizeof f.material_description, "%s", description.c_str());
    return true;
}

}  // namespace cv

void Fluido::SaveMaterial(const char* path) const { cv::SaveMaterial(*this, path); }
void Fluido::LoadMaterial(const char* path, const char* name) { cv::LoadMaterial(*this, path, name); }

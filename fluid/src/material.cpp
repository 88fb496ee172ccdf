// The fluid material library file.

#include "fluid/material.h"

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

// One line without its line end ("\n" or "\r\n"); false at the end of the
// file. `ended` tells whether the line had a line end.
bool ReadLine(std::FILE* in, std::string& line, bool& ended) {
    line.clear();
    ended = false;
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line += static_cast<char>(c);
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
    if (!std::strchr(heading, '\n'))
        for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
        }
    std::snprintf(f.material_name, sizeof f.material_name, "%s", name ? name : "");

    std::string line;
    bool ended = false;
    if (ReadLine(in, line, ended)) {
        const std::string word = FirstWord(line);
        for (int t = GAS; t <= LIQUID2; ++t)
            if (strcasecmp(word.c_str(), kTypeKeywords[t]) == 0) f.type = static_cast<FluidType>(t);
    }
    while (ReadLine(in, line, ended)) {
        char word[128] = {};
        float value = 0.0f;
        const int got = std::sscanf(line.c_str(), "%127s %f", word, &value);
        if (got >= 1 && strcasecmp(word, "Fluid_info:") == 0) break;
        if (got != 2) continue;
        if (strcasecmp(word, "density") == 0) f.SetDensity(value);
        else if (strcasecmp(word, "pressure") == 0) f.internal_pressure = value;
        else if (strcasecmp(word, "ext.pressure") == 0) f.external_pressure = value;
        else if (strcasecmp(word, "viscosity") == 0) f.viscosity = value;
        else if (strcasecmp(word, "full_viscosity") == 0) f.full_viscosity = value == 1.0f;
    }
    // The lines are joined by "\r\n". The line end after the last line is
    // the one the writer puts after the description: kept, it would add an
    // empty line to the description at every save and load.
    std::string description;
    for (bool first = true; ReadLine(in, line, ended); first = false) {
        if (!first) description += "\r\n";
        description += line;
    }
    std::fclose(in);
    std::snprintf(f.material_description, sizeof f.material_description, "%s", description.c_str());
    return true;
}

}  // namespace cv

void Fluido::SaveMaterial(const char* path) const { cv::SaveMaterial(*this, path); }
void Fluido::LoadMaterial(const char* path, const char* name) { cv::LoadMaterial(*this, path, name); }

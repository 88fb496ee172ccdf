#pragma once
// Small helpers shared by the fluid tests: a host that records what the
// fluid reports, and the per-step grid sequence of the simulation thread.

#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "host/host.h"

namespace fluid_test {

class SpyHost : public cv::HostServices {
public:
    SpyHost() { previous_ = cv::SetHostServices(this); }
    ~SpyHost() override { cv::SetHostServices(previous_); }
    void ShowLog(cv::LogKind, const char* message, const char*) override { logs.emplace_back(message); }
    int MessageBox(const char* text, const char* caption, int) override {
        boxes.emplace_back(std::string(caption) + ": " + text);
        return 1;
    }
    std::vector<std::string> logs;
    std::vector<std::string> boxes;

private:
    cv::HostServices* previous_ = nullptr;
};

// Bounding box, grid and hashing as the first pass runs them.
inline void PrepareGrid(Fluido& f, int partitions) {
    f.voxel_needs = 3;
    f.CalculaAche();
    f.CalculaPartiBBox();
    f.InitVoxels();
    f.HashParticles(partitions);
}

inline void FindAllNeighbours(Fluido& f, int partitions) {
    for (int k = 0; k < partitions; ++k) f.CalculaVecinos(k);
}

inline std::vector<Particula*> Particles(const Fluido& f) {
    std::vector<Particula*> out;
    for (Particula* p = f.First(); p; p = p->next) out.push_back(p);
    return out;
}

inline std::vector<Particula*> NeighboursOf(const Particula& p) {
    return std::vector<Particula*>(p.neighbours, p.neighbours + p.nc);
}

}  // namespace fluid_test

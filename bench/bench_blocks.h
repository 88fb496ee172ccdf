#pragma once
// Blocks of liquid for the solver benchmarks: a jittered lattice a little
// tighter than h (about 30 neighbours within 2h, a liquid at rest density),
// its particles created in lattice order or in a random order.

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "fluid/fluido.h"

namespace cv::bench {

enum class Order { Lattice = 0, Random = 1 };

inline std::vector<Vector> LatticePoints(int particles, float spacing) {
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(particles))));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> jitter(-0.005f, 0.005f);
    std::vector<Vector> points;
    points.reserve(particles);
    for (int i = 0; i < side && static_cast<int>(points.size()) < particles; ++i)
        for (int j = 0; j < side && static_cast<int>(points.size()) < particles; ++j)
            for (int k = 0; k < side && static_cast<int>(points.size()) < particles; ++k)
                points.emplace_back(spacing * i + jitter(rng), spacing * j + jitter(rng), spacing * k + jitter(rng));
    return points;
}

inline std::unique_ptr<Fluido> LiquidBlock(int particles, Order order, float spacing = 0.09f) {
    std::vector<Vector> points = LatticePoints(particles, spacing);
    if (order == Order::Random) std::shuffle(points.begin(), points.end(), std::mt19937(2));
    auto f = std::make_unique<Fluido>(nullptr);
    f->max_particles = particles;
    for (const Vector& p : points) f->CreaParticula(p, Vector());
    f->voxel_needs = 3;
    f->CalculaAche();
    return f;
}

}  // namespace cv::bench

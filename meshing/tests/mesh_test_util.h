#pragma once
// Small scenes for the meshing tests: emitters with particles and a built
// grid, a mesh linking them, and measures of the mesh made.

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "meshing/poligonizador.h"
#include "objects/body.h"
#include "scene/creador.h"

namespace meshtest {

// Smoothing length, voxel grid, hashing and neighbour lists, as a step makes them.
inline void PrepareGrid(Fluido& f) {
  f.voxel_needs = 3;
  f.CalculaAche();
  f.CalculaPartiBBox();
  f.InitVoxels();
  f.HashParticles(1);
  f.CalculaVecinos(0);
}

struct Scene {
  // Emitters outlive the mesh that links them.
  std::vector<std::unique_ptr<Creador>> emitters;
  std::unique_ptr<Malla> mesh = std::make_unique<Malla>();

  Creador* AddEmitter(const std::vector<Vector>& points, bool link = true) {
    emitters.push_back(std::make_unique<Creador>());
    Creador* e = emitters.back().get();
    for (const Vector& p : points) e->fluid->CreaParticula(p, Vector());
    if (link) mesh->AddRefNode(e, new MallaData(mesh.get()));
    return e;
  }
  MallaData* Data(Creador* e) const { return static_cast<MallaData*>(mesh->GetDataRef(e)); }
  void PrepareAll() {
    for (auto& e : emitters) PrepareGrid(*e->fluid);
  }
};

// One particle of radius `radius` at `at`, with its grid made.
inline Creador* AddLoneParticle(Scene& s, const Vector& at = Vector(), float radius = 1.0f) {
  Creador* e = s.AddEmitter({at});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = radius;
  s.PrepareAll();
  return e;
}

// The vertex positions and colours and then the face indices of a mesh, for
// comparing two meshes bit for bit.
inline std::vector<float> Flatten(const Malla& m) {
  std::vector<float> flat;
  for (int v = 0; v < m.nv; ++v)
    for (int a = 0; a < 3; ++a) flat.push_back(m.vertices[v][a]);
  for (int v = 0; m.vertex_colours && v < m.nv; ++v)
    for (int a = 0; a < 3; ++a) flat.push_back(m.vertex_colours[v][a]);
  for (int t = 0; t < m.nf; ++t)
    for (int v : m.faces[t].v) flat.push_back(static_cast<float>(v));
  return flat;
}

struct Measures {
  double volume = 0, area = 0;
  bool closed = true;     // every edge has exactly two faces, of opposite direction
  int components = 0;
};

inline Measures Measure(const Malla& m) {
  Measures r;
  std::map<std::pair<int, int>, int> directed;
  std::vector<int> parent(static_cast<size_t>(m.nv));
  for (int i = 0; i < m.nv; ++i) parent[static_cast<size_t>(i)] = i;
  auto find = [&](int x) {
    while (parent[static_cast<size_t>(x)] != x) x = parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    return x;
  };
  for (int f = 0; f < m.nf; ++f) {
    const MeshTriangle& t = m.faces[f];
    const DVector a(m.vertices[t.v[0]]), b(m.vertices[t.v[1]]), c(m.vertices[t.v[2]]);
    r.volume += DotProduct(a, CrossProduct(b, c)) / 6.0;
    r.area += CrossProduct(b - a, c - a).Modulo() / 2.0;
    for (int k = 0; k < 3; ++k) {
      ++directed[{t.v[k], t.v[(k + 1) % 3]}];
      parent[static_cast<size_t>(find(t.v[k]))] = find(t.v[(k + 1) % 3]);
    }
  }
  for (const auto& [edge, count] : directed) {
    auto back = directed.find({edge.second, edge.first});
    if (count != 1 || back == directed.end() || back->second != 1) r.closed = false;
  }
  std::vector<bool> used(static_cast<size_t>(m.nv), false);
  for (int f = 0; f < m.nf; ++f)
    for (int v : m.faces[f].v) used[static_cast<size_t>(v)] = true;
  for (int i = 0; i < m.nv; ++i)
    if (used[static_cast<size_t>(i)] && find(i) == i) ++r.components;
  return r;
}

// Runs a whole polygoniser over the mesh's links into its work arrays.
inline void Polygonise(Malla& m, bool build_thread = false) {
  m.ResetBuffers();
  m.poligonizador = new Poligonizador(&m, build_thread);
  m.poligonizador->Sweep();
}

}  // namespace meshtest

#pragma once
// A source of surface motion: one record per surface vertex, stepped by one of
// three models (propagation, directional components, fractal noise).

#include <cstdint>
#include <vector>

#include "cvmath/cvmath.h"

struct WaveVertex {
  double height = 0.0;
  double speed = 0.0;
  double acceleration = 0.0;
};

struct WavePoint {
  WavePoint* next = nullptr;
  DVector position;
  double startValue = 0.0;
  int vertex = 0;
  std::uint8_t active = 1;
};

struct RegionEntry {
  std::uint32_t word = 0;
  int vertex = 0;
  double value = 0.0;
};

struct DirectionComponents {
  int count = 0;
  int shape = 1;
  std::vector<float> A, w, p, d, e, k;
};

class Wave {
 public:
  Wave();  // head of the list only
  explicit Wave(std::uint8_t kind);
  ~Wave();
  Wave(const Wave&) = delete;
  Wave& operator=(const Wave&) = delete;

  bool SetValue(unsigned id, void* value);
  void FractalWave();
  void UpdateSeed();
  void UpdateOctaves();
  void Save();
  void Load();

  void Step();
  void Accelerations(int first, int end);
  void HalfKick(int first, int end);
  void DrivePoints();
  void AllocVertexData();
  void MapPoints();
  void SmoothRegion();
  void PushRegion(const RegionEntry& entry);
  void AddPoint(const DVector& position, double startValue);  // appended at the end
  void ClearPoints();
  void ResizeMarks();  // one zeroed mark per surface vertex
  void ZeroRecords();

  Wave* next = nullptr;
  char name[256] = {};
  WavePoint pointHead;  // only its link is used
  double frequency = 1.0;
  double amplitude = 0.0;
  double startTime = 0.0;
  int pointCount = 0;
  int cycles = 5;
  int flags = 0;
  std::uint8_t kind = 1;
  std::uint8_t showPoints = 1;
  WaveVertex* records = nullptr;
  double coefficient = 0.0;
  double waveSpeed = 0.0;
  double damping = 0.1;
  double depthEffect = 1.0;
  std::vector<RegionEntry> region;  // head first
  DirectionComponents* components = nullptr;
  int model = 1;
  std::uint8_t* marks = nullptr;
  double height = 0.5;
  float angle = 0.0f, cosine = 1.0f, sine = 0.0f;
  double roughness = 1.5;
  double lacunarity = 2.0;
  int octaves = 4;
  DVector driftOffset;
  double* octaveWeights = nullptr;
  double slope = 1.0;
  double driftSpeed = 1.0;
  double scaleX = 1.0, scaleY = 1.0;
  int seed = 665;

  // Records held; the wave contributes nothing beyond them (a failed or
  // stale allocation never lets a step run past its array).
  int recordCount = 0;
  int markCount = 0;
};

// Lattice gradient noise shared by every fractal wave; its gradient table is
// drawn from `seed` (665 until a wave asks for another).
double GradientNoise(double x, double y, double z);
void InitNoiseGradients(int seed);

#pragma once
// A floating body: the library's copy of a triangle mesh riding on the surface,
// with its buoyancy and drag, waterline, wake samples and clipped faces.

#include <cstdint>
#include <vector>

#include "cvmath/cvmath.h"

class Wave;

struct BodyVertex {
  DVector rest;
  DVector position;
  DVector motion;
  double depth = 0.0;
};

struct BodyFace {
  BodyVertex* corner[3] = {nullptr, nullptr, nullptr};
  DVector normal;
  DVector centre;
  double area = 0.0;
  double depth = 0.0;
  std::uint8_t whole = 1;
  DVector pressureCentre;
  int index[3] = {0, 0, 0};
};

struct WaterlineSegment {
  DVector a;
  DVector velocity;
  DVector b;
  std::int32_t surfaceVertex = 0;
  std::int32_t face = 0;
};

struct WakeSample {
  DVector position;
  std::int32_t surfaceVertex = -1;
  std::int32_t face = 0;
  DVector velocity;
  float depth = 0.0f;
  float speed = 0.0f;
  float wetness = 0.0f;
  float weight0 = 0.0f;
  float weight1 = 0.0f;
};

// Count, capacity and records; grows in fixed steps and never shrinks.
template <class T>
struct GrowArray {
  int count = 0;
  int capacity = 0;
  T* data = nullptr;
  int firstCapacity = 0;
  int growth = 0;
};

class SfBody {
 public:
  SfBody();
  ~SfBody();
  SfBody(const SfBody&) = delete;
  SfBody& operator=(const SfBody&) = delete;

  void SetVertex(int i, Vector* position);
  void SetVertex(int i, Vector* position, Vector* motion);
  void SetFace(int i, int corners[3]);
  void SetFaceNormal(int i, Vector* normal);
  void SetCG(Vector* cg);
  void SetFriction(double f);
  void SetVCGW(Vector* velocity, Vector* angularVelocity);
  void SetFrom(unsigned from);
  void SetValue(unsigned id, void* value);
  bool Init();
  void CalculateFloatingMass();

  void ComputeBox();
  void PrepareFaces();
  void UpdateFaces();
  void ResetMotion();
  void ComputeCentre();
  void FlipFaces();
  void ComputeFaceNormals();
  void AttachWake();

  // buoyancy and drag
  double PointDepth(const DVector& p) const;
  void ClipAtSurface();
  void ComputePressureCentres();
  void ComputeForces();

  // waterline, wake and held water
  void BuildWaterline();
  void SplitWaterline(int segment);
  void BuildSamples();
  void UpdateSamples(bool reset);
  void RaiseWake();
  bool NearestWaterline(int surfaceVertex, double& distance, double& side) const;
  void MarkStatic();
  void DampNear();
  void Display();
  // Velocity of point x of face f: rigid motion, or the corners' motion
  // vectors weighted in the face (by its in-plane weights, or by given ones).
  DVector VelocityAt(const BodyFace& f, const DVector& x) const;
  DVector VelocityAt(const BodyFace& f, const DVector& x, double w0, double w1, double w2) const;

  // Stepped only once its owner has set it up: before Init its faces have no corners.
  bool usable() const { return vertices != nullptr && faces != nullptr && initialised; }

  SfBody* next = nullptr;
  std::uint32_t owner = 0;
  char name[257] = {};
  int vertexCount = 0;
  int faceCount = 0;
  BodyVertex* vertices = nullptr;
  BodyFace* faces = nullptr;
  DVector cg;
  DVector centre;
  double wakeOffset = 0.0;
  double friction = 0.0;
  double maxForce = 0.0;
  std::uint8_t from = 1;
  DVector boxMin, boxMax;
  DVector force;
  DVector torque;
  double totalArea = 0.0;
  double mass = 1.0;
  DVector velocity;
  DVector angularVelocity;
  Wave* wake = nullptr;
  float foamStrength = 1.0f;
  float sampleSpacing = 0.1f;
  float wakeVertical = 1.0f;
  float wakeHorizontal = 1.0f;
  float resolution = 1.0f;
  float wetDecay = 0.1f;
  float dampRadius = 0.0f;
  float staticGap = 0.0f;
  int staticMode = 0;
  GrowArray<BodyVertex> clipVertices;
  GrowArray<BodyFace> clipFaces;
  GrowArray<WakeSample> samples;
  GrowArray<WaterlineSegment> waterline;
  bool initialised = false;
  // What the body was given where it stood when set up (its box, the reach
  // of its wake, its wake samples), read with the scene, until the body
  // takes it (SF_BodyTakeSavedSetUp).
  struct SetUp {
    DVector boxMin, boxMax;
    double wakeOffset = 0.0;
    std::vector<WakeSample> samples;
  } savedSetUp;
  bool savedSetUpRead = false;
};

// Crossing of edge a-b with the water level, from the two depths.
BodyVertex SfCrossing(const BodyVertex& a, const BodyVertex& b, double da, double db);
// In-plane weights of a point in a body face (corner 1 gets s, corner 2 gets t).
void FaceBarycentric(const BodyFace* face, DVector point, double& s, double& t);
void SfDampNearBodies();

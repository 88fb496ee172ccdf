#pragma once
// The one wave surface: its vertices, faces, placement, mask and texture gizmo.
// Field orders are shared with the plug-ins, which read and write them directly.

#include <cstdint>

#include "cvmath/cvmath.h"

class Wave;
class SfBody;
struct BodyFace;
struct HyperLevel;

struct SurfaceVertex {
  DVector position;   // displaced, in the scene
  DVector rest;       // in the surface's own frame
  DVector normal;
  DVector normalSum;  // scratch of CalculaNormalesVertices
  Vector texCoord;    // u in x, v in z
  double spare = 0.0;
  double surfaceSpeed = 0.0;
  double* restLengths = nullptr;  // one per neighbour, owned
  double speedFactor = 1.0;
  int index = 0;
  std::uint16_t neighbourCount = 0;
  std::uint16_t level = 0;
  SurfaceVertex** neighbours = nullptr;  // owned
  std::uint8_t isStatic = 0;
  std::uint8_t refine = 1;
};

struct SurfaceFace {
  SurfaceVertex* corner[3] = {nullptr, nullptr, nullptr};
  DVector normal;
};

struct IVector {
  int i[3];
};

class TextureGizmo {
 public:
  TextureGizmo();
  virtual ~TextureGizmo() = default;
  virtual void Reset();

  DVector centre;
  float sizeX = 3.0f;
  float sizeZ = 3.0f;
  Vector minimum;
  Vector maximum;
};

// Settings that only travel with the scene file; the library keeps them as read.
struct SurfaceStoredSettings {
  std::int32_t setting1 = 1;
  std::uint8_t setting2 = 0;
  std::uint8_t setting3 = 0;
  char text1[50] = "srf";
  char text2[256] = "";
  char text3[50] = "mask";
  char text4[256] = "";
  std::int32_t setting4 = 1;
  std::uint8_t gizmoSetting = 0;
  std::uint8_t setting5 = 1;
  std::uint8_t setting6 = 1;
  std::uint8_t setting7 = 0;
};

class SFMalla {
 public:
  SFMalla();
  ~SFMalla();
  SFMalla(const SFMalla&) = delete;
  SFMalla& operator=(const SFMalla&) = delete;

  // ---- mesh ----
  void SetDefaults();
  void GenHexaMesh();
  void UpdateStaticMatrix();
  void CalculaNormales(int first, int end);
  void CalculaNormalesVertices();
  void SumWaves(int first, int end);
  void Filter();
  int NearestVertex(const DVector& point);
  void ComputeBounds();
  void CentreGrid();
  void BuildNeighbours();
  // position = staticMatrix x rest for every vertex
  void PlaceVertices();
  void AllNormals();

  // ---- hypermesh ----
  void GenHyperMesh();
  bool NearPath(const SurfaceVertex* v, double radius) const;
  void FreeHyperMesh();
  double LevelSpacing(int level) const;

  // ---- texture and foam mask ----
  void AffectTexture(Vector& point, float strength);
  void FitTextureGizmo();
  void MapTextureCoords();
  void MarkBodyFoam();
  void SpreadAndFade();
  void AllocMask();  // frees and allocates maskSize rows, zeroed
  void FreeMask();
  bool MaskCell(const Vector& p, int& row, int& col) const;

  // ---- persistence and exporters ----
  void Save();
  void Load();
  // False when the file could not be written.
  bool GrabaLWO2(const char* path);
  void SaveBin(const char* path, float scale);
  void SaveGeo(const char* path, float scale);

  // ---- drawing, through the host's sink (sf2/draw.h) ----
  void DrawGizmo();
  void DrawPoints(bool selected);

  // Replaces the vertex/face arrays (destroying the old ones).
  void FreeArrays();

  DVector position;
  DVector rotation;  // degrees about X, Y, Z
  DVector scale;
  DMatrix staticMatrix;
  std::uint8_t meshType = 2;
  int vertexCount = 0;
  int storedVertexCount = 0;
  SurfaceVertex* vertices = nullptr;
  SurfaceFace* faces = nullptr;
  double sizeX = 3.0, sizeZ = 3.0, cellSize = 0.1;
  double hyperRadius = 1.0, hyperFalloff = 0.5, hyperGap = 2.0;
  int hyperLevels = 1;
  int columns = 0;
  int rows = 0;
  int faceCount = 0;
  DVector corners[10];
  double dampingFactor = 0.0;
  double pickRadius = 0.0;
  std::uint8_t filterEnabled = 0;
  std::uint8_t loading = 0;
  float fadeRate = 0.01f;
  float spreadPasses = 0.85f;
  int maskSize = 64;
  float** mask = nullptr;
  TextureGizmo gizmo;

  SurfaceStoredSettings stored;

  // Hypermesh levels, kept until the next build.
  HyperLevel* levels = nullptr;
  int levelCount = 0;
  // The vertex array the levels were built over: a level array left from an
  // earlier build never locates points in a newer array.
  const SurfaceVertex* levelsBuiltFor = nullptr;

 private:
  int maskRows_ = 0;        // rows actually allocated, so a size change frees the right ones
  float* scratch_ = nullptr;  // spreading scratch grid
  int scratchSize_ = 0;
};
